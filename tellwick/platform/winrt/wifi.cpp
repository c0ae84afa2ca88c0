// Windows.Devices.WiFi.WiFiAdapter, its networks and connections, and the
// connected profile of its network adapter (Windows.Networking.Connectivity).
#include "platform/winrt/wifi.h"

#include "platform/winrt/delegate.h"
#include "platform/winrt/wifi_declarations.h"
#include "platform/winrt/wifi_ids.h"

namespace tellwick::winrt {
namespace {

using platform::Status;

// The items of a vector view of interfaces, each as the interface T.
template <typename T>
HRESULT itemsOf(IVectorViewOfInterface* view, std::vector<Ref<T>>* out) {
  // A null view answers E_POINTER, and because hr has then failed the loop never runs.
  UINT32 size = 0;
  HRESULT hr = view ? view->get_Size(&size) : E_POINTER;
  for (UINT32 i = 0; SUCCEEDED(hr) && i < size; ++i) {
    Ref<IInspectable> item;
    hr = view->GetAt(i, item.put());
    // A null item is skipped and the walk goes on. A failed GetAt ends the walk, since the loop
    // condition tests hr; that error is returned and `out` keeps the items read before it.
    if (FAILED(hr) || !item) continue;
    // The item is the class's default interface, T; the list holds its own
    // reference.
    T* typed = reinterpret_cast<T*>(item.get());
    // Ref<T>(typed) takes over a reference without adding one, so this AddRef pays for the release
    // the new Ref makes later. `item` still releases its own.
    typed->AddRef();
    out->push_back(Ref<T>(typed));
  }
  return hr;
}

// Pairs the platform's network type with the runtime object behind it. connectAsync casts back to
// this class to reach that object through get(), which lends the pointer without adding a
// reference.
class Network final : public platform::WifiNetwork {
 public:
  explicit Network(Ref<IWiFiAvailableNetwork> network) : network_(std::move(network)) {}
  IWiFiAvailableNetwork* get() const { return network_.get(); }

  Status bssid(std::wstring* out) override {
    HString value;
    HRESULT hr = network_->get_Bssid(value.put());
    // On failure `out` keeps what it held before.
    if (SUCCEEDED(hr)) *out = value.text();
    return statusOf(hr);
  }

  // Runs as one chain: the first failing call stops the later ones and its error is returned.
  // Fields filled before that point stay filled, so the caller must look at the status before
  // using the struct.
  Status describe(platform::WifiNetworkInfo* out) override {
    Ref<INetworkSecuritySettings> security;
    HRESULT hr = network_->get_SecuritySettings(security.put());
    // A getter can succeed and still hand back null; turning that into E_POINTER keeps the next
    // call from going through a null pointer. The other methods here do the same with what they
    // receive.
    if (SUCCEEDED(hr) && !security) hr = E_POINTER;
    if (SUCCEEDED(hr)) hr = security->get_NetworkAuthenticationType(&out->authentication);
    if (SUCCEEDED(hr)) hr = security->get_NetworkEncryptionType(&out->encryption);
    HString ssid, bssid;
    if (SUCCEEDED(hr)) hr = network_->get_Ssid(ssid.put());
    if (SUCCEEDED(hr)) out->ssid = ssid.text();
    BYTE bars = 0;
    if (SUCCEEDED(hr)) hr = network_->get_SignalBars(&bars);
    // Stored outside the chain: when an earlier step failed, the bars are 0 rather than whatever
    // the caller's struct held.
    out->signalBars = bars;
    if (SUCCEEDED(hr)) hr = network_->get_Bssid(bssid.put());
    if (SUCCEEDED(hr)) out->bssid = bssid.text();
    if (SUCCEEDED(hr)) hr = network_->get_ChannelCenterFrequencyInKilohertz(&out->channelKhz);
    if (SUCCEEDED(hr)) hr = network_->get_NetworkKind(&out->kind);
    if (SUCCEEDED(hr)) hr = network_->get_NetworkRssiInDecibelMilliwatts(&out->rssi);
    return statusOf(hr);
  }

 private:
  Ref<IWiFiAvailableNetwork> network_;
};

// The connection a connected profile describes: a WLAN profile with WLAN
// details, its SSID and signal bars.
platform::WifiConnection connectionOf(IInspectable* profile) {
  // Each early return hands back this default value, so a null profile, one that is not WLAN and
  // one whose details can't be read all look the same to the caller.
  platform::WifiConnection connection;
  if (!profile) return connection;
  Ref<IInspectable> held(profile);
  // The caller keeps its own reference to the profile; this one balances the release `held` makes
  // when it goes out of scope.
  profile->AddRef();
  Ref<IConnectionProfile2> second;
  boolean wlan = 0;
  // The profile arrives as its default interface, and the WLAN questions belong to
  // IConnectionProfile2, so that has to be queried first. The order of the || terms matters:
  // `second` is used only once the query has succeeded.
  if (FAILED(held.as(winrt_ids::IConnectionProfile2, &second)) || FAILED(second->get_IsWlanConnectionProfile(&wlan)) ||
      !wlan)
    return connection;
  Ref<IWlanConnectionProfileDetails> details;
  if (FAILED(second->get_WlanConnectionProfileDetails(details.put())) || !details) return connection;
  HString ssid;
  if (FAILED(details->GetConnectedSsid(ssid.put()))) return connection;
  // Set only after the SSID has been read, so `wlan` being true means that `ssid` holds an answer.
  connection.wlan = true;
  connection.ssid = ssid.text();
  Ref<IReferenceOfByte> bars;
  BYTE value = 0;
  // Signal bars are optional: a failed call or a null box leaves hasSignalBars as it was, and the
  // connection still counts as WLAN.
  if (SUCCEEDED(second->GetSignalBars(bars.put())) && bars && SUCCEEDED(bars->get_Value(&value))) {
    connection.hasSignalBars = true;
    connection.signalBars = value;
  }
  return connection;
}

class Adapter final : public platform::WifiAdapter {
 public:
  explicit Adapter(Ref<IWiFiAdapter> adapter) : adapter_(std::move(adapter)) {}

  // The returned status covers only starting the scan and attaching the handler; the scan's own
  // outcome goes to `completed`. If ScanAsync fails, `completed` is never handed on and won't be
  // called.
  Status scanAsync(std::function<void(Status)> completed) override {
    Ref<IAsyncAction> action;
    HRESULT hr = adapter_->ScanAsync(action.put());
    if (SUCCEEDED(hr) && !action) hr = E_POINTER;
    if (SUCCEEDED(hr)) {
      Ref<ActionCompleted> handler(new ActionCompleted(std::move(completed)));
      hr = action->put_Completed(handler.get());
    }
    return statusOf(hr);
  }

  // Reads the adapter's current report and starts no scan itself. To get fresh results, call
  // scanAsync first and wait for its completion.
  Status availableNetworks(std::vector<platform::WifiNetworkRef>* out) override {
    Ref<IWiFiNetworkReport> report;
    HRESULT hr = adapter_->get_NetworkReport(report.put());
    if (SUCCEEDED(hr) && !report) hr = E_POINTER;
    Ref<IVectorViewOfInterface> list;
    if (SUCCEEDED(hr)) hr = report->get_AvailableNetworks(list.put());
    std::vector<Ref<IWiFiAvailableNetwork>> networks;
    if (SUCCEEDED(hr)) hr = itemsOf(list.get(), &networks);
    // `out` is replaced even on failure. If item 3 of 5 can't be read, the caller gets the first
    // two networks together with the error.
    out->clear();
    for (auto& network : networks) out->push_back(std::make_shared<Network>(network));
    return statusOf(hr);
  }

  Status connectAsync(const platform::WifiNetworkRef& network, platform::WifiReconnection kind,
                      const std::wstring* password, std::function<void(Status, int)> completed) override {
    // Only networks made by this backend can be used. A null reference, or another implementation
    // of WifiNetwork, fails the cast and is refused before anything is started.
    auto* chosen = dynamic_cast<Network*>(network.get());
    if (!chosen) return statusOf(E_POINTER);
    Ref<IInspectable> instance;
    HRESULT hr = activateInstance(L"Windows.Security.Credentials.PasswordCredential", &instance);
    Ref<IPasswordCredential> credential;
    if (SUCCEEDED(hr)) hr = instance.as(winrt_ids::IPasswordCredential, &credential);
    // A null password leaves the credential without one, and the same connect call is then made
    // with it. An empty string is not null, so it does go through put_Password.
    if (SUCCEEDED(hr) && password) {
      HString text(*password);
      hr = text.created();
      if (SUCCEEDED(hr)) hr = credential->put_Password(text.get());
    }
    Ref<IAsyncOperationOfInterface> operation;
    if (SUCCEEDED(hr))
      hr = adapter_->ConnectWithPasswordCredentialAsync(chosen->get(), kind, credential.get(), operation.put());
    if (SUCCEEDED(hr))
      hr = whenCompleted(operation.get(), winrt_ids::AsyncOperationCompletedHandler_WiFiConnectionResult.id,
                         [completed](HRESULT outcome, Ref<IInspectable> result) {
                           // The int means something only when the status is ok: if the operation
                           // failed or gave no result, the 0 set here is what `completed`
                           // receives.
                           INT32 status = 0;
                           if (SUCCEEDED(outcome) && !result) outcome = E_POINTER;
                           // The cast needs no query because the operation delivers the result
                           // class by its default interface, IWiFiConnectionResult.
                           if (SUCCEEDED(outcome))
                             outcome =
                                 reinterpret_cast<IWiFiConnectionResult*>(result.get())->get_ConnectionStatus(&status);
                           completed(statusOf(outcome), status);
                         });
    return statusOf(hr);
  }

  Status disconnect() override { return statusOf(adapter_->Disconnect()); }

  // Two steps: the Wi-Fi adapter yields its network adapter, and that is asked for the profile.
  // The profile is turned into a plain value inside the callback, so no runtime object reaches the
  // caller.
  Status connectedProfileAsync(std::function<void(Status, platform::WifiConnection)> completed) override {
    Ref<INetworkAdapter> networkAdapter;
    HRESULT hr = adapter_->get_NetworkAdapter(networkAdapter.put());
    if (SUCCEEDED(hr) && !networkAdapter) hr = E_POINTER;
    Ref<IAsyncOperationOfInterface> operation;
    if (SUCCEEDED(hr)) hr = networkAdapter->GetConnectedProfileAsync(operation.put());
    // No profile is an answer too: not connected.
    if (SUCCEEDED(hr))
      hr = whenCompleted(operation.get(), winrt_ids::AsyncOperationCompletedHandler_ConnectionProfile.id,
                         [completed](HRESULT outcome, Ref<IInspectable> profile) {
                           completed(statusOf(outcome),
                                     SUCCEEDED(outcome) ? connectionOf(profile.get()) : platform::WifiConnection());
                         });
    return statusOf(hr);
  }

 private:
  Ref<IWiFiAdapter> adapter_;
};

}  // namespace

// The list comes from the class's static interface, so an activation factory is needed rather than
// an instance. A failure to start is returned directly; later failures reach `completed`.
platform::Status findAllWifiAdapters(std::function<void(platform::Status, platform::WifiAdapterList)> completed) {
  Ref<IWiFiAdapterStatics> statics;
  HRESULT hr = activationFactory(L"Windows.Devices.WiFi.WiFiAdapter", winrt_ids::IWiFiAdapterStatics,
                                 reinterpret_cast<void**>(statics.put()));
  Ref<IAsyncOperationOfInterface> operation;
  if (SUCCEEDED(hr)) hr = statics->FindAllAdaptersAsync(operation.put());
  if (SUCCEEDED(hr))
    hr = whenCompleted(operation.get(), winrt_ids::AsyncOperationCompletedHandler_VectorView_WiFiAdapter.id,
                       [completed](HRESULT outcome, Ref<IInspectable> result) {
                         std::vector<Ref<IWiFiAdapter>> adapters;
                         if (SUCCEEDED(outcome) && !result) outcome = E_POINTER;
                         if (SUCCEEDED(outcome))
                           outcome = itemsOf(reinterpret_cast<IVectorViewOfInterface*>(result.get()), &adapters);
                         platform::WifiAdapterList list;
                         for (auto& adapter : adapters) list.push_back(std::make_shared<Adapter>(adapter));
                         // Unlike availableNetworks, a failure partway discards the adapters
                         // already read, so a failed status comes with an empty list.
                         completed(statusOf(outcome), SUCCEEDED(outcome) ? list : platform::WifiAdapterList());
                       });
  return statusOf(hr);
}

}  // namespace tellwick::winrt
