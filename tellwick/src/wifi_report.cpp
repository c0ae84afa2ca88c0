#include "wifi_report.h"

#include <cstring>

#include "network_list.h"
#include "text_rules.h"

namespace tellwick {

NetworkReport makeNetworkReport(const platform::WifiNetworkInfo& network, const std::wstring& connectedSsid) {
  NetworkReport record;
  std::memset(&record, 0, sizeof record);
  record.authentication = network.authentication;
  record.encryption = network.encryption;
  copyTruncated(network.ssid, record.ssid, std::size(record.ssid));
  // Compared as both are held, cut to the field: a hidden network (empty
  // SSID) is never the connected one.
  std::wstring held = ssidOf(record);
  std::wstring connected = connectedSsid.substr(0, std::size(record.ssid) - 1);
  record.connected = !connected.empty() && connected == held ? 1 : 0;
  record.signalBars = network.signalBars;
  copyTruncated(network.bssid, record.bssid, std::size(record.bssid));
  record.channelFrequency = network.channelKhz;
  record.kind = network.kind;
  record.rssi = network.rssi;
  return record;
}

std::wstring bssidOf(const NetworkReport& report) {
  size_t n = 0;
  while (n < std::size(report.bssid) && report.bssid[n]) ++n;
  return std::wstring(report.bssid, n);
}

}  // namespace tellwick
