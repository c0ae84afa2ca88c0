/*
 * Keeps copies of reported networks in arrival order, with a map by SSID that refuses duplicates.
 * The vector owns the records and the map only points into them, so both must be filled and
 * emptied together.
 */
#include "network_list.h"

#include <cwchar>

namespace tellwick {

std::wstring ssidOf(const NetworkReport& report) {
  size_t n = 0;
  while (n < std::size(report.ssid) && report.ssid[n]) ++n;
  return std::wstring(report.ssid, n);
}

void NetworkList::clear() {
  // Pointers handed out earlier by at() or firstConnected() dangle after this.
  bySsid_.clear();
  records_.clear();
}

bool NetworkList::add(const NetworkReport* report, uint32_t size) {
  if (!report || size != sizeof(NetworkReport)) return false;
  auto copy = std::make_unique<NetworkReport>(*report);
  std::wstring ssid = ssidOf(*copy);
  if (bySsid_.count(ssid)) return false;
  // Taken before the push, so the index equals the record's position: the first record gets 0.
  copy->index = count();
  // The record lives on the heap, so this pointer survives the move below and any growth of the
  // vector.
  bySsid_[ssid] = copy.get();
  records_.push_back(std::move(copy));
  return true;
}

NetworkReport* NetworkList::at(int index) const {
  if (index < 0 || index >= count()) return nullptr;
  return records_[index].get();
}

int NetworkList::find(const wchar_t* ssid) const {
  if (!ssid) return -1;
  for (int i = 0; i < count(); ++i)
    if (ssidOf(*records_[i]) == ssid) return i;
  return -1;
}

NetworkReport* NetworkList::firstConnected() const {
  for (auto& r : records_)
    if (r->connected) return r.get();
  return nullptr;
}

}  // namespace tellwick
