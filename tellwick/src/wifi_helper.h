// WifiHelper: the machine's Wi-Fi adapters for the host. It runs on the
// worker thread and reports to the worker window: network records, the end
// of an asynchronous scan, connection results and the connection's signal
// bars as component events, failures as log lines.
#pragma once

#include <windows.h>

#include <memory>
#include <string>

#include "platform/platform.h"
#include "platform/wifi.h"

namespace tellwick {

class WifiHelper {
 public:
  explicit WifiHelper(platform::Platform& platform) : platform_(platform) {}

  int InitializeWifiHelper(HWND window);
  void CloseWifiHelper() {}
  // 1 when the platform found at least one adapter; the list it gave
  // replaces the earlier one.
  int FindAdapters();
  int GetAdapterCount() const { return static_cast<int>(adapters_.size()); }
  int ScanNetworkAsync(int adapterIndex);
  int ScanNetwork(int adapterIndex);
  // Sends one TWE_NETWORK_REPORT per available network of the latest scan
  // and answers how many it sent.
  int GetNetworkReportCount(int adapterIndex);
  void Disconnect(int adapterIndex);
  // `password` null: the credential gets none.
  int Connect(int adapterIndex, const std::wstring& bssid, const std::wstring* password, int autoReconnect);
  int ConnectAndWait(int adapterIndex, const std::wstring& bssid, const std::wstring* password, int autoReconnect);
  void CheckConnection(int adapterIndex);

 private:
  std::shared_ptr<platform::WifiAdapter> adapterAt(int index) const;
  platform::WifiConnection currentConnection(platform::WifiAdapter& adapter);
  platform::WifiNetworkRef findNetwork(platform::WifiAdapter& adapter, const std::wstring& bssid,
                                       platform::Status* status);
  void fail(const wchar_t* where, const platform::Status& status);

  platform::Platform& platform_;
  HWND window_ = nullptr;
  // Only the worker thread reads or replaces the list; answers from platform
  // threads reach it through the waits.
  platform::WifiAdapterList adapters_;
};

}  // namespace tellwick
