// A stand-in for the cloud speech SDK's core library, built under its file
// name for the tests: the C functions the cloud recogniser calls, scripted
// by a file (ZEL_SPEECH_SDK_SCRIPT) and logging every call with its
// arguments (ZEL_SPEECH_SDK_LOG). Events come from a thread of each
// recogniser's own, as the SDK's do; lines written there start with "~ ".
//
// Script, one statement a line ('#' starts a comment):
//   fail <function> <message...>        (every call of it fails with the message)
//   model <name> <path> <locale>...     (an embedded model found under any path)
//   session                             (the events of the next start; one block per start)
//   on-stop                             (the events of every stop request; default: stopped)
//     started | stopped | speech-end | nomatch
//     recognizing <text...> | recognized <text...>
//     canceled <reason> <code> <details...>
//     wait <ms>
#include <windows.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <cstdio>
#include <deque>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "speech_sdk.h"

using tellwick::sdk::EventCallback;
using tellwick::sdk::Handle;
using tellwick::sdk::Result;

namespace {

// One scripted step. The text doubles as the details of a cancellation, and ms is read only for a
// wait.
struct Event {
  std::string kind;
  std::string text;
  int reason = 0, code = 0, ms = 0;
};
using Events = std::vector<Event>;

struct Model {
  // The locales are joined with a bar as they are read: en-US and de-DE become en-US|de-DE.
  std::string name, path, locales;
};

struct Script {
  // Keyed by the exported function's own name, which the exports pass as __func__.
  std::map<std::string, std::string> failures;
  std::vector<Model> models;
  // Used up from the front, one block for each start or recognize-once call, whichever recogniser
  // makes it.
  std::deque<Events> sessions;
  Events onStop{{"stopped"}};
};

std::string env(const char* name) {
  char buffer[1024];
  DWORD n = GetEnvironmentVariableA(name, buffer, sizeof buffer);
  // A value that does not fit makes the call return the size it needs, so 1023 characters are read
  // whole and a longer value counts as unset.
  return n && n < sizeof buffer ? std::string(buffer, n) : std::string();
}

std::string rest(std::istringstream& in) {
  std::string text;
  std::getline(in, text);
  size_t start = text.find_first_not_of(" \t");
  return start == std::string::npos ? std::string() : text.substr(start);
}

// A script that cannot be opened reads as an empty one: no call fails, starts bring no events, and
// a stop brings the default stopped event.
Script readScript() {
  Script script;
  std::ifstream file(env("ZEL_SPEECH_SDK_SCRIPT"));
  std::string line;
  // Where event lines go. A fail or model line does not close the block, and event lines before
  // the first block are dropped.
  Events* block = nullptr;
  bool stopBlock = false;
  while (std::getline(file, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::istringstream in(line);
    std::string word;
    if (!(in >> word) || word[0] == '#') continue;
    if (word == "fail") {
      std::string function;
      in >> function;
      script.failures[function] = rest(in);
    } else if (word == "model") {
      Model model;
      in >> model.name >> model.path;
      std::string locale;
      while (in >> locale) model.locales += (model.locales.empty() ? "" : "|") + locale;
      script.models.push_back(model);
    } else if (word == "session") {
      script.sessions.emplace_back();
      block = &script.sessions.back();
    } else if (word == "on-stop") {
      // Clears the default stopped event, so an on-stop block without events makes stops silent. A
      // second block replaces the first.
      script.onStop.clear();
      block = &script.onStop;
      stopBlock = true;
    } else if (block) {
      // The word is not checked here; fire() ignores a kind it does not know.
      Event event;
      event.kind = word;
      if (word == "recognizing" || word == "recognized") event.text = rest(in);
      if (word == "canceled") {
        in >> event.reason >> event.code;
        event.text = rest(in);
      }
      if (word == "wait") in >> event.ms;
      block->push_back(event);
    }
  }
  (void)stopBlock;
  return script;
}

// Everything the stand-in holds, behind one lock.
struct Object {
  // The virtual destructor makes the type polymorphic, which the dynamic casts in get() and
  // release() depend on.
  virtual ~Object() = default;
};

// Guards the object table, the script and the log. It is not recursive, and log, add, get and take
// lock it themselves, so none of them may be called while it is held.
std::mutex g_lock;
std::map<Handle, std::shared_ptr<Object>> g_objects;
// Handles start at 1 and are not reused, since 0 stands for success in a Result and for no object
// in a handle.
Handle g_next = 1;
Script* g_script = nullptr;
FILE* g_log = nullptr;
// Set once by each recogniser's thread. It marks that thread's log lines and keeps a stop made
// there from waiting.
thread_local bool t_eventThread = false;

// The caller must hold g_lock. The file is read on first use, so the environment has to be set
// before the first call that gets here.
Script& script() {
  if (!g_script) g_script = new Script(readScript());
  return *g_script;
}

void log(const std::string& line) {
  std::lock_guard<std::mutex> hold(g_lock);
  // The log is opened by the first line written, and appended to, so several processes or runs can
  // share one file.
  if (!g_log) {
    std::string path = env("ZEL_SPEECH_SDK_LOG");
    if (!path.empty()) g_log = std::fopen(path.c_str(), "ab");
  }
  if (!g_log) return;
  if (t_eventThread) std::fputs("~ ", g_log);
  std::fputs(line.c_str(), g_log);
  std::fputc('\n', g_log);
  // Flushed line by line, so the log is complete up to the last call even if the process dies.
  std::fflush(g_log);
}

Handle add(std::shared_ptr<Object> object) {
  std::lock_guard<std::mutex> hold(g_lock);
  Handle h = g_next++;
  g_objects[h] = std::move(object);
  return h;
}

// Gives null for an unknown handle and for one of another type. The returned pointer keeps the
// object alive even if its handle is released meanwhile.
template <typename T>
std::shared_ptr<T> get(Handle h) {
  std::lock_guard<std::mutex> hold(g_lock);
  auto it = g_objects.find(h);
  return it == g_objects.end() ? nullptr : std::dynamic_pointer_cast<T>(it->second);
}

// Hands the object back instead of destroying it under the lock, so that release() can end a
// recogniser whose thread may itself need g_lock.
std::shared_ptr<Object> take(Handle h) {
  std::lock_guard<std::mutex> hold(g_lock);
  auto it = g_objects.find(h);
  if (it == g_objects.end()) return nullptr;
  auto object = it->second;
  g_objects.erase(it);
  return object;
}

struct ErrorObject : Object {
  std::string message;
};

std::string name(Handle h) { return "#" + std::to_string(h); }
std::string quoted(const char* text) { return text ? "\"" + std::string(text) + "\"" : "null"; }

// Logs the call and answers the script's failure for it, or success.
Result call(const char* function, const std::string& args) {
  std::string failure;
  bool fails = false;
  {
    std::lock_guard<std::mutex> hold(g_lock);
    auto& failures = script().failures;
    auto it = failures.find(function);
    if (it != failures.end()) fails = true, failure = it->second;
  }
  // Written after the block above has let go of the lock, because log() takes it again.
  log(std::string(function) + "(" + args + ")" + (fails ? " -> " + failure : ""));
  if (!fails) return 0;
  // A failure is itself an object: the nonzero Result is its handle, from which error_get_message
  // reads the text until error_release drops it.
  auto error = std::make_shared<ErrorObject>();
  error->message = failure;
  return add(error);
}

struct Config : Object {
  Handle bag = 0;
};
struct Bag : Object {};
struct Audio : Object {};
struct ResultObject : Object {
  int reason = 0, cancelReason = 0, code = 0;
  std::string text, details;
};
// Refers to its result by handle, so the two are separate table entries; releasing the event drops
// both.
struct EventObject : Object {
  Handle result = 0;
};
struct ModelObject : Object {
  Model model;
};

// The values index the callback and context arrays, and kSlots, kept last, is their size.
enum Slot { kStarted, kStopped, kSpeechEnd, kRecognizing, kRecognized, kCanceled, kSlots };

// A recogniser with its event thread.
struct Recognizer : Object, std::enable_shared_from_this<Recognizer> {
  Handle self = 0;
  EventCallback callbacks[kSlots] = {};
  void* contexts[kSlots] = {};
  std::mutex lock;
  std::condition_variable wake;
  std::deque<std::pair<Events, uint64_t>> queue;
  // The number of the last batch queued and of the last one finished. Batches run in order, so
  // done >= n means batch n is over.
  uint64_t queued = 0, done = 0;
  bool released = false;
  std::thread thread;
  DWORD threadId = 0;

  void start() {
    // The thread holds a reference to its recogniser, so the object outlives its handle until
    // run() returns. This needs a shared_ptr owner already in place.
    auto me = shared_from_this();
    thread = std::thread([me] { me->run(); });
  }
  // Queues a batch; returns its number.
  uint64_t post(Events events) {
    // The number is given under the same lock as the push, so queue order and number order agree.
    // An empty batch gets a number too, and so can be waited for.
    std::lock_guard<std::mutex> hold(lock);
    queue.emplace_back(std::move(events), ++queued);
    wake.notify_all();
    return queued;
  }
  void waitDone(uint64_t batch) {
    std::unique_lock<std::mutex> hold(lock);
    // Waiting for batch 2 goes on while done is 1 and ends at 2. A release also ends it, and the
    // 30 seconds keep a stuck callback from hanging the caller for good.
    wake.wait_for(hold, std::chrono::seconds(30), [&] { return done >= batch || released; });
  }
  void run() {
    t_eventThread = true;
    threadId = GetCurrentThreadId();
    std::unique_lock<std::mutex> hold(lock);
    while (!released) {
      if (queue.empty()) {
        wake.wait(hold);
        continue;
      }
      auto [events, batch] = queue.front();
      queue.pop_front();
      for (const Event& event : events) {
        // A callback may have released the recogniser, in which case the rest of the batch is
        // skipped.
        if (released) break;
        // Unlocked while the event fires, because fire() takes this lock and a callback may call
        // back in to change callbacks, stop or release.
        hold.unlock();
        fire(event);
        hold.lock();
      }
      // Set only after the whole batch, so a waiter returns once its last callback is finished.
      done = batch;
      wake.notify_all();
    }
  }
  void fire(const Event& event) {
    // A wait only delays the events behind it in the batch: it is not logged and calls nobody.
    if (event.kind == "wait") {
      std::this_thread::sleep_for(std::chrono::milliseconds(event.ms));
      return;
    }
    // A nomatch goes to the recognized callback as well; the reason set below is what tells the
    // two apart.
    static const std::map<std::string, Slot> kSlotOf = {
        {"started", kStarted},         {"stopped", kStopped},       {"speech-end", kSpeechEnd},
        {"recognizing", kRecognizing}, {"recognized", kRecognized}, {"nomatch", kRecognized},
        {"canceled", kCanceled}};
    auto found = kSlotOf.find(event.kind);
    if (found == kSlotOf.end()) return;
    EventCallback callback;
    void* context;
    {
      // Callback and context are read together under the lock, so a change made on another thread
      // cannot pair one with the other's old value.
      std::lock_guard<std::mutex> hold(lock);
      if (released) return;
      callback = callbacks[found->second];
      context = contexts[found->second];
    }
    // Logged before the callback runs, so the calls it makes appear after their event. An event
    // without a callback is logged but makes no objects.
    log("event " + event.kind + (event.text.empty() ? "" : " " + event.text) + (callback ? "" : " (no callback)"));
    if (!callback) return;
    auto result = std::make_shared<ResultObject>();
    result->text = event.text;
    result->reason = event.kind == "recognized" ? 3 : event.kind == "recognizing" ? 2 : 0;
    result->cancelReason = event.reason;
    result->code = event.code;
    result->details = event.text;
    auto eventObject = std::make_shared<EventObject>();
    // Both handles stay in the table until the receiver releases the event.
    eventObject->result = add(result);
    Handle eventHandle = add(eventObject);
    callback(self, eventHandle, context);
  }
  // Ends the thread: joined from another thread, left to end by itself
  // from its own (a callback may release its recogniser).
  void end() {
    {
      std::lock_guard<std::mutex> hold(lock);
      released = true;
      wake.notify_all();
    }
    // False if the thread was already joined or detached, so ending twice does no harm.
    if (!thread.joinable()) return;
    // A thread cannot join itself. Once detached, it sees released after the callback returns and
    // then drops its own reference to the recogniser.
    if (std::this_thread::get_id() == thread.get_id())
      thread.detach();
    else
      thread.join();
  }
};

struct Async : Object {
  // Keeps the recogniser alive while the operation's handle exists. It is null if the handle given
  // at the start was unknown.
  std::shared_ptr<Recognizer> recognizer;
  bool stop = false;
};

void setOut(Handle* out, Handle value) {
  if (out) *out = value;
}

Result copyText(const std::string& text, char* buffer, uint32_t size, uint32_t* length) {
  // The length is that of the full text, without the terminator, even when the copy is cut:
  // "hello" into 4 bytes gives "hel" and length 5. A null buffer thus asks for the length alone.
  if (length) *length = static_cast<uint32_t>(text.size());
  if (buffer && size) {
    size_t n = std::min<size_t>(text.size(), size - 1);
    std::memcpy(buffer, text.data(), n);
    buffer[n] = 0;
  }
  return 0;
}

Result setCallback(const char* function, Handle recognizer, EventCallback callback, void* context, Slot slot) {
  // A null callback switches the event off. A scripted failure leaves the previous callback in
  // place.
  Result r = call(function, name(recognizer) + ", " + (callback ? "on" : "off"));
  if (r) return r;
  if (auto reco = get<Recognizer>(recognizer)) {
    std::lock_guard<std::mutex> hold(reco->lock);
    reco->callbacks[slot] = callback;
    reco->contexts[slot] = context;
  }
  return 0;
}

Result release(const char* function, Handle h) {
  Result r = call(function, name(h));
  // The object goes even when the call is scripted to fail, so a failing release still ends the
  // recogniser's thread.
  auto object = take(h);
  if (auto reco = std::dynamic_pointer_cast<Recognizer>(object)) reco->end();
  return r;
}

Events nextSession() {
  std::lock_guard<std::mutex> hold(g_lock);
  auto& sessions = script().sessions;
  // With the blocks used up, a start still succeeds but brings no events.
  if (sessions.empty()) return {};
  Events events = sessions.front();
  sessions.pop_front();
  return events;
}

}  // namespace

#define TW_EXPORT extern "C" __declspec(dllexport)

TW_EXPORT const char* __stdcall error_get_message(Result error) {
  // The pointer leads into the error object, so it is good only until error_release. Neither error
  // function goes through call(), so reading an error is not logged and cannot fail in turn.
  auto e = get<ErrorObject>(error);
  return e ? e->message.c_str() : "";
}
TW_EXPORT Result __stdcall error_release(Result error) {
  take(error);
  return 0;
}
TW_EXPORT Result __stdcall speech_config_from_subscription(Handle* config, const char* key, const char* region) {
  Result r = call(__func__, "key=" + quoted(key) + ", region=" + quoted(region));
  if (!r) setOut(config, add(std::make_shared<Config>()));
  return r;
}
TW_EXPORT Result __stdcall embedded_speech_config_create(Handle* config) {
  Result r = call(__func__, "");
  if (!r) setOut(config, add(std::make_shared<Config>()));
  return r;
}
TW_EXPORT Result __stdcall embedded_speech_config_add_path(Handle config, const char* path) {
  return call(__func__, name(config) + ", " + quoted(path));
}
TW_EXPORT Result __stdcall embedded_speech_config_get_num_speech_reco_models(Handle config, uint32_t* count) {
  Result r = call(__func__, name(config));
  // Taken only after call() returns, since call() locks it too.
  std::lock_guard<std::mutex> hold(g_lock);
  if (!r && count) *count = static_cast<uint32_t>(script().models.size());
  return r;
}
TW_EXPORT Result __stdcall embedded_speech_config_get_speech_reco_model(Handle config, uint32_t index, Handle* model) {
  Result r = call(__func__, name(config) + ", " + std::to_string(index));
  if (r) return r;
  auto made = std::make_shared<ModelObject>();
  {
    std::lock_guard<std::mutex> hold(g_lock);
    // An index past the end still succeeds, giving a model whose name, path and locales are empty.
    if (index < script().models.size()) made->model = script().models[index];
  }
  setOut(model, add(made));
  return 0;
}
TW_EXPORT const char* __stdcall speech_recognition_model_get_name(Handle model) {
  // The text belongs to the model object and lasts until its handle is released; an unknown handle
  // gives null. The same holds for the locales and the path.
  auto m = get<ModelObject>(model);
  return m ? m->model.name.c_str() : nullptr;
}
TW_EXPORT const char* __stdcall speech_recognition_model_get_locales(Handle model) {
  auto m = get<ModelObject>(model);
  return m ? m->model.locales.c_str() : nullptr;
}
TW_EXPORT const char* __stdcall speech_recognition_model_get_path(Handle model) {
  auto m = get<ModelObject>(model);
  return m ? m->model.path.c_str() : nullptr;
}
TW_EXPORT Result __stdcall speech_recognition_model_handle_release(Handle model) { return release(__func__, model); }
TW_EXPORT Result __stdcall speech_config_get_property_bag(Handle config, Handle* bag) {
  Result r = call(__func__, name(config));
  if (!r) setOut(bag, add(std::make_shared<Bag>()));
  return r;
}
TW_EXPORT Result __stdcall property_bag_set_string(Handle bag, int id, const char* key, const char* value) {
  // The property is logged and not kept, so it has no effect on later events.
  return call(__func__, name(bag) + ", " + std::to_string(id) + ", " + quoted(key) + ", " + quoted(value));
}
TW_EXPORT Result __stdcall property_bag_release(Handle bag) { return release(__func__, bag); }
TW_EXPORT Result __stdcall speech_config_set_service_property(Handle config, const char* key, const char* value,
                                                             int channel) {
  return call(__func__, name(config) + ", " + quoted(key) + ", " + quoted(value) + ", " + std::to_string(channel));
}
TW_EXPORT Result __stdcall speech_config_set_profanity(Handle config, int option) {
  return call(__func__, name(config) + ", " + std::to_string(option));
}
TW_EXPORT Result __stdcall speech_config_release(Handle config) { return release(__func__, config); }
TW_EXPORT Result __stdcall audio_config_create_audio_input_from_default_microphone(Handle* audio) {
  Result r = call(__func__, "");
  if (!r) setOut(audio, add(std::make_shared<Audio>()));
  return r;
}
TW_EXPORT Result __stdcall audio_config_create_audio_input_from_wav_file_name(Handle* audio, const char* path) {
  Result r = call(__func__, quoted(path));
  if (!r) setOut(audio, add(std::make_shared<Audio>()));
  return r;
}
TW_EXPORT Result __stdcall audio_config_release(Handle audio) { return release(__func__, audio); }
TW_EXPORT Result __stdcall recognizer_create_speech_recognizer_from_config(Handle* recognizer, Handle config,
                                                                          Handle audio) {
  // The config and audio handles are only named in the log, not looked up, so they may be released
  // right after this call.
  Result r = call(__func__, name(config) + ", " + name(audio));
  if (r) return r;
  auto made = std::make_shared<Recognizer>();
  // The handle is stored before the thread starts, because fire() passes it to the callbacks.
  made->self = add(made);
  made->start();
  setOut(recognizer, made->self);
  return 0;
}
TW_EXPORT Result __stdcall recognizer_handle_release(Handle recognizer) { return release(__func__, recognizer); }
TW_EXPORT Result __stdcall recognizer_session_started_set_callback(Handle r, EventCallback c, void* x) {
  return setCallback(__func__, r, c, x, kStarted);
}
TW_EXPORT Result __stdcall recognizer_session_stopped_set_callback(Handle r, EventCallback c, void* x) {
  return setCallback(__func__, r, c, x, kStopped);
}
TW_EXPORT Result __stdcall recognizer_speech_end_detected_set_callback(Handle r, EventCallback c, void* x) {
  return setCallback(__func__, r, c, x, kSpeechEnd);
}
TW_EXPORT Result __stdcall recognizer_recognizing_set_callback(Handle r, EventCallback c, void* x) {
  return setCallback(__func__, r, c, x, kRecognizing);
}
TW_EXPORT Result __stdcall recognizer_recognized_set_callback(Handle r, EventCallback c, void* x) {
  return setCallback(__func__, r, c, x, kRecognized);
}
TW_EXPORT Result __stdcall recognizer_canceled_set_callback(Handle r, EventCallback c, void* x) {
  return setCallback(__func__, r, c, x, kCanceled);
}

namespace {
// Only looks up the recogniser and makes the operation's handle. No event is queued until the
// matching wait_for call.
Result startAsync(const char* function, Handle recognizer, Handle* async, bool stop) {
  Result r = call(function, name(recognizer));
  if (r) return r;
  auto made = std::make_shared<Async>();
  made->recognizer = get<Recognizer>(recognizer);
  made->stop = stop;
  setOut(async, add(made));
  return 0;
}
}  // namespace

TW_EXPORT Result __stdcall recognizer_start_continuous_recognition_async(Handle recognizer, Handle* async) {
  return startAsync(__func__, recognizer, async, false);
}
TW_EXPORT Result __stdcall recognizer_stop_continuous_recognition_async(Handle recognizer, Handle* async) {
  return startAsync(__func__, recognizer, async, true);
}
// A start completes at once, its session's events then following; a stop's
// events are waited for, except on the recogniser's own thread.
TW_EXPORT Result __stdcall recognizer_start_continuous_recognition_async_wait_for(Handle async, uint32_t ms) {
  // The time limit is logged and otherwise unused.
  Result r = call(__func__, name(async) + ", " + std::to_string(ms));
  auto a = get<Async>(async);
  if (!r && a && a->recognizer) a->recognizer->post(nextSession());
  return r;
}
TW_EXPORT Result __stdcall recognizer_stop_continuous_recognition_async_wait_for(Handle async, uint32_t ms) {
  Result r = call(__func__, name(async) + ", " + std::to_string(ms));
  auto a = get<Async>(async);
  if (r || !a || !a->recognizer) return r;
  Events onStop;
  {
    std::lock_guard<std::mutex> hold(g_lock);
    // Copied, not used up as a session block is, so every stop plays the same events.
    onStop = script().onStop;
  }
  uint64_t batch = a->recognizer->post(onStop);
  // An event thread that waited for its own batch would block until the time limit, since it is
  // the one that has to run it. There the stop's events follow once the callback returns.
  if (!t_eventThread) a->recognizer->waitDone(batch);
  return 0;
}
TW_EXPORT Result __stdcall recognizer_async_handle_release(Handle async) { return release(__func__, async); }
TW_EXPORT Result __stdcall recognizer_recognize_once(Handle recognizer, Handle* result) {
  Result r = call(__func__, name(recognizer));
  if (r) return r;
  // Plays the next session block through the callbacks and waits for it. The result handed back
  // below is a blank one, whatever the events carried.
  if (auto reco = get<Recognizer>(recognizer)) reco->waitDone(reco->post(nextSession()));
  setOut(result, add(std::make_shared<ResultObject>()));
  return 0;
}
TW_EXPORT Result __stdcall recognizer_recognition_event_get_result(Handle event, Handle* result) {
  Result r = call(__func__, name(event));
  auto e = get<EventObject>(event);
  // This is the event's own result handle, not a new one, so it stops working when the event is
  // released. An unknown event gives 0.
  if (!r) setOut(result, e ? e->result : 0);
  return r;
}
TW_EXPORT Result __stdcall recognizer_event_handle_release(Handle event) {
  auto e = get<EventObject>(event);
  // If the caller already released the result, its handle is no longer in the table and this does
  // nothing.
  if (e) take(e->result);
  return release(__func__, event);
}
TW_EXPORT Result __stdcall recognizer_result_handle_release(Handle result) { return release(__func__, result); }

namespace {
// Runs fn on the result only if the call is not scripted to fail and the handle is known. An
// unknown handle still returns success, with the caller's output left as it was.
template <typename Fn>
Result withResult(const char* function, Handle result, Fn fn) {
  Result r = call(function, name(result));
  if (r) return r;
  auto res = get<ResultObject>(result);
  if (res) fn(*res);
  return 0;
}
}  // namespace

TW_EXPORT Result __stdcall result_get_reason(Handle result, int* reason) {
  return withResult(__func__, result, [&](ResultObject& r) { *reason = r.reason; });
}
TW_EXPORT Result __stdcall result_get_text(Handle result, char* buffer, uint32_t size, uint32_t* length) {
  return withResult(__func__, result, [&](ResultObject& r) { copyText(r.text, buffer, size, length); });
}
TW_EXPORT Result __stdcall result_get_offset(Handle result, uint64_t* offset) {
  // The offset and the duration below are fixed for every result, so tests can expect exact
  // numbers.
  return withResult(__func__, result, [&](ResultObject&) { *offset = 100; });
}
TW_EXPORT Result __stdcall result_get_duration(Handle result, uint64_t* duration) {
  return withResult(__func__, result, [&](ResultObject&) { *duration = 200; });
}
TW_EXPORT Result __stdcall result_get_reason_canceled(Handle result, int* reason) {
  // Comes from the script's canceled line and is 0 for other events.
  return withResult(__func__, result, [&](ResultObject& r) { *reason = r.cancelReason; });
}
TW_EXPORT Result __stdcall result_get_canceled_error_code(Handle result, int* code) {
  return withResult(__func__, result, [&](ResultObject& r) { *code = r.code; });
}
TW_EXPORT Result __stdcall result_get_canceled_error_details(Handle result, char* buffer, uint32_t size,
                                                            uint32_t* length) {
  return withResult(__func__, result, [&](ResultObject& r) { copyText(r.details, buffer, size, length); });
}
