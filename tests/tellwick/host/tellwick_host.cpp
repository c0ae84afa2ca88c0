// A host program for Tellwick tests: loads the library, runs a script of
// operations (called through the raw vtable by slot), prints results and
// callbacks in a fixed form, pokes the worker window from outside, and
// compares what it printed with the script's expected file.
//
//   tellwick_host <Tellwick.dll> <script.twk>     (expected: script.expected)
#include <windows.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "operations.h"
#include "zel/testkit/debug_capture.h"
#include "zel/testkit/wait_until.h"
#include "tellwick.h"
#include "tellwick_messages.h"

namespace {

using namespace tellwick_msg;

// Guards g_lines and g_pending, which the script's thread and the callback threads both use. It is
// not recursive: emit and emitEvent take it themselves and must not be called while it is held.
std::mutex g_lock;
std::vector<std::string> g_lines;
// The object under test, set by a successful "create". The host never releases it on its own; a
// script does that with its Release operation.
void* g_object = nullptr;
// Set by the "release-in-callback" command and used up by the next player event.
bool g_releaseInCallback = false;
std::string g_tracePath;
// How much of the trace file has been printed. Trace waits search from here on, so text that was
// already printed cannot satisfy them.
size_t g_traceOffset = 0;
std::chrono::steady_clock::time_point g_mark;

std::string g_sdkLogPath;
size_t g_sdkLogOffset = 0;
std::unique_ptr<zel::testkit::DebugCapture> g_debug;
// Atomic because callbacks may arrive on several threads at once, while the script's thread reads
// and clears the count.
std::atomic<int> g_offWorker{0};

HWND workerWindow();
// Callbacks arriving on a thread other than the worker window's (the cloud
// speech SDK's own threads) are counted.
void noteThread() {
  HWND worker = workerWindow();
  // While there is no worker window there is no thread to compare with, and the callback is not
  // counted.
  if (worker && GetWindowThreadProcessId(worker, nullptr) != GetCurrentThreadId()) ++g_offWorker;
}

void emit(const std::string& line) {
  // Lines written here keep the script's own order. They go straight to the output, ahead of
  // callbacks that are still pending, even if those arrived earlier.
  std::lock_guard<std::mutex> hold(g_lock);
  g_lines.push_back(line);
}

// Callbacks arrive on the component's threads at times of their own; they
// are held back and printed where the script waits for them (or flushes),
// so the output does not depend on timing.
std::vector<std::string> g_pending;
// The script's waits poll often: its elapsed-time checks measure through them.
constexpr unsigned kPollMs = 5;

void emitEvent(const std::string& line) {
  // The thread has to be checked here, on the callback's own thread; later the line no longer
  // tells where it came from.
  noteThread();
  std::lock_guard<std::mutex> hold(g_lock);
  g_pending.push_back(line);
}

void flushEvents(size_t upTo) {
  // Moves the oldest upTo lines to the output in their order of arrival. The caller holds g_lock,
  // and upTo must not exceed the number of pending lines.
  g_lines.insert(g_lines.end(), g_pending.begin(), g_pending.begin() + upTo);
  g_pending.erase(g_pending.begin(), g_pending.begin() + upTo);
}

std::string utf8(const wchar_t* text) {
  if (!text) return "(null)";
  // With a length of -1 the count includes the terminator: "abc" gives 4, so the string gets 3
  // characters and the second call writes its zero onto the string's own terminator. An empty text
  // gives 1 and a failed conversion 0, and both end as an empty string.
  int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  std::string out(n > 0 ? n - 1 : 0, '\0');
  if (n > 1) WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), n, nullptr, nullptr);
  return out;
}

std::wstring wide(const std::string& text) {
  // Counts as utf8 does, terminator included. The text is passed as a C string, so it ends at the
  // first zero character.
  int n = MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, nullptr, 0);
  std::wstring out(n > 0 ? n - 1 : 0, L'\0');
  if (n > 1) MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, out.data(), n);
  return out;
}

// A null pointer prints as a bare null, while the text "null" prints in quotes, so the expected
// files can tell them apart.
std::string quoted(const wchar_t* text) { return text ? "\"" + utf8(text) + "\"" : "null"; }

// The first word of the object points to its table of methods, which is indexed by the slot
// numbers of kOperations.
void** vtable() { return *static_cast<void***>(g_object); }

// Calls a slot with 32-bit argument words (a double takes two).
template <typename R>
R callSlot(int slot, const std::vector<uint32_t>& w) {
  void* fn = vtable()[slot];
  void* self = g_object;
  using U = uint32_t;
#define TW_THISCALL __attribute__((thiscall))
  // In this calling convention the object goes in a register and the callee removes the arguments
  // from the stack. The number of words must therefore match the method exactly, or the stack
  // pointer is wrong after the call. The longest list is GetAzureModel: one index and three pairs
  // of buffer and size, seven words, which the default case handles.
  switch (w.size()) {
    case 0: return reinterpret_cast<R(TW_THISCALL*)(void*)>(fn)(self);
    case 1: return reinterpret_cast<R(TW_THISCALL*)(void*, U)>(fn)(self, w[0]);
    case 2: return reinterpret_cast<R(TW_THISCALL*)(void*, U, U)>(fn)(self, w[0], w[1]);
    case 3: return reinterpret_cast<R(TW_THISCALL*)(void*, U, U, U)>(fn)(self, w[0], w[1], w[2]);
    case 4: return reinterpret_cast<R(TW_THISCALL*)(void*, U, U, U, U)>(fn)(self, w[0], w[1], w[2], w[3]);
    case 5: return reinterpret_cast<R(TW_THISCALL*)(void*, U, U, U, U, U)>(fn)(self, w[0], w[1], w[2], w[3], w[4]);
    case 6:
      return reinterpret_cast<R(TW_THISCALL*)(void*, U, U, U, U, U, U)>(fn)(self, w[0], w[1], w[2], w[3], w[4], w[5]);
    default:
      return reinterpret_cast<R(TW_THISCALL*)(void*, U, U, U, U, U, U, U)>(fn)(self, w[0], w[1], w[2], w[3], w[4],
                                                                              w[5], w[6]);
  }
#undef TW_THISCALL
}

// Host callbacks: each prints one line.
void __cdecl onState(int state, int feature) { emitEvent("callback State(" + std::to_string(state) + ", " + std::to_string(feature) + ")"); }
void __cdecl onHypothesis(const wchar_t* text, int feature) { emitEvent("callback Hypothesis(" + quoted(text) + ", " + std::to_string(feature) + ")"); }
void __cdecl onSession(int status, int feature) { emitEvent("callback SessionCompleted(" + std::to_string(status) + ", " + std::to_string(feature) + ")"); }
void __cdecl onResult(int confidence, const wchar_t* text, int feature) {
  emitEvent("callback Result(" + std::to_string(confidence) + ", " + quoted(text) + ", " + std::to_string(feature) + ")");
}
void __cdecl onLog(const wchar_t* text, int feature, int level) {
  emitEvent("callback Log(" + quoted(text) + ", " + std::to_string(feature) + ", " + std::to_string(level) + ")");
}
void __cdecl onSpeechState(int speaking) { emitEvent("callback SpeechState(" + std::to_string(speaking) + ")"); }
void __cdecl onWord(int word, int isEnd) { emitEvent("callback Word(" + std::to_string(word) + ", " + std::to_string(isEnd) + ")"); }
// Only the size is printed; the data itself is not read.
void __cdecl onAudioData(const void* data, unsigned size) { emitEvent("callback AudioData(" + std::to_string(size) + " bytes)"); }
void __cdecl onWifi(int value) { emitEvent("callback WifiConnection(" + std::to_string(value) + ")"); }
void __cdecl onPlayer(const wchar_t* name, int value) {
  emitEvent("callback PlayerEvent(" + quoted(name) + ", " + std::to_string(value) + ")");
  // Releases the object from inside one of its own callbacks. The flag is cleared first, so that a
  // further player event does not release it a second time. Slot 1 is Release, and its result is
  // printed as an event right after the event that caused it.
  if (g_releaseInCallback) {
    g_releaseInCallback = false;
    long left = callSlot<long>(1, {});
    emitEvent("Release in callback = " + std::to_string(left));
  }
}
void __cdecl onAudioLevel(int value) { emitEvent("callback AudioLevel(" + std::to_string(value) + ")"); }

// Gives the host function for each slot whose argument kind is 'c' in kOperations. The signatures
// differ and are lost in the void pointer, so a slot paired with the wrong function would still
// compile and then read wrong arguments.
void* callbackFor(int slot) {
  switch (slot) {
    case 22: return reinterpret_cast<void*>(onState);
    case 23: return reinterpret_cast<void*>(onHypothesis);
    case 24: return reinterpret_cast<void*>(onSession);
    case 25: return reinterpret_cast<void*>(onResult);
    case 26: return reinterpret_cast<void*>(onLog);
    case 27: return reinterpret_cast<void*>(onSpeechState);
    case 28: return reinterpret_cast<void*>(onWord);
    case 29: return reinterpret_cast<void*>(onAudioData);
    case 46: return reinterpret_cast<void*>(onWifi);
    case 67: return reinterpret_cast<void*>(onPlayer);
    case 71: return reinterpret_cast<void*>(onAudioLevel);
  }
  return nullptr;
}

std::vector<std::string> tokens(const std::string& line) {
  std::vector<std::string> out;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    if (i >= line.size()) break;
    std::string token;
    if (line[i] == '"') {
      // The opening quote stays in the token as a mark of text. That keeps the text "null" apart
      // from the bare word null, and "" from a missing argument. A backslash takes the next
      // character as it is, so \" puts a quote into the text.
      token = "\"";
      for (++i; i < line.size() && line[i] != '"'; ++i) {
        if (line[i] == '\\' && i + 1 < line.size()) ++i;
        token += line[i];
      }
      ++i;
    } else {
      while (i < line.size() && line[i] != ' ' && line[i] != '\t') token += line[i++];
    }
    out.push_back(token);
  }
  return out;
}

bool isText(const std::string& token) { return !token.empty() && token[0] == '"'; }
std::string textOf(const std::string& token) { return isText(token) ? token.substr(1) : token; }

// Base 0 accepts decimal, 0x hexadecimal and octal with a leading 0; a word that is no number
// gives 0. Long has 32 bits here, so anything above 0x7FFFFFFF is held at that limit, and all bits
// set has to be written as -1.
long numberOf(const std::string& token) { return std::strtol(token.c_str(), nullptr, 0); }

// Looked up anew on each call, since the window appears and disappears while a script runs.
HWND workerWindow() { return FindWindowW(kWindowClass, kWindowName); }

HWND logDialog() {
  HWND owner = workerWindow();
  HWND dialog = nullptr;
  // #32770 is the system's class for dialogs and the title alone may not be unique, so the search
  // goes on until it finds a dialog owned by the worker window.
  while ((dialog = FindWindowExW(nullptr, dialog, L"#32770", L"Tellwick")))
    if (GetWindow(dialog, GW_OWNER) == owner) return dialog;
  return nullptr;
}

// Holds everything that the argument words point to. It has to stay alive and in place from the
// building of the words until the output buffers have been printed.
struct Arguments {
  std::vector<uint32_t> words;
  std::vector<std::wstring> wideTexts;
  std::vector<std::string> narrowTexts;
  std::wstring buffer;
  VoiceInfo voice;
  NetworkReport report;
  bool usesBuffer = false, usesVoice = false, usesReport = false;
  // A buffer together with its size. The method gets the address of both, so the size printed
  // afterwards is the one it left there.
  struct Narrow {
    char text[64];
    unsigned size;
    bool null;
  };
  std::vector<Narrow> narrowBuffers;
  std::string shown;
};

// A long SSID shows as its first 16 units and its length.
std::string shownSsid(const wchar_t* ssid) {
  // Up to 64 units are printed in full. A text of 1000 units prints as its first 16 and "... (1000
  // units)", which keeps the expected files readable.
  size_t n = wcslen(ssid);
  if (n <= 64) return quoted(ssid);
  return quoted(std::wstring(ssid, 16).c_str()) + "... (" + std::to_string(n) + " units)";
}

void describeRecord(const NetworkReport* r, std::string* out) {
  *out += "index=" + std::to_string(r->index) + " ssid=" + shownSsid(r->ssid) + " bssid=" + quoted(r->bssid) +
          " connected=" + std::to_string(r->connected);
}

// Compares with the 0xCC fill made before the call. A single changed byte is enough to count as
// written.
bool untouched(const void* p, size_t n) {
  const unsigned char* b = static_cast<const unsigned char*>(p);
  for (size_t i = 0; i < n; ++i)
    if (b[i] != 0xCC) return false;
  return true;
}

// Walks the argument kinds once, building the machine words and the printed form side by side,
// then calls the slot and adds the result and whatever the method wrote into the buffers. An
// argument missing from the script counts as 0.
void callOperation(const Operation& op, const std::vector<std::string>& tok) {
  Arguments a;
  // The words keep pointers into these vectors. Growing one would move its elements, including
  // short strings stored inside the string objects, so the room is reserved beforehand. The
  // longest argument list has five entries, which fits.
  a.wideTexts.reserve(8);
  a.narrowBuffers.reserve(8);
  a.narrowTexts.reserve(8);
  // The fill makes it visible whether the method wrote to the record at all.
  std::memset(&a.voice, 0xCC, sizeof a.voice);
  std::memset(&a.report, 0xCC, sizeof a.report);
  a.buffer.assign(1024, L'#');
  size_t t = 1;
  for (const char* kind = op.args; *kind; ++kind) {
    std::string token = t < tok.size() ? tok[t] : "0";
    // Buffers, records and null pointers are supplied by the host and take no token from the
    // script. A callback's token is optional, and its case below moves on by itself.
    if (*kind != 'c' && *kind != 'z' && *kind != 'v' && *kind != 'n' && *kind != 'b') ++t;
    if (!a.shown.empty()) a.shown += ", ";
    switch (*kind) {
      case 'i':
        a.words.push_back(static_cast<uint32_t>(numberOf(token)));
        a.shown += token;
        break;
      case 'd': {
        double value = std::strtod(token.c_str(), nullptr);
        // A double takes two stack words, low half first: 1.0 is passed as 0x00000000 and then
        // 0x3FF00000.
        uint32_t w[2];
        std::memcpy(w, &value, 8);
        a.words.push_back(w[0]);
        a.words.push_back(w[1]);
        a.shown += token;
        break;
      }
      case 'w':
        // Only the bare word matches. A quoted "null" still carries its quote mark and is passed
        // as text.
        if (token == "null") {
          a.words.push_back(0);
        } else {
          a.wideTexts.push_back(wide(textOf(token)));
          a.words.push_back(reinterpret_cast<uint32_t>(a.wideTexts.back().c_str()));
        }
        a.shown += token == "null" ? "null" : "\"" + textOf(token) + "\"";
        break;
      case 'a':
        if (token == "null") {
          a.words.push_back(0);
        } else {
          a.narrowTexts.push_back(textOf(token));
          a.words.push_back(reinterpret_cast<uint32_t>(a.narrowTexts.back().c_str()));
        }
        a.shown += token == "null" ? "null" : "\"" + textOf(token) + "\"";
        break;
      case 'b':
        a.usesBuffer = true;
        // The size the method hears about is the script's next number, not the real one. It must
        // not exceed the 1024 units held here, while a smaller number tests truncation.
        a.words.push_back(reinterpret_cast<uint32_t>(a.buffer.data()));
        a.shown += "buffer";
        break;
      case 'v':
        a.usesVoice = true;
        a.words.push_back(reinterpret_cast<uint32_t>(&a.voice));
        a.shown += "voice";
        break;
      case 'n':
        a.usesReport = true;
        a.words.push_back(reinterpret_cast<uint32_t>(&a.report));
        a.shown += "record";
        break;
      case 'c': {
        // The token may be "host", "null" or absent, and absent means the host's callback. Any
        // other token is left where it is for the next argument.
        bool off = t < tok.size() && tok[t] == "null";
        if (t < tok.size() && (tok[t] == "null" || tok[t] == "host")) ++t;
        a.words.push_back(off ? 0 : reinterpret_cast<uint32_t>(callbackFor(op.slot)));
        a.shown += off ? "null" : "host";
        break;
      }
      case 'z':
        a.words.push_back(0);
        a.shown += "null";
        break;
      case 'm': {
        Arguments::Narrow buffer{};
        std::memset(buffer.text, '#', sizeof buffer.text);
        buffer.null = token == "null";
        // The number in the script becomes the size the method sees, and it has to stay within the
        // 64 bytes of the buffer.
        buffer.size = static_cast<unsigned>(numberOf(token));
        a.narrowBuffers.push_back(buffer);
        // The addresses are taken from the stored element, not from the local copy, which is gone
        // after this case.
        Arguments::Narrow& held = a.narrowBuffers.back();
        a.words.push_back(buffer.null ? 0 : reinterpret_cast<uint32_t>(held.text));
        a.words.push_back(buffer.null ? 0 : reinterpret_cast<uint32_t>(&held.size));
        a.shown += buffer.null ? "null" : "buffer of " + token;
        break;
      }
    }
  }
  std::string line = std::string(op.name) + "(" + a.shown + ")";
  switch (op.result) {
    case 'i': line += " = " + std::to_string(callSlot<int>(op.slot, a.words)); break;
    // Called as if it returned an int; the value means nothing and is not printed.
    case 'v': callSlot<int>(op.slot, a.words); break;
    case 'd': {
      char text[64];
      // Seventeen digits tell any two doubles apart, so a rounding difference shows: 0.1 prints as
      // 0.10000000000000001.
      std::snprintf(text, sizeof text, " = %.17g", callSlot<double>(op.slot, a.words));
      line += text;
      break;
    }
    case 'p': {
      // The record is reached through the returned pointer and described at once, before the
      // script can make another call.
      auto* record = reinterpret_cast<NetworkReport*>(callSlot<uintptr_t>(op.slot, a.words));
      line += " = ";
      if (record) describeRecord(record, &line); else line += "null";
      break;
    }
    case 's':
      // The result is a string object, not a plain word, so this one call goes through the class
      // in the library's header and leaves the argument handling to the compiler.
      line += " = " + quoted(static_cast<TellwickAPI*>(g_object)->GetDefaultVoice().c_str());
      break;
  }
  for (const Arguments::Narrow& b : a.narrowBuffers) {
    if (b.null) continue;
    // A first character that is still '#' means that nothing was written. The length is bounded
    // because the text may fill the buffer without a terminator.
    line += b.text[0] == '#' ? " [untouched" : " [\"" + std::string(b.text, strnlen(b.text, sizeof b.text)) + "\"";
    line += ", size " + std::to_string(b.size) + "]";
  }
  if (a.usesBuffer) line += a.buffer[0] == L'#' ? " buffer untouched" : " buffer=" + quoted(a.buffer.c_str());
  if (a.usesVoice) {
    if (untouched(&a.voice, sizeof a.voice)) line += " voice untouched";
    else line += " voice=" + quoted(a.voice.name) + "," + quoted(a.voice.language) + "," + quoted(a.voice.id);
  }
  if (a.usesReport) {
    if (untouched(&a.report, sizeof a.report)) line += " record untouched";
    else { line += " record "; describeRecord(&a.report, &line); }
  }
  // Callbacks that arrive during the call are held in g_pending, so this line comes out before
  // them.
  emit(line);
}

struct MessageName {
  const char* name;
  unsigned value;
};
// The messages a script may send by name. Those without a constant of their own are written as
// offsets from kUser.
const MessageName kMessages[] = {
    {"TWE_RECOGNIZER_STATE", TWE_RECOGNIZER_STATE}, {"TWE_HYPOTHESIS", TWE_HYPOTHESIS},
    {"TWE_SESSION_COMPLETED", TWE_SESSION_COMPLETED}, {"TWE_RESULT", TWE_RESULT},
    {"TWE_LOG", TWE_LOG}, {"TWE_SPEECH_STATE", TWE_SPEECH_STATE},
    {"TWE_WORD_BOUNDARY", TWE_WORD_BOUNDARY}, {"TWE_PLAYER_EVENT", TWE_PLAYER_EVENT},
    {"TWE_AUDIO_LEVEL", TWE_AUDIO_LEVEL}, {"TWE_NETWORK_REPORT", TWE_NETWORK_REPORT},
    {"TWE_CONNECT_RESULT", TWE_CONNECT_RESULT}, {"TWE_CONNECTION_CHANGED", TWE_CONNECTION_CHANGED},
    {"WM_TIMER", WM_TIMER}, {"WM_COPYDATA", WM_COPYDATA}, {"WM_USER+1038", kUser + 1038},
    {"WM_USER+2005", kUser + 2005}, {"WM_USER+2009", kUser + 2009}, {"TWM_NULL_REQUEST", TWM_NULL_REQUEST},
    {"TWM_LIST_WIFI_NETWORKS", TWM_LIST_WIFI_NETWORKS},
};

// send <message> <wParam> <lParam>: a number, or a "text" passed by pointer.
void sendMessage(const std::vector<std::string>& tok) {
  unsigned message = 0;
  for (const MessageName& m : kMessages)
    if (tok[1] == m.name) message = m.value;
  // SendMessage returns only when the window has handled the message, so texts that live as long
  // as this function are enough for the pointers.
  std::wstring texts[2];
  uintptr_t params[2] = {0, 0};
  COPYDATASTRUCT block{1, 0, nullptr};
  std::string blockData;
  for (int i = 0; i < 2; ++i) {
    const std::string token = 2 + i < static_cast<int>(tok.size()) ? tok[2 + i] : "0";
    if (isText(token)) {
      texts[i] = wide(textOf(token));
      params[i] = reinterpret_cast<uintptr_t>(texts[i].c_str());
    } else {
      params[i] = static_cast<uintptr_t>(numberOf(token));
    }
  }
  // For WM_COPYDATA the script's lParam is a byte count: 20 sends a block of twenty 'x'
  // characters. The count is replaced by the address of the block before the message goes out.
  if (message == WM_COPYDATA) {
    blockData.assign(static_cast<size_t>(params[1]), 'x');
    block.cbData = static_cast<DWORD>(blockData.size());
    block.lpData = blockData.data();
    params[1] = reinterpret_cast<uintptr_t>(&block);
  }
  LRESULT result = SendMessageW(workerWindow(), message, params[0], params[1]);
  emit("send " + tok[1] + " = " + std::to_string(result));
}

// report <ssid> <bssid> <connected> [size]
void sendReport(const std::vector<std::string>& tok) {
  // The record starts out as zeros, and this matters: wcsncpy adds no terminator when it stops at
  // its limit, so the zero that follows ends a long text.
  NetworkReport record{};
  std::wstring ssid = wide(textOf(tok[1])), bssid = wide(textOf(tok[2]));
  wcsncpy(record.ssid, ssid.c_str(), 1023);
  wcsncpy(record.bssid, bssid.c_str(), 19);
  record.connected = static_cast<int32_t>(numberOf(tok[3]));
  // The size travels in lParam. A script can give another number to see how a wrong size is
  // received, while the record itself stays complete.
  long size = tok.size() > 4 ? numberOf(tok[4]) : 2128;
  LRESULT result = SendMessageW(workerWindow(), TWE_NETWORK_REPORT, reinterpret_cast<WPARAM>(&record), size);
  emit("report " + textOf(tok[1]) + " size " + std::to_string(size) + " = " + std::to_string(result));
}

// dumpreport <index>: the record GetNetworkReport copies, every byte, as
// lines of 16 in hexadecimal; a run of lines equal to the one before is one
// "*" line.
void dumpReport(const std::vector<std::string>& tok) {
  unsigned char bytes[sizeof(NetworkReport)];
  // Bytes that the call does not write stay CC and so show up in the dump, including any padding
  // between the fields.
  std::memset(bytes, 0xCC, sizeof bytes);
  using Copy = int(__attribute__((thiscall))*)(void*, int, void*);
  // Slot 52 is called directly, because callOperation prints only the named fields of a record.
  int result = reinterpret_cast<Copy>(vtable()[52])(g_object, static_cast<int>(numberOf(tok[1])), bytes);
  emit("dumpreport " + tok[1] + " = " + std::to_string(result) + ", " + std::to_string(sizeof bytes) + " bytes");
  bool starred = false;
  for (size_t at = 0; at < sizeof bytes; at += 16) {
    size_t n = std::min<size_t>(16, sizeof bytes - at);
    // Compares each full line with the 16 bytes before it. Only the first repeat prints "*", and
    // the offset on the next different line shows how long the run was. A shorter last line is
    // always printed.
    if (at >= 16 && n == 16 && std::memcmp(bytes + at, bytes + at - 16, 16) == 0) {
      if (!starred) emit("*");
      starred = true;
      continue;
    }
    starred = false;
    char line[80];
    int k = std::snprintf(line, sizeof line, "%04zx ", at);
    // Each byte adds three characters, so a full line has 5 + 16 * 3 = 53 and fits into the 80.
    for (size_t i = 0; i < n; ++i) k += std::snprintf(line + k, sizeof line - k, " %02x", bytes[at + i]);
    emit(line);
  }
}

// watch: the worker window's Wi-Fi events as they reach it (the window is
// subclassed; everything goes on to its own procedure).
WNDPROC g_workerProc = nullptr;
LRESULT CALLBACK watchProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // The line is stored before the message is passed on, so an event stands ahead of the callbacks
  // that its handling causes. This runs on the window's thread, which is why it uses emitEvent and
  // not emit.
  switch (message) {
    case TWE_NETWORK_REPORT: {
      auto* record = reinterpret_cast<const NetworkReport*>(wParam);
      std::string line = "event TWE_NETWORK_REPORT(" + std::to_string(lParam) + ") ";
      describeRecord(record, &line);
      emitEvent(line);
      break;
    }
    case TWE_CONNECT_RESULT:
      emitEvent("event TWE_CONNECT_RESULT(" + std::to_string(wParam) + ", " + std::to_string(lParam) + ")");
      break;
    case TWE_CONNECTION_CHANGED:
      emitEvent("event TWE_CONNECTION_CHANGED(" + std::to_string(wParam) + ")");
      break;
    case TWE_AUDIO_LEVEL:
      emitEvent("event TWE_AUDIO_LEVEL(" + std::to_string(wParam) + ")");
      break;
  }
  return CallWindowProcW(g_workerProc, window, message, wParam, lParam);
}

// Waits for a callback line; prints it and those before it, or (flush
// false) takes only that line away.
bool waitFor(const std::string& text, int limitMs, bool flush = true) {
  // The lock is taken anew for each poll and is free in between, so that callbacks can add their
  // lines while the script waits.
  return zel::testkit::waitUntil(
      [&] {
        std::lock_guard<std::mutex> hold(g_lock);
        for (size_t i = 0; i < g_pending.size(); ++i) {
          if (g_pending[i].find(text) != std::string::npos) {
            // With A, B and C pending, a wait for B prints A and B and leaves C. Without flush
            // only B is taken out, and A and C stay in their order.
            if (flush)
              flushEvents(i + 1);
            else
              g_pending.erase(g_pending.begin() + i);
            return true;
          }
        }
        return false;
      },
      limitMs, kPollMs);
}

// Opened and read in full each time, so that every poll sees what has been appended since.
std::string readTrace() {
  std::ifstream in(g_tracePath, std::ios::binary);
  std::stringstream all;
  all << in.rdbuf();
  return all.str();
}

// Waits until the trace holds `text` `count` times since the last print.
bool waitForTrace(const std::string& text, int limitMs, int count = 1) {
  return zel::testkit::waitUntil(
      [&] {
        std::string all = readTrace();
        int seen = 0;
        // Counts matches from the last printed position without overlap. The position does not
        // move here, so two waits for the same text are both met by one occurrence until "trace"
        // prints it.
        for (size_t at = all.find(text, std::min(g_traceOffset, all.size())); at != std::string::npos;
             at = all.find(text, at + text.size()))
          ++seen;
        return seen >= count;
      },
      limitMs, kPollMs);
}

bool waitForWindow(bool present, int limitMs) {
  // The comparison serves both directions: waiting for the window to appear and waiting for it to
  // go.
  return zel::testkit::waitUntil([&] { return (workerWindow() != nullptr) == present; }, limitMs, kPollMs);
}

// A log file's lines since the last print: the calls first, then what the
// event thread did ("~ "): each part has a fixed order, their interleaving
// has not.
void printLog(const std::string& path, size_t* offset, const std::string& calls, const std::string& events) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream all;
  all << in.rdbuf();
  std::string text = all.str();
  // A file shorter than the part already printed has been started again, so it is printed from its
  // beginning.
  if (*offset > text.size()) *offset = 0;
  std::istringstream lines(text.substr(*offset));
  *offset = text.size();
  std::string line;
  std::vector<std::string> later;
  while (std::getline(lines, line)) {
    if (line.rfind("~ ", 0) == 0)
      later.push_back(line.substr(2));
    else
      emit(calls + line);
  }
  // The event thread's lines are held back until all the calls are out. The lines "a", "~ x", "b"
  // come out as a, b and then x, each with its own prefix.
  for (const std::string& e : later) emit(events + e);
}

void printTrace() { printLog(g_tracePath, &g_traceOffset, "trace: ", "trace, event thread: "); }

void printLogWindow() {
  HWND edit = GetDlgItem(logDialog(), 1001);
  // The length leaves out the terminator, but WM_GETTEXT counts it in the buffer size, hence the n
  // + 1 here and the cut back to n afterwards.
  int n = static_cast<int>(SendMessageW(edit, WM_GETTEXTLENGTH, 0, 0));
  std::wstring text(static_cast<size_t>(n) + 1, L'\0');
  SendMessageW(edit, WM_GETTEXT, n + 1, reinterpret_cast<LPARAM>(text.data()));
  text.resize(n);
  std::istringstream lines(utf8(text.c_str()));
  std::string line;
  int count = 0;
  while (std::getline(lines, line)) {
    // The edit control ends its lines with a carriage return and a line feed; getline removes only
    // the line feed.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    emit("log: " + line);
    ++count;
  }
  emit("log window: " + std::to_string(count) + " lines");
}

// Refuses the creation of the worker window, as a system out of window
// resources would.
LRESULT CALLBACK refuseWorkerWindow(int code, WPARAM wParam, LPARAM lParam) {
  // A nonzero return from this hook code makes the system give up creating the window.
  if (code == HCBT_CREATEWND) {
    auto* create = reinterpret_cast<CBT_CREATEWNDW*>(lParam)->lpcs;
    // The class may be given as an atom, a small number in place of a pointer. Its high word is
    // zero, and it must not be read as text.
    if (HIWORD(reinterpret_cast<uintptr_t>(create->lpszClass)) && lstrcmpW(create->lpszClass, kWindowClass) == 0)
      return 1;
  }
  return CallNextHookEx(nullptr, code, wParam, lParam);
}

// Matches the exact name, capitals included. Null tells the caller that the word is not an
// operation.
const Operation* findOperation(const std::string& name) {
  for (const Operation& op : kOperations)
    if (name == op.name) return &op;
  return nullptr;
}

// Returns 2 only when the script cannot be read. A failed load or a timeout becomes a line of
// output instead and is judged by the comparison with the expected file.
int runScript(const std::wstring& dllPath, const std::string& scriptPath) {
  std::ifstream script(scriptPath);
  if (!script) {
    std::printf("cannot read %s\n", scriptPath.c_str());
    return 2;
  }
  // Files named in the script are looked up beside it. With no separator in the path the search
  // gives npos, adding 1 wraps it to 0, and the folder is empty.
  std::string dir = scriptPath.substr(0, scriptPath.find_last_of("/\\") + 1);
  HMODULE library = nullptr;
  std::string line;
  while (std::getline(script, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::vector<std::string> tok = tokens(line);
    if (tok.empty() || tok[0][0] == '#') continue;
    const std::string& cmd = tok[0];
    if (cmd == "scenario") {
      // Passed through the environment, so the command has to come before the point where the
      // value is read.
      SetEnvironmentVariableA("TELLWICK_SIM_SCENARIO", (dir + tok[1]).c_str());
    } else if (cmd == "load") {
      library = LoadLibraryW(dllPath.c_str());
      emit(library ? "load ok" : "load failed " + std::to_string(GetLastError()));
      if (!library) break;
    } else if (cmd == "create") {
      using Factory = long(__stdcall*)(const void*, void**);
      auto create = reinterpret_cast<Factory>(reinterpret_cast<void*>(GetProcAddress(library, "Create_Tellwick")));
      if (!create) {
        emit("no export Create_Tellwick");
        break;
      }
      TellwickGuid iid = IID_TellwickAPI;
      // Flips one bit in the last byte, which gives an identifier that differs from the real one
      // as little as possible.
      if (tok.size() > 1 && tok[1] == "wrong-iid") iid.data4[7] ^= 1;
      // A marker address shows whether the factory wrote to the pointer. Storing null also counts
      // as "object set".
      void* object = reinterpret_cast<void*>(0x1234);
      long hr = create(&iid, &object);
      char text[64];
      std::snprintf(text, sizeof text, "Create_Tellwick = 0x%08lX", static_cast<unsigned long>(hr));
      emit(std::string(text) + (object == reinterpret_cast<void*>(0x1234) ? " object untouched" : " object set"));
      // A failed creation leaves the earlier object in use.
      if (hr == 0) g_object = object;
    } else if (const Operation* op = findOperation(cmd)) {
      callOperation(*op, tok);
    } else if (cmd == "send") {
      sendMessage(tok);
    } else if (cmd == "report") {
      sendReport(tok);
    } else if (cmd == "dumpreport") {
      dumpReport(tok);
    } else if (cmd == "watch") {
      // Use it once for each worker window: the procedure saved here is the one watchProc passes
      // every message on to.
      g_workerProc = reinterpret_cast<WNDPROC>(
          SetWindowLongPtrW(workerWindow(), GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(watchProc)));
      emit(g_workerProc ? "watching the worker window" : "cannot watch the worker window");
    } else if (cmd == "waitfor") {
      std::string text = textOf(tok[1]);
      int limit = tok.size() > 2 ? static_cast<int>(numberOf(tok[2])) : 5000;
      // The timeout becomes a line of output, so the run goes on and the comparison reports it.
      if (!waitFor(text, limit)) emit("TIMEOUT waiting for " + text);
    } else if (cmd == "sync") {
      // Posted requests run in their order, after any sent one: a posted
      // log line (the host's log callback must be set) marks when every
      // request posted before it has run. The marker itself is not printed.
      static const wchar_t kMarker[] = L"sync";
      // Posting returns before the message is handled, so the marker text is static and outlives
      // this command.
      PostMessageW(workerWindow(), TWE_LOG, reinterpret_cast<WPARAM>(kMarker), MAKELPARAM(5, 7));
      int limit = tok.size() > 1 ? static_cast<int>(numberOf(tok[1])) : 5000;
      // Only the marker is taken away. Callbacks that came before it stay pending, so a sync does
      // not change where they are printed.
      if (!waitFor("callback Log(\"sync\"", limit, false)) emit("TIMEOUT waiting for posted requests");
    } else if (cmd == "waittrace") {
      std::string text = textOf(tok[1]);
      // waittrace "<text>" [limit ms] [times]
      int limit = tok.size() > 2 ? static_cast<int>(numberOf(tok[2])) : 5000;
      int times = tok.size() > 3 ? static_cast<int>(numberOf(tok[3])) : 1;
      if (!waitForTrace(text, limit, times)) emit("TIMEOUT waiting in the trace for " + text);
    } else if (cmd == "waitwindow") {
      bool present = tok[1] == "present";
      int limit = tok.size() > 2 ? static_cast<int>(numberOf(tok[2])) : 5000;
      emit(std::string("worker window ") + (waitForWindow(present, limit) ? tok[1] : "NOT " + tok[1]));
    } else if (cmd == "speech-sdk") {
      // The stand-in SDK on the library search path, with its script.
      wchar_t exe[MAX_PATH];
      GetModuleFileNameW(nullptr, exe, MAX_PATH);
      std::wstring folder(exe);
      // The folder is expected next to the host's own program file.
      folder = folder.substr(0, folder.find_last_of(L"\\/")) + L"\\speech_sdk";
      wchar_t path[8192];
      DWORD n = GetEnvironmentVariableW(L"PATH", path, 8192);
      // The folder goes first so that it is found before any other copy on the path. The command
      // has to stand before the library is searched for.
      SetEnvironmentVariableW(L"PATH", (folder + L";" + std::wstring(path, n < 8192 ? n : 0)).c_str());
      SetEnvironmentVariableA("ZEL_SPEECH_SDK_SCRIPT", (dir + textOf(tok[1])).c_str());
      wchar_t temp[MAX_PATH], file[MAX_PATH];
      GetTempPathW(MAX_PATH, temp);
      // With 0 as its number the call picks an unused name and creates the file, so runs side by
      // side do not share a log.
      GetTempFileNameW(temp, L"sdk", 0, file);
      g_sdkLogPath = utf8(file);
      SetEnvironmentVariableW(L"ZEL_SPEECH_SDK_LOG", file);
    } else if (cmd == "sdklog") {
      printLog(g_sdkLogPath, &g_sdkLogOffset, "sdk: ", "sdk, its thread: ");
    } else if (cmd == "off-worker") {
      // Reading and clearing happen in one step, so a callback counted at the same moment is not
      // lost.
      emit("callbacks off the worker thread: " + std::to_string(g_offWorker.exchange(0)));
    } else if (cmd == "debug-capture") {
      g_debug = std::make_unique<zel::testkit::DebugCapture>();
      emit(g_debug->ok() ? "debug output captured" : "debug output cannot be captured");
    } else if (cmd == "debug-lines") {
      // debug-lines "<text>": how many captured debugger lines hold the text.
      std::string text = textOf(tok[1]);
      // An optional second text is waited for first. A line known to come last makes sure that the
      // count covers everything before it.
      if (tok.size() > 2) g_debug->waitFor(textOf(tok[2]), 5000);
      emit("debugger lines with " + text + ": " + std::to_string(g_debug ? g_debug->countContaining(text) : 0));
    } else if (cmd == "trace") {
      printTrace();
    } else if (cmd == "logwindow") {
      printLogWindow();
    } else if (cmd == "logvisible") {
      emit(std::string("log window visible = ") + (IsWindowVisible(logDialog()) ? "1" : "0"));
    } else if (cmd == "closelog") {
      // The dialog turns its close into a cancel command of its own.
      HWND dialog = logDialog();
      SendMessageW(dialog, WM_CLOSE, 0, 0);
      zel::testkit::waitUntil([&] { return !IsWindowVisible(dialog); }, 5000, kPollMs);
      emit(IsWindowVisible(dialog) ? "log window still visible after its close box"
                                   : "log window closed from its close box");
    } else if (cmd == "window") {
      emit(std::string("worker window ") + (workerWindow() ? "present" : "absent"));
    } else if (cmd == "setevent") {
      // Any word other than YES selects the "no" event.
      std::wstring name = tok[1] == "YES" ? kWaitEventYes : kWaitEventNo;
      int delay = static_cast<int>(numberOf(tok[2]));
      if (delay == 0) {
        HANDLE event = CreateEventW(nullptr, FALSE, FALSE, name.c_str());
        SetEvent(event);
        emit("set " + tok[1] + ", kept open");  // the event keeps its state while a handle is open
        continue;
      }
      // The name and the delay are copied, because the thread runs on after this command's
      // variables are gone. It closes its handle right after setting the event, so the outcome
      // lasts only if someone else has the event open by then.
      std::thread([name, delay] {
        // Another host thread settling the outcome later.
        std::this_thread::sleep_for(std::chrono::milliseconds(delay));
        HANDLE event = CreateEventW(nullptr, FALSE, FALSE, name.c_str());
        SetEvent(event);
        CloseHandle(event);
      }).detach();
    } else if (cmd == "refuse-worker-window") {
      // Thread id 0 ties the hook to no single thread, as the host does not know which one will
      // create the worker window. It is not removed again, so the refusal holds for the rest of
      // the script.
      HHOOK hook = SetWindowsHookExW(WH_CBT, refuseWorkerWindow, GetModuleHandleW(nullptr), 0);
      emit(hook ? "worker window creation refused" : "no hook " + std::to_string(GetLastError()));
    } else if (cmd == "mark") {
      g_mark = std::chrono::steady_clock::now();
    } else if (cmd == "elapsed") {
      long ms = static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                      std::chrono::steady_clock::now() - g_mark).count());
      long low = numberOf(tok[1]), high = numberOf(tok[2]);
      // Prints the limits and not the measured time when it lies within them, so a passing run
      // gives the same line each time.
      emit(ms >= low && ms <= high ? "elapsed within " + tok[1] + ".." + tok[2] + " ms"
                                   : "elapsed " + std::to_string(ms) + " ms, outside " + tok[1] + ".." + tok[2]);
    } else if (cmd == "release-in-callback") {
      g_releaseInCallback = true;
    } else if (cmd == "flush") {
      std::lock_guard<std::mutex> hold(g_lock);
      // Prints everything that has arrived so far and waits for nothing more.
      flushEvents(g_pending.size());
    } else if (cmd == "print") {
      emit(textOf(tok[1]));
    } else {
      emit("unknown command " + cmd);
    }
  }
  return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 3) {
    std::printf("usage: tellwick_host <Tellwick.dll> <script.twk>\n");
    return 2;
  }
  std::string scriptPath = utf8(argv[2]);
  wchar_t temp[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  wchar_t traceFile[MAX_PATH];
  GetTempFileNameW(temp, L"twt", 0, traceFile);
  g_tracePath = utf8(traceFile);
  // Set before the script runs, so the variable is there when its "load" command brings in the
  // library.
  SetEnvironmentVariableW(L"TELLWICK_SIM_TRACE", traceFile);
  int rc = runScript(argv[1], scriptPath);
  std::vector<std::string> lines;
  {
    std::lock_guard<std::mutex> hold(g_lock);
    // Callbacks that no command waited for still join the output, so an unexpected one shows up as
    // a difference.
    flushEvents(g_pending.size());
    lines = g_lines;
  }
  // The ending is replaced: a.twk is compared with a.expected in the same folder.
  std::string expectedPath = scriptPath.substr(0, scriptPath.rfind('.')) + ".expected";
  // A missing file reads as an empty list, so any output then counts as a difference.
  std::ifstream in(expectedPath);
  std::vector<std::string> expected;
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    expected.push_back(line);
  }
  for (const std::string& l : lines) std::printf("%s\n", l.c_str());
  // The output is printed first, and a script that could not be read is then reported without a
  // comparison.
  if (rc) return rc;
  if (lines != expected) {
    std::printf("--- differs from %s", expectedPath.c_str());
    // Runs to the end of the longer list, so a missing or extra tail shows as "(nothing)" on one
    // side. Only the first difference is printed.
    for (size_t i = 0; i < std::max(lines.size(), expected.size()); ++i) {
      std::string got = i < lines.size() ? lines[i] : "(nothing)";
      std::string want = i < expected.size() ? expected[i] : "(nothing)";
      if (got != want) {
        std::printf(" at line %zu:\n  got:  %s\n  want: %s\n", i + 1, got.c_str(), want.c_str());
        break;
      }
    }
    // 1 means that the output differs, while 2 means that the run could not start.
    return 1;
  }
  std::printf("--- matches %s\n", expectedPath.c_str());
  // The trace is deleted only after a match; after a difference it stays in the temporary folder.
  DeleteFileW(traceFile);
  return 0;
}
