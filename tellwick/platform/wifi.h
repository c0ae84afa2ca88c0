// The Wi-Fi side of the platform seam: adapters, their latest scan's
// networks, connections and the current connection. Asynchronous answers
// arrive on the backend's own threads, each through the function given to the
// call that started it; nothing is answered twice.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace tellwick::platform {

// One available network as the runtime describes it (numbers as the runtime
// numbers them).
struct WifiNetworkInfo {
  std::wstring ssid;
  std::wstring bssid;
  int32_t authentication = 0;  // NetworkAuthenticationType
  int32_t encryption = 0;      // NetworkEncryptionType
  int32_t kind = 0;            // WiFiNetworkKind
  uint8_t signalBars = 0;
  int32_t channelKhz = 0;
  double rssi = 0.0;  // dBm
};

class WifiNetwork {
 public:
  virtual ~WifiNetwork() = default;
  virtual Status bssid(std::wstring* out) = 0;
  virtual Status describe(WifiNetworkInfo* out) = 0;
};
using WifiNetworkRef = std::shared_ptr<WifiNetwork>;

// The adapter's current connection, read from its network adapter's
// connected profile. `wlan` is true only for a WLAN profile with WLAN
// details; the signal bars are those the profile gives, if any.
struct WifiConnection {
  bool wlan = false;
  std::wstring ssid;
  bool hasSignalBars = false;
  uint8_t signalBars = 0;
};

// WiFiReconnectionKind and the WiFiConnectionStatus that means success.
enum WifiReconnection : int { kReconnectAutomatic = 0, kReconnectManual = 1 };
constexpr int kWifiConnectionSuccess = 1;

class WifiAdapter {
 public:
  virtual ~WifiAdapter() = default;
  virtual Status scanAsync(std::function<void(Status)> completed) = 0;
  // The available networks of the adapter's current network report (its
  // latest scan); no scan is made.
  virtual Status availableNetworks(std::vector<WifiNetworkRef>* out) = 0;
  // A new password credential, its password set when `password` is not null,
  // then the connection; `completed` gets the outcome and, on success of the
  // operation, the WiFiConnectionStatus.
  virtual Status connectAsync(const WifiNetworkRef& network, WifiReconnection kind, const std::wstring* password,
                              std::function<void(Status, int status)> completed) = 0;
  virtual Status disconnect() = 0;
  virtual Status connectedProfileAsync(std::function<void(Status, WifiConnection)> completed) = 0;
};

}  // namespace tellwick::platform
