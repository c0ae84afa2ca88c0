// The Wi-Fi part of the simulator's script. Its statements:
//
//   wifi-adapter <name>                    (in order; without one the machine has none)
//   wifi-network <adapter> <ssid> <bssid> <authentication> <encryption> <kind> <bars> <kHz> <rssi> [password]
//                                          (a network the adapter's scans find; without a
//                                          password any credential connects)
//   wifi-connected <adapter> <bssid>       (the adapter's connection at the start)
//   wifi-result <bssid> <status>           (the WiFiConnectionStatus every connection to it ends with)
//   wifi-delay find|scan|connect|profile <ms>...   (how long each such operation takes: the
//                                          n-th one the n-th value, the last value from then on)
//
// A text is one word, or in double quotes; "" is empty, and <text>*<n> is the
// text repeated n times.
#pragma once

#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace tellwick::sim {

struct ScriptedWifiNetwork {
  std::wstring ssid, bssid;
  int authentication = 0, encryption = 0, kind = 0, bars = 0, khz = 0;
  double rssi = 0;
  bool secured = false;
  std::wstring password;
};

struct ScriptedWifiAdapter {
  std::string name;
  std::vector<ScriptedWifiNetwork> networks;
  std::wstring connectedBssid;
};

struct WifiScenario {
  std::vector<ScriptedWifiAdapter> adapters;
  std::map<std::wstring, int> results;
  std::map<std::string, std::vector<int>> delays;
  int delayMs(const std::string& operation, int nth) const;
};

enum class Parsed { kNotWifi, kDone, kBad };

// One statement whose first word is `word`; the rest is read from `in`.
Parsed parseWifiStatement(const std::string& word, std::istringstream& in, WifiScenario* out, std::string* error);

}  // namespace tellwick::sim
