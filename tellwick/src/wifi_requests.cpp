// The worker window's Wi-Fi requests and its connection-check timer: each
// hands its arguments to the Wi-Fi helper, when the host has opened one.
#include "tellwick_messages.h"
#include "tellwick_object.h"
#include "wifi_helper.h"
#include "wifi_report.h"

using namespace tellwick_msg;

namespace OrvanelTellwick {

// A wParam of 1 opens the helper and any other value closes it. A second open answers 0 and leaves
// the existing helper with its adapter list untouched.
LRESULT Tellwick::onWifiOpen(WPARAM wParam, LPARAM) {
  if (wParam == 1) {
    if (wifi_) return 0;
    wifi_ = std::make_unique<tellwick::WifiHelper>(*platform_);
    return wifi_->InitializeWifiHelper(workerWindow_.load());
  }
  if (wifi_) {
    wifi_->CloseWifiHelper();
    wifi_.reset();
  }
  return 0;
}

LRESULT Tellwick::onFindWifiAdapters(WPARAM, LPARAM) { return wifi_ ? wifi_->FindAdapters() : 0; }

LRESULT Tellwick::onGetWifiAdapterCount(WPARAM, LPARAM) { return wifi_ ? wifi_->GetAdapterCount() : 0; }

LRESULT Tellwick::onScanWifi(WPARAM wParam, LPARAM lParam) {
  if (!wifi_) return 0;
  int adapter = static_cast<int>(wParam);
  // A nonzero lParam waits for the scan and answers its outcome. Zero only starts it.
  return lParam ? wifi_->ScanNetwork(adapter) : wifi_->ScanNetworkAsync(adapter);
}

LRESULT Tellwick::onListWifiNetworks(WPARAM wParam, LPARAM) {
  if (!wifi_) return 0;
  // Must come before the call below: the helper sends each record to this window during that call,
  // and onNetworkReport adds it to this list. Clearing afterwards would throw the new records
  // away.
  networks_.clear();
  return wifi_->GetNetworkReportCount(static_cast<int>(wParam));
}

LRESULT Tellwick::onDisconnectWifi(WPARAM wParam, LPARAM) {
  if (wifi_) wifi_->Disconnect(static_cast<int>(wParam));
  return 1;
}

LRESULT Tellwick::onConnectWifi(WPARAM wParam, LPARAM) {
  auto* request = reinterpret_cast<const WifiConnectRequest*>(wParam);
  if (!wifi_ || !request) return 0;
  // The index refers to the list of the last onListWifiNetworks. Only the BSSID is taken from the
  // record, and the helper finds the live network by it.
  const NetworkReport* record = networks_.at(request->networkIndex);
  if (!record) return 0;
  std::wstring bssid = tellwick::bssidOf(*record);
  // The request's password field is always there; an empty one is no
  // password at all.
  size_t n = 0;
  while (n < std::size(request->password) && request->password[n]) ++n;
  // Built from the counted length, so a password that fills the whole field without a terminator
  // is still read correctly.
  std::wstring password(request->password, n);
  const std::wstring* given = password.empty() ? nullptr : &password;
  if (request->wait) return wifi_->ConnectAndWait(request->adapterIndex, bssid, given, request->autoReconnect);
  return wifi_->Connect(request->adapterIndex, bssid, given, request->autoReconnect);
}

// Runs on the worker as part of its timer message, so the worker is held up while the connection
// is being read.
void Tellwick::onWifiCheckTimer() {
  if (wifi_) wifi_->CheckConnection(wifiCheckAdapter_);
}

}  // namespace OrvanelTellwick
