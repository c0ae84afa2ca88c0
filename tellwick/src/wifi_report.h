// A NetworkReport record made from one available network: every text cut to
// its field and terminated, everything not set left zero.
#pragma once

#include <string>

#include "platform/wifi.h"
#include "tellwick.h"

namespace tellwick {

// `connectedSsid` is the adapter's current WLAN SSID, empty when it has
// none; the record is marked connected when it equals the network's SSID.
NetworkReport makeNetworkReport(const platform::WifiNetworkInfo& network, const std::wstring& connectedSsid);

// A record's BSSID field as a string, never reading past the field.
std::wstring bssidOf(const NetworkReport& report);

}  // namespace tellwick
