// The API object's list of reported Wi-Fi networks: at most one record per
// SSID, the first one reported, each record owned and at a stable address
// (hosts keep pointers to them).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tellwick.h"

namespace tellwick {

class NetworkList {
 public:
  void clear();
  // A record arriving with TWE_NETWORK_REPORT; ignored unless `size` is the
  // record's size. Returns whether it was listed.
  bool add(const NetworkReport* report, uint32_t size);
  int count() const { return static_cast<int>(records_.size()); }
  NetworkReport* at(int index) const;
  // Index of the first record whose SSID equals `ssid` exactly, or -1.
  int find(const wchar_t* ssid) const;
  NetworkReport* firstConnected() const;

 private:
  std::vector<std::unique_ptr<NetworkReport>> records_;
  std::map<std::wstring, NetworkReport*> bySsid_;
};

// The SSID field as a string, never reading past the field.
std::wstring ssidOf(const NetworkReport& report);

}  // namespace tellwick
