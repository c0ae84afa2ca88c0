// A network record made from one available network: the connected flag's
// comparison, and texts cut to their fields.
#include <gtest/gtest.h>

#include "network_list.h"
#include "wifi_report.h"

namespace tellwick {
namespace {

TEST(WifiReport, ConnectedOnlyForTheSameNonEmptySsid) {
  struct Case {
    const wchar_t* network;
    const wchar_t* connected;
    int flag;
  } cases[] = {
      {L"Home", L"Home", 1}, {L"Home", L"home", 0}, {L"Home", L"", 0},
      {L"", L"", 0},         {L"", L"Home", 0},     {L"Home", L"Home ", 0},
  };
  for (const Case& c : cases) {
    platform::WifiNetworkInfo info;
    info.ssid = c.network;
    EXPECT_EQ(makeNetworkReport(info, c.connected).connected, c.flag) << c.network << " / " << c.connected;
  }
}

TEST(WifiReport, LongTextsAreCutAndTerminated) {
  platform::WifiNetworkInfo info;
  info.ssid = std::wstring(1024, L'S');
  info.bssid = std::wstring(20, L'b');
  NetworkReport record = makeNetworkReport(info, std::wstring(1500, L'S'));
  EXPECT_EQ(ssidOf(record), std::wstring(1023, L'S'));
  EXPECT_EQ(bssidOf(record), std::wstring(19, L'b'));
  // The connected SSID is compared as the record holds it.
  EXPECT_EQ(record.connected, 1);
}

}  // namespace
}  // namespace tellwick
