/*
 * Turns host values into forms that fit a window message, a timer or a fixed buffer, and builds
 * the text of log lines and file addresses. The functions keep no state and can be called in any
 * order.
 */
#include "text_rules.h"

#include <algorithm>
#include <cstdio>
#include <cwchar>

namespace tellwick {

bool packIndexAndSize(int index, int size, uint32_t* packed) {
  if (index < 0 || index > 0xFFFF || size < 1) return false;
  // Size 70000 is carried as 65535; index 3 with size 100 packs to 0x00640003.
  uint32_t carried = static_cast<uint32_t>(std::min(size, 0xFFFF));
  *packed = static_cast<uint32_t>(index) | (carried << 16);
  return true;
}

void copyTruncated(const std::wstring& text, wchar_t* buffer, size_t units) {
  if (!buffer || units < 1) return;
  size_t n = std::min(text.size(), units - 1);
  std::wmemcpy(buffer, text.data(), n);
  buffer[n] = 0;
}

uint32_t secondsToTimerMs(int seconds) {
  // Window timers take at most 0x7FFFFFFF ms.
  constexpr int64_t kMaxMs = 0x7FFFFFFF;
  // Multiplied in 64 bits: 2147484 seconds would overflow an int and is cut to the maximum
  // instead. Negative seconds give 0.
  int64_t ms = static_cast<int64_t>(seconds) * 1000;
  return static_cast<uint32_t>(std::clamp<int64_t>(ms, 0, kMaxMs));
}

std::vector<std::wstring> splitLines(const std::wstring& text, wchar_t delimiter) {
  std::vector<std::wstring> pieces;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find(delimiter, start);
    if (end == std::wstring::npos) end = text.size();
    pieces.push_back(text.substr(start, end - start));
    // Steps over the delimiter, so "a,,b," gives "a", "" and "b".
    start = end + 1;
  }
  return pieces;
}

std::wstring failureLine(const std::wstring& where, int32_t hr, const std::wstring& message, bool com) {
  return failureLine(where, com ? L"COMException" : L"Exception", hr, message);
}

std::wstring failureLine(const std::wstring& where, const wchar_t* kind, int32_t hr, const std::wstring& message) {
  wchar_t code[16];
  // Unsigned, so a failure code prints as eight hex digits, which fit the buffer.
  std::swprintf(code, 16, L"%X", static_cast<uint32_t>(hr));
  return where + L" " + kind + L" [" + code + L"][" + message + L"]";
}

std::wstring fileUri(const std::wstring& path) {
  std::wstring uri = path;
  std::replace(uri.begin(), uri.end(), L'\\', L'/');
  return L"file:///" + uri;
}

std::wstring boundDebugLine(std::wstring line) {
  if (line.size() > kDebugLineUnits - 1) line.resize(kDebugLineUnits - 1);
  return line;
}

}  // namespace tellwick
