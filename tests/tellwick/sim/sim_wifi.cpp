/*
 * Plays scripted Wi-Fi adapters in place of the platform's. An asynchronous operation is first
 * traced through the SimCall, which may fail it at once; otherwise an action is queued, a pool
 * thread waits until it is due, traces the completion and hands the outcome to the caller's
 * callback. Adapter and network objects are thin handles that refer back to the one simulator, so
 * they must not be used after it is destroyed. Adapter state sits behind a single lock, which is
 * released before a traced call or a callback is made.
 */
#include "sim_wifi.h"

#include <windows.h>

#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <vector>

#include "platform/wifi.h"
#include "scenario.h"

namespace tellwick::sim {
namespace {

using platform::Status;

// Indexed by the comparison with kReconnectManual in connectAsync: false picks entry 0 and true
// entry 1, so the order matters.
const char* kReconnectionNames[] = {"Automatic", "Manual"};

class Wifi;

// Holds its own copy of the scripted entry, so a network taken from one report keeps its values
// when a later scan replaces the adapter's list.
class Network final : public platform::WifiNetwork {
 public:
  Network(Wifi& wifi, ScriptedWifiNetwork entry) : wifi_(wifi), entry_(std::move(entry)) {}
  Status bssid(std::wstring* out) override;
  Status describe(platform::WifiNetworkInfo* out) override;
  const ScriptedWifiNetwork& entry() const { return entry_; }

 private:
  Wifi& wifi_;
  ScriptedWifiNetwork entry_;
};

// Knows its adapter only by an index into the simulator's state, so the objects from two
// findAllAdapters calls share one connection and one scan list.
class Adapter final : public platform::WifiAdapter {
 public:
  Adapter(Wifi& wifi, size_t index) : wifi_(wifi), index_(index) {}
  Status scanAsync(std::function<void(Status)> completed) override;
  Status availableNetworks(std::vector<platform::WifiNetworkRef>* out) override;
  Status connectAsync(const platform::WifiNetworkRef& network, platform::WifiReconnection kind,
                      const std::wstring* password, std::function<void(Status, int)> completed) override;
  Status disconnect() override;
  Status connectedProfileAsync(std::function<void(Status, platform::WifiConnection)> completed) override;

 private:
  std::string name() const;
  Wifi& wifi_;
  size_t index_;
};

class Wifi final : public SimWifi {
 public:
  // The stop event is manual-reset, so a single SetEvent ends the wait of every sleeping thread
  // and stays set for later waits.
  Wifi(const WifiScenario& scenario, SimCall call)
      : scenario_(scenario), call_(std::move(call)), stop_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {
    // With no buffer the call returns the size needed, terminator included: an empty value still
    // gives 1, and only an unset variable gives 0.
    stampScans_ = GetEnvironmentVariableA("TELLWICK_SIM_STAMP_SCANS", nullptr, 0) > 0;
    // The scan list starts empty, so a report asked for before the first completed scan has no
    // networks. The vector is not resized afterwards, which keeps the adapters' indices valid.
    for (const auto& adapter : scenario_.adapters) state_.push_back({adapter, {}, adapter.connectedBssid});
  }
  ~Wifi() override {
    // Wakes the threads that are sleeping out a delay, so teardown does not last as long as the
    // longest scripted delay; their tasks are dropped.
    SetEvent(stop_);
    std::vector<HANDLE> threads;
    {
      // The handles are moved out under the lock but waited for without it, because a pool thread
      // needs the lock to leave serve().
      std::lock_guard<std::mutex> hold(lock_);
      stopping_ = true;
      threads.swap(threads_);
    }
    wake_.notify_all();
    // A pool thread may be inside a send to a window of this thread.
    for (HANDLE thread : threads) {
      // PeekMessageW delivers the pending sent messages, which lets the blocked sender go on;
      // PM_NOREMOVE leaves posted messages in the queue.
      while (MsgWaitForMultipleObjects(1, &thread, FALSE, INFINITE, QS_SENDMESSAGE) != WAIT_OBJECT_0) {
        MSG msg;
        PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);
      }
      CloseHandle(thread);
    }
    CloseHandle(stop_);
  }

  Status findAllAdapters(std::function<void(Status, platform::WifiAdapterList)> done) override {
    Status st = call("WiFiAdapter.FindAllAdaptersAsync", "WiFiAdapter", "");
    if (!st.ok()) return st;
    // The returned status covers only the start. The callback gets a status of its own, with an
    // empty list when the completion is made to fail.
    later("find", [this, done] {
      platform::WifiAdapterList adapters;
      for (size_t i = 0; i < state_.size(); ++i) adapters.push_back(std::make_shared<Adapter>(*this, i));
      Status outcome =
          call("WiFiAdapter.FindAllAdaptersCompleted", "WiFiAdapter", std::to_string(adapters.size()) + " adapters");
      done(outcome, outcome.ok() ? adapters : platform::WifiAdapterList());
    });
    return st;
  }

  Status call(const std::string& op, const std::string& object, const std::string& args) {
    return call_(op, object, args);
  }

  // Runs `action` on a pool thread once the operation's scripted time has
  // passed. Every waiting action has a thread of its own: an idle one, or a
  // new one when none is idle. Nothing runs once the simulator is going away.
  void later(const std::string& operation, std::function<void()> action) {
    std::lock_guard<std::mutex> hold(lock_);
    // Starts are counted per operation name across all adapters: with scan delays 100 and 20, the
    // first scan takes 100 ms and each later one 20 ms.
    int delay = scenario_.delayMs(operation, started_[operation]++);
    queue_.push_back({GetTickCount64() + static_cast<ULONGLONG>(delay), std::move(action)});
    // A notified thread still counts as idle until it gets the lock back, so the queue length is
    // compared, not just idle_ with zero. With one idle thread, a first task gives 1 > 1 and
    // reuses it; a second queued right after gives 2 > 1 and starts a thread.
    if (queue_.size() > idle_) {
      HANDLE thread = CreateThread(nullptr, 0, &Wifi::run, this, 0, nullptr);
      if (thread) threads_.push_back(thread);
    }
    wake_.notify_one();
  }

  struct AdapterState {
    ScriptedWifiAdapter entry;
    std::vector<ScriptedWifiNetwork> visible;  // the latest scan's networks
    std::wstring connectedBssid;
  };
  // The state of one adapter, under the simulator's lock.
  template <typename Fn>
  auto withAdapter(size_t index, Fn fn) {
    // The mutex is not recursive, so fn must not call withAdapter, later or an adapter's name().
    // The auto return type hands back a copy, never a reference into state_.
    std::lock_guard<std::mutex> hold(lock_);
    return fn(state_[index]);
  }
  const WifiScenario& scenario() const { return scenario_; }
  bool stampsScans() const { return stampScans_; }

 private:
  struct Task {
    ULONGLONG due;
    std::function<void()> action;
  };
  static DWORD WINAPI run(void* self) {
    markPlatformThread();
    static_cast<Wifi*>(self)->serve();
    return 0;
  }
  void serve() {
    std::unique_lock<std::mutex> hold(lock_);
    while (!stopping_) {
      if (queue_.empty()) {
        ++idle_;
        wake_.wait(hold);
        --idle_;
        continue;
      }
      Task task = std::move(queue_.front());
      queue_.pop_front();
      hold.unlock();
      // The due time was fixed when the task was queued, so time lost starting a thread is taken
      // off the wait: due at 500 and picked up at 480 leaves 20 ms, and a late pickup leaves 0.
      ULONGLONG now = GetTickCount64();
      DWORD left = task.due > now ? static_cast<DWORD>(task.due - now) : 0;
      // A timeout means the delay passed without a stop. The stop event is tested even when
      // nothing is left to wait, so a task picked up during teardown does not run.
      if (WaitForSingleObject(stop_, left) == WAIT_TIMEOUT) {
        // An exception leaving the thread function would end the whole process, so a throwing
        // callback costs only its own task.
        try {
          task.action();
        } catch (...) {
        }
      }
      hold.lock();
    }
  }

  WifiScenario scenario_;
  SimCall call_;
  HANDLE stop_;
  bool stampScans_ = false;
  std::mutex lock_;
  std::vector<AdapterState> state_;
  std::map<std::string, int> started_;
  std::deque<Task> queue_;
  size_t idle_ = 0;
  bool stopping_ = false;
  std::condition_variable wake_;
  std::vector<HANDLE> threads_;
};

Status Network::bssid(std::wstring* out) {
  Status st = wifi_.call("WiFiAvailableNetwork.Bssid", "WiFiAvailableNetwork[" + narrow(entry_.bssid) + "]", "");
  if (st.ok()) *out = entry_.bssid;
  return st;
}

Status Network::describe(platform::WifiNetworkInfo* out) {
  Status st = wifi_.call("WiFiAvailableNetwork.Describe", "WiFiAvailableNetwork[" + narrow(entry_.bssid) + "]", "");
  if (!st.ok()) return st;
  out->ssid = entry_.ssid;
  out->bssid = entry_.bssid;
  out->authentication = entry_.authentication;
  out->encryption = entry_.encryption;
  out->kind = entry_.kind;
  out->signalBars = static_cast<uint8_t>(entry_.bars);
  out->channelKhz = entry_.khz;
  out->rssi = entry_.rssi;
  return st;
}

std::string Adapter::name() const {
  return "WiFiAdapter[" + wifi_.withAdapter(index_, [](Wifi::AdapterState& s) { return s.entry.name; }) + "]";
}

Status Adapter::scanAsync(std::function<void(Status)> completed) {
  std::string object = name();
  Status st = wifi_.call("WiFiAdapter.ScanAsync", object, "");
  if (!st.ok()) return st;
  Wifi& wifi = wifi_;
  size_t index = index_;
  // Captures the simulator and the index instead of this, so the caller may drop the adapter
  // object before the scan completes.
  wifi.later("scan", [&wifi, index, object, completed] {
    size_t found = wifi.withAdapter(index, [](Wifi::AdapterState& s) { return s.entry.networks.size(); });
    Status outcome = wifi.call("WiFiAdapter.ScanCompleted", object, std::to_string(found) + " networks");
    // The new list is stored before the callback runs, so a handler can read availableNetworks
    // straight away. A failed completion keeps the previous scan's list.
    if (outcome.ok()) wifi.withAdapter(index, [](Wifi::AdapterState& s) { s.visible = s.entry.networks; });
    LARGE_INTEGER done;
    QueryPerformanceCounter(&done);
    completed(outcome);
    // For a benchmark in this process: when the scan was complete, published
    // only once the completion has been handled so it costs the run nothing.
    if (wifi.stampsScans()) SetEnvironmentVariableA("TELLWICK_SIM_SCAN_DONE", std::to_string(done.QuadPart).c_str());
  });
  return st;
}

Status Adapter::availableNetworks(std::vector<platform::WifiNetworkRef>* out) {
  std::string object = name();
  Status st = wifi_.call("WiFiAdapter.NetworkReport", object, "");
  if (!st.ok()) return st;
  auto visible = wifi_.withAdapter(index_, [](Wifi::AdapterState& s) { return s.visible; });
  // The report and its network list are traced as two calls, so a script can fail either one. The
  // output vector is left alone in both cases.
  st = wifi_.call("WiFiNetworkReport.AvailableNetworks", object + ".NetworkReport", std::to_string(visible.size()));
  if (!st.ok()) return st;
  out->clear();
  for (auto& network : visible) out->push_back(std::make_shared<Network>(wifi_, network));
  return st;
}

Status Adapter::connectAsync(const platform::WifiNetworkRef& network, platform::WifiReconnection kind,
                             const std::wstring* password, std::function<void(Status, int)> completed) {
  // A null reference or a network of another implementation is turned away here, before anything
  // is traced.
  auto* chosen = dynamic_cast<Network*>(network.get());
  if (!chosen) return {static_cast<int32_t>(0x80004003), false, L"Invalid pointer"};
  Status st = wifi_.call("PasswordCredential.Create", "PasswordCredential", "");
  // Each step runs only if the one before succeeded, so the trace ends at the first scripted
  // failure.
  if (st.ok() && password) st = wifi_.call("PasswordCredential.put_Password", "PasswordCredential", narrow(*password));
  std::string object = name();
  ScriptedWifiNetwork target = chosen->entry();
  if (st.ok())
    st = wifi_.call(
        "WiFiAdapter.ConnectWithPasswordCredentialAsync", object,
        narrow(target.bssid) + ", " + kReconnectionNames[kind == platform::kReconnectManual] + ", PasswordCredential");
  if (!st.ok()) return st;
  // The password is copied because the pointer need not outlive this call. A null one becomes
  // empty text, which still matches a network scripted with "" as its password.
  std::wstring given = password ? *password : std::wstring();
  Wifi& wifi = wifi_;
  size_t index = index_;
  wifi.later("connect", [&wifi, index, object, target, given, completed] {
    // WiFiConnectionStatus: 1 Success, 3 InvalidCredential.
    int status = 1;
    // A scripted result outranks the password check, so even a correct password can end in the
    // scripted status.
    auto forced = wifi.scenario().results.find(target.bssid);
    if (forced != wifi.scenario().results.end())
      status = forced->second;
    else if (target.secured && given != target.password)
      status = 3;
    Status outcome = wifi.call("WiFiAdapter.ConnectCompleted", object, "status " + std::to_string(status));
    // An unsuccessful attempt leaves the earlier connection in place.
    if (outcome.ok() && status == platform::kWifiConnectionSuccess)
      wifi.withAdapter(index, [&](Wifi::AdapterState& s) { s.connectedBssid = target.bssid; });
    // A refused connection is still an ok outcome carrying a status such as 3; only a failed
    // completion reports 0.
    completed(outcome, outcome.ok() ? status : 0);
  });
  return st;
}

Status Adapter::disconnect() {
  Status st = wifi_.call("WiFiAdapter.Disconnect", name(), "");
  if (st.ok()) wifi_.withAdapter(index_, [](Wifi::AdapterState& s) { s.connectedBssid.clear(); });
  return st;
}

Status Adapter::connectedProfileAsync(std::function<void(Status, platform::WifiConnection)> completed) {
  std::string object = name() + ".NetworkAdapter";
  Status st = wifi_.call("NetworkAdapter.GetConnectedProfileAsync", object, "");
  if (!st.ok()) return st;
  Wifi& wifi = wifi_;
  size_t index = index_;
  wifi.later("profile", [&wifi, index, object, completed] {
    // Read when the completion runs, not at the call, so a connection made during the delay is
    // seen. The search goes through the scripted networks instead of the scan list, so a
    // connection set by the script is found before any scan.
    platform::WifiConnection connection = wifi.withAdapter(index, [](Wifi::AdapterState& s) {
      platform::WifiConnection c;
      for (auto& network : s.entry.networks) {
        // Without the empty check, a disconnected adapter would match a network scripted with an
        // empty BSSID.
        if (!s.connectedBssid.empty() && network.bssid == s.connectedBssid) {
          c.wlan = true;
          c.ssid = network.ssid;
          c.hasSignalBars = true;
          c.signalBars = static_cast<uint8_t>(network.bars);
          break;
        }
      }
      return c;
    });
    Status outcome = wifi.call(
        "NetworkAdapter.ConnectedProfileCompleted", object,
        connection.wlan ? "WLAN " + narrow(connection.ssid) + ", bars " + std::to_string(connection.signalBars)
                        : "no profile");
    completed(outcome, outcome.ok() ? connection : platform::WifiConnection());
  });
  return st;
}

}  // namespace

std::unique_ptr<SimWifi> makeSimWifi(const WifiScenario& scenario, SimCall call) {
  return std::make_unique<Wifi>(scenario, std::move(call));
}

}  // namespace tellwick::sim
