/*
 * Wraps the platform's asynchronous Wi-Fi calls for a single worker thread. The other requests
 * pick an adapter by its index in the list that FindAdapters stored, so that call has to come
 * first. Blocking calls start an operation and sleep on an Answer that the platform thread fills.
 * The non-blocking ones give the platform a callback holding only the window handle, and the
 * result comes back as a window message. Connecting looks the network up again by BSSID in the
 * adapter's current list.
 */
#include "wifi_helper.h"

#include <mutex>
#include <optional>

#include "logging.h"
#include "tellwick.h"
#include "tellwick_messages.h"
#include "wifi_report.h"

namespace tellwick {
namespace {

using platform::Status;

// The worker waits for the platform's answers, but never for ever: an
// answer that has not come by then counts as a failure.
constexpr DWORD kAnswerLimitMs = 60000;

// One asynchronous answer, shared by the waiting worker and the platform
// thread that gives it. Each start has its own, so a late answer to an
// earlier start can never end a later wait.
template <typename T>
class Answer {
 public:
  // Manual-reset and unset at first: once signalled it stays so, and an answer given before the
  // wait begins still ends that wait.
  Answer() : done_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}
  ~Answer() {
    if (done_) CloseHandle(done_);
  }
  Answer(const Answer&) = delete;
  Answer& operator=(const Answer&) = delete;

  // The first answer wins and a second one is dropped. The event is set only after the value is
  // stored and the lock released, so the woken worker finds the value there and the lock free.
  void give(T value) {
    {
      std::lock_guard<std::mutex> hold(lock_);
      if (value_) return;
      value_ = std::move(value);
    }
    if (done_) SetEvent(done_);
  }
  std::optional<T> wait() {
    // Without an event there is nothing to wait on, so this fails at once instead of after the
    // limit. The wait pumps no messages: the worker window handles nothing until it ends.
    if (!done_ || WaitForSingleObject(done_, kAnswerLimitMs) != WAIT_OBJECT_0) return std::nullopt;
    std::lock_guard<std::mutex> hold(lock_);
    return value_;
  }

 private:
  HANDLE done_;
  std::mutex lock_;
  std::optional<T> value_;
};

struct Found {
  Status status;
  platform::WifiAdapterList adapters;
};
struct Profile {
  Status status;
  platform::WifiConnection connection;
};
struct Connected {
  Status status;
  int connectionStatus = 0;
};

platform::WifiReconnection reconnection(int autoReconnect) {
  return autoReconnect ? platform::kReconnectAutomatic : platform::kReconnectManual;
}

}  // namespace

void WifiHelper::fail(const wchar_t* where, const Status& status) {
  logFailure(window_, TellwickWifi, std::wstring(L"WifiHelper::") + where, status, true);
}

int WifiHelper::InitializeWifiHelper(HWND window) {
  window_ = window;
  logText(window_, TellwickWifi, TellwickInformation, L"WifiHelper::InitializeWifiHelper");
  return 1;
}

// Null for a negative or too large index, and so for every index while the list is empty. Callers
// treat null as "do nothing, answer 0".
std::shared_ptr<platform::WifiAdapter> WifiHelper::adapterAt(int index) const {
  if (index < 0 || index >= GetAdapterCount()) return nullptr;
  return adapters_[index];
}

int WifiHelper::FindAdapters() {
  auto answer = std::make_shared<Answer<Found>>();
  // The callback holds its own reference to the answer. After a timeout this function is gone, yet
  // a late callback still writes into a live object, and the last holder closes the event.
  Status st = platform_.findAllWifiAdapters([answer](Status status, platform::WifiAdapterList adapters) {
    answer->give({status, std::move(adapters)});
  });
  if (!st.ok()) {
    fail(L"FindAdapters(2)", st);
    return 0;
  }
  // A failed answer is not reported and keeps the earlier list.
  std::optional<Found> found = answer->wait();
  if (!found || !found->status.ok()) return 0;
  // A successful search that finds nothing also answers 0 but empties the list, while a failed one
  // keeps it. After a 0, GetAdapterCount can therefore still be positive.
  adapters_ = std::move(found->adapters);
  return adapters_.empty() ? 0 : 1;
}

int WifiHelper::ScanNetworkAsync(int adapterIndex) {
  auto adapter = adapterAt(adapterIndex);
  if (!adapter) return 0;
  // The callback takes a copy of the handle and not `this`, because it may run after the helper
  // has been destroyed.
  HWND window = window_;
  // A failed scan is neither logged nor announced.
  Status st = adapter->scanAsync([window](Status outcome) {
    if (outcome.ok() && window) SendMessageW(window, tellwick_msg::TWE_AUDIO_LEVEL, 0, 0);
  });
  if (!st.ok()) fail(L"ScanNetwork(2)", st);
  return 1;
}

int WifiHelper::ScanNetwork(int adapterIndex) {
  auto adapter = adapterAt(adapterIndex);
  if (!adapter) return 0;
  auto answer = std::make_shared<Answer<Status>>();
  Status st = adapter->scanAsync([answer](Status outcome) { answer->give(outcome); });
  if (st.ok()) {
    std::optional<Status> outcome = answer->wait();
    if (!outcome) return 0;
    // The outcome of the scan replaces the status of its start, so both kinds of failure share the
    // log call below. A timeout has no status to log and has already returned 0.
    st = *outcome;
  }
  if (!st.ok()) {
    fail(L"ScanNetwork(2)", st);
    return 0;
  }
  return 1;
}

platform::WifiConnection WifiHelper::currentConnection(platform::WifiAdapter& adapter) {
  // Failures here only mean "no current connection".
  auto answer = std::make_shared<Answer<Profile>>();
  Status st = adapter.connectedProfileAsync([answer](Status status, platform::WifiConnection connection) {
    answer->give({status, std::move(connection)});
  });
  if (!st.ok()) return {};
  std::optional<Profile> profile = answer->wait();
  if (!profile || !profile->status.ok() || !profile->connection.wlan) return {};
  return profile->connection;
}

int WifiHelper::GetNetworkReportCount(int adapterIndex) {
  auto adapter = adapterAt(adapterIndex);
  if (!adapter) return 0;
  // Read once before the loop, so every record is compared with the same SSID. With no current
  // connection it is empty, and no record is marked connected.
  std::wstring connected = currentConnection(*adapter).ssid;
  std::vector<platform::WifiNetworkRef> networks;
  Status st = adapter->availableNetworks(&networks);
  int sent = 0;
  for (size_t i = 0; st.ok() && i < networks.size(); ++i) {
    platform::WifiNetworkInfo info;
    // The first network that is null or cannot be described ends the listing. Records already sent
    // still count: a failure at the third of five networks answers 2.
    st = networks[i] ? networks[i]->describe(&info) : Status{E_POINTER, false, L""};
    if (!st.ok()) break;
    // Sent from the worker to its own window: handled before the next
    // network is read.
    NetworkReport record = makeNetworkReport(info, connected);
    // The message carries a pointer to a local record, so it must be sent and not posted: the
    // record is gone once this pass of the loop ends.
    if (window_)
      SendMessageW(window_, tellwick_msg::TWE_NETWORK_REPORT, reinterpret_cast<WPARAM>(&record),
                   static_cast<LPARAM>(sizeof record));
    ++sent;
  }
  if (!st.ok()) fail(L"GetNetworkReportCount(2)", st);
  return sent;
}

void WifiHelper::Disconnect(int adapterIndex) {
  auto adapter = adapterAt(adapterIndex);
  if (!adapter) return;
  Status st = adapter->disconnect();
  if (!st.ok()) fail(L"Disconnect(1)", st);
}

// Two results need telling apart: null with an ok status means no network has this BSSID, null
// with a failed status means the search broke off. The BSSID must match exactly, including letter
// case. Null entries are skipped here and do not count as failures.
platform::WifiNetworkRef WifiHelper::findNetwork(platform::WifiAdapter& adapter, const std::wstring& bssid,
                                                 Status* st) {
  std::vector<platform::WifiNetworkRef> networks;
  *st = adapter.availableNetworks(&networks);
  for (size_t i = 0; st->ok() && i < networks.size(); ++i) {
    if (!networks[i]) continue;
    std::wstring candidate;
    *st = networks[i]->bssid(&candidate);
    if (st->ok() && candidate == bssid) return networks[i];
  }
  return nullptr;
}

int WifiHelper::Connect(int adapterIndex, const std::wstring& bssid, const std::wstring* password, int autoReconnect) {
  auto adapter = adapterAt(adapterIndex);
  if (!adapter) return 0;
  Status st;
  platform::WifiNetworkRef network = findNetwork(*adapter, bssid, &st);
  if (!st.ok()) {
    fail(L"Connect(2)", st);
    return 0;
  }
  if (!network) return 0;
  HWND window = window_;
  st = adapter->connectAsync(network, reconnection(autoReconnect), password, [window](Status outcome, int status) {
    if (!window) return;
    bool connected = outcome.ok() && status == platform::kWifiConnectionSuccess;
    // Sent from the callback's thread, which then waits until the worker window has handled it. 0
    // means connected and 1 not connected, whether the call failed or the network refused.
    SendMessageW(window, tellwick_msg::TWE_CONNECT_RESULT, connected ? 0 : 1, 0);
    if (!outcome.ok()) logFailure(window, TellwickWifi, L"WifiHelper::Connect(1)", outcome, true);
  });
  if (!st.ok()) fail(L"Connect(2)", st);
  return 1;
}

int WifiHelper::ConnectAndWait(int adapterIndex, const std::wstring& bssid, const std::wstring* password,
                               int autoReconnect) {
  auto adapter = adapterAt(adapterIndex);
  if (!adapter) return 0;
  Status st;
  platform::WifiNetworkRef network = findNetwork(*adapter, bssid, &st);
  auto answer = std::make_shared<Answer<Connected>>();
  // A failed search and a failed start both reach the log below. A network that is not in the list
  // is no failure: nothing starts, nothing is logged and the answer is 0.
  if (st.ok() && network)
    st = adapter->connectAsync(network, reconnection(autoReconnect), password, [answer](Status outcome, int status) {
      answer->give({outcome, status});
    });
  if (!st.ok()) {
    fail(L"ConnectAndWait(2)", st);
    return 0;
  }
  if (!network) return 0;
  // A failed attempt is not reported: the answer is 0.
  std::optional<Connected> result = answer->wait();
  return result && result->status.ok() && result->connectionStatus == platform::kWifiConnectionSuccess ? 1 : 0;
}

void WifiHelper::CheckConnection(int adapterIndex) {
  auto adapter = adapterAt(adapterIndex);
  if (!adapter) return;
  // Posted on every check while connected, whether or not the bars changed.
  platform::WifiConnection connection = currentConnection(*adapter);
  // The bars travel by value in the message, so posting is enough and the check need not wait for
  // the handler.
  if (connection.wlan && connection.hasSignalBars && window_)
    PostMessageW(window_, tellwick_msg::TWE_CONNECTION_CHANGED, connection.signalBars, 0);
}

}  // namespace tellwick
