// The simulator's shared machinery: the trace of platform calls, the event
// thread, the scripted world every simulated object consults, and event
// handler lists. Tests only.
#pragma once

#include <windows.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "scenario.h"
#include "sim_wifi.h"

namespace tellwick::sim {

using platform::Status;

// Set on the platform's own threads other than the event thread (sim_wifi.h).
extern thread_local bool t_platformThread;

inline std::string envText(const char* name) {
  char buffer[1024];
  DWORD n = GetEnvironmentVariableA(name, buffer, sizeof buffer);
  return n && n < sizeof buffer ? std::string(buffer, n) : std::string();
}

class Trace {
 public:
  void setEventThread(DWORD id) { eventThread_ = id; }
  explicit Trace(const std::string& path) {
    if (!path.empty()) file_ = std::fopen(path.c_str(), "ab");
  }
  ~Trace() {
    if (file_) std::fclose(file_);
  }
  // Lines written on the event thread start with "~ ", so a reader can keep
  // the calls and the events apart: each is in a fixed order, their mix is not.
  void line(const std::string& text) {
    std::lock_guard<std::mutex> hold(lock_);
    if (!file_) return;
    if (GetCurrentThreadId() == eventThread_ || t_platformThread) std::fputs("~ ", file_);
    std::fputs(text.c_str(), file_);
    std::fputc('\n', file_);
    std::fflush(file_);
  }

 private:
  std::mutex lock_;
  FILE* file_ = nullptr;
  DWORD eventThread_ = 0;
};

inline std::string number(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", value);
  return text;
}

inline std::string hex(int32_t hr) {
  char text[16];
  std::snprintf(text, sizeof text, "%08X", static_cast<uint32_t>(hr));
  return text;
}

// Runs queued actions at their time on one thread.
class Dispatcher {
 public:
  Dispatcher() { thread_ = CreateThread(nullptr, 0, &Dispatcher::main, this, 0, &threadId_); }
  DWORD threadId() const { return threadId_; }
  ~Dispatcher() {
    {
      std::lock_guard<std::mutex> hold(lock_);
      stopping_ = true;
    }
    wake_.notify_all();
    if (!thread_) return;
    // The thread may be inside a send to a window of the joining thread:
    // keep serving sent messages while waiting.
    while (MsgWaitForMultipleObjects(1, &thread_, FALSE, INFINITE, QS_SENDMESSAGE) != WAIT_OBJECT_0) {
      MSG msg;
      PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);
    }
    CloseHandle(thread_);
    // Dropping an action may queue another: drop them from a copy.
    auto dropped = std::move(queue_);
    queue_.clear();
    dropped.clear();
  }
  void at(int delayMs, std::function<void()> action) {
    {
      std::lock_guard<std::mutex> hold(lock_);
      auto due = std::chrono::steady_clock::now() + std::chrono::milliseconds(delayMs);
      queue_.emplace(std::make_pair(due, sequence_++), std::move(action));
    }
    wake_.notify_all();
  }

 private:
  static DWORD WINAPI main(void* self) {
    static_cast<Dispatcher*>(self)->run();
    return 0;
  }
  void run() {
    std::unique_lock<std::mutex> hold(lock_);
    while (!stopping_) {
      if (queue_.empty()) {
        wake_.wait(hold);
        continue;
      }
      auto first = queue_.begin();
      if (first->first.first > std::chrono::steady_clock::now()) {
        wake_.wait_until(hold, first->first.first);
        continue;
      }
      auto action = std::move(first->second);
      queue_.erase(first);
      hold.unlock();
      try {
        action();
      } catch (...) {
      }
      hold.lock();
    }
  }

  HANDLE thread_ = nullptr;
  DWORD threadId_ = 0;
  std::mutex lock_;
  std::condition_variable wake_;
  bool stopping_ = false;
  uint64_t sequence_ = 0;
  std::map<std::pair<std::chrono::steady_clock::time_point, uint64_t>, std::function<void()>> queue_;
};

struct World {
  Scenario scenario;
  Trace trace;
  std::atomic<int> nextId{1};
  std::atomic<int64_t> nextToken{1};
  std::atomic<size_t> nextSession{0};
  std::mutex countLock;
  std::map<std::string, int> calls;
  std::unique_ptr<SimWifi> wifi;  // made once the scenario is read; goes right after the dispatcher
  explicit World(const std::string& tracePath) : trace(tracePath) { trace.setEventThread(dispatcher.threadId()); }

  // Every platform call passes here: it is traced, and fails when the
  // scenario says so.
  Status call(const std::string& op, const std::string& object, const std::string& args) {
    auto it = scenario.failures.find(op);
    std::string line = object + "." + op.substr(op.find('.') + 1) + "(" + args + ")";
    int made = 0;
    {
      std::lock_guard<std::mutex> hold(countLock);
      made = calls[op]++;
    }
    if (it == scenario.failures.end() || made < it->second.after) {
      trace.line(line);
      return {};
    }
    trace.line(line + " -> failed " + hex(it->second.hr));
    return {it->second.hr, it->second.com, it->second.message};
  }

  std::string name(const std::string& kind) { return kind + "#" + std::to_string(nextId++); }

  // A platform completion: on the event thread after the event delay, unless
  // the scenario says it never comes. Its outcome is the traced call
  // "<object>.<Operation>.Completed()", which the scenario can fail.
  void complete(const std::string& op, const std::string& object, std::function<void(Status)> done) {
    if (scenario.never.count(op)) return;
    dispatcher.at(scenario.eventDelayMs, [this, op, object, done] { done(call(op + ".Completed", object, "")); });
  }
  int statusFor(const std::string& op) {
    auto it = scenario.statuses.find(op);
    return it == scenario.statuses.end() ? 0 : it->second;
  }

  // The installed voices, made once so a voice is one object.
  std::once_flag voicesMade;
  std::vector<platform::VoiceRef> voices;
  // Last, so it goes first: the actions still queued are dropped while the
  // rest of the world lives.
  Dispatcher dispatcher;
};

// Registered handlers of one event, called with the event's arguments.
template <typename... Args>
class TypedEvents {
 public:
  using Fn = std::function<void(Args...)>;
  platform::EventToken add(World& world, Fn handler) {
    std::lock_guard<std::mutex> hold(lock_);
    platform::EventToken token = world.nextToken++;
    handlers_[token] = std::move(handler);
    return token;
  }
  void remove(platform::EventToken token) {
    std::lock_guard<std::mutex> hold(lock_);
    handlers_.erase(token);
  }
  void fire(Args... args) {
    std::map<platform::EventToken, Fn> copy;
    {
      std::lock_guard<std::mutex> hold(lock_);
      copy = handlers_;
    }
    for (auto& [token, handler] : copy) handler(args...);
  }

 private:
  std::mutex lock_;
  std::map<platform::EventToken, Fn> handlers_;
};

using Events = TypedEvents<>;

}  // namespace tellwick::sim
