/*
 * Turns printf-style arguments into one finished wide string and hands it to the worker window or
 * to the debugger. Host lines go out through a synchronous SendMessageW: the caller waits for the
 * window's thread, and the text need only live until the call returns.
 */
#include "logging.h"

#include <cstdarg>
#include <cstdio>
#include <vector>

#include "tellwick.h"
#include "tellwick_messages.h"
#include "text_rules.h"

namespace tellwick {
namespace {

// msvcrt's formatters: in a wide format %s takes a wide string, as the
// feature code's formats expect.
bool formatWide(const wchar_t* format, va_list args, std::wstring* out) {
  if (!format) return false;
  va_list counting;
  // Measuring uses up an argument list, so it runs on a copy and `args` stays fresh for the real
  // formatting.
  va_copy(counting, args);
  int count = _vscwprintf(format, counting);
  va_end(counting);
  if (count < 0) return false;
  // For a count of 5 the buffer has 7 zeroed units and the formatter may fill 6, so a terminator
  // always remains.
  std::vector<wchar_t> buffer(static_cast<size_t>(count) + 2, 0);
  _vsnwprintf(buffer.data(), static_cast<size_t>(count) + 1, format, args);
  out->assign(buffer.data());
  return true;
}

}  // namespace

void logText(HWND window, int feature, int level, const std::wstring& text) {
  if (!window) return;
  // Feature in the low word, level in the high one: feature 4 at level 3 gives 0x00030004.
  LPARAM where = MAKELPARAM(static_cast<WORD>(feature), static_cast<WORD>(level));
  SendMessageW(window, tellwick_msg::TWE_LOG, reinterpret_cast<WPARAM>(text.c_str()), where);
}

void LogToHost(HWND window, int feature, int level, const wchar_t* format, ...) {
  if (!window) return;
  std::wstring text;
  va_list args;
  va_start(args, format);
  bool ok = formatWide(format, args, &text);
  va_end(args);
  if (ok) logText(window, feature, level, text);
}

void logFailure(HWND window, int feature, const std::wstring& where, const platform::Status& status,
                bool comForm) {
  logText(window, feature, TellwickError, failureLine(where, status.hr, status.message, comForm && status.com));
}

void DebugPrint(const wchar_t* format, ...) {
  std::wstring text;
  va_list args;
  va_start(args, format);
  bool ok = formatWide(format, args, &text);
  va_end(args);
  if (ok) OutputDebugStringW(boundDebugLine(std::move(text)).c_str());
}

}  // namespace tellwick
