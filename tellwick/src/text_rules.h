// Small platform-free rules the operations and handlers share: packing of
// index and size into one message word, bounded copies, time conversions,
// the phrase-list splitter and the failure line of a feature class.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tellwick {

// Index and buffer size travel as the low and high 16 bits of one word.
// Returns false (nothing to request) when the index cannot be carried or no
// character fits; a size beyond 16 bits is carried as the largest that fits,
// which only limits the copy.
bool packIndexAndSize(int index, int size, uint32_t* packed);
inline int packedIndex(uint32_t packed) { return static_cast<int>(packed & 0xFFFF); }
inline int packedSize(uint32_t packed) { return static_cast<int>(packed >> 16); }

// Copies text into a buffer of `units` UTF-16 units, cut to fit and always
// terminated; nothing when units < 1.
void copyTruncated(const std::wstring& text, wchar_t* buffer, size_t units);

// Whole seconds to window-timer milliseconds, saturating instead of wrapping.
uint32_t secondsToTimerMs(int seconds);

// Pieces between delimiters, as a line reader yields them: an empty text
// gives none, a final delimiter gives no empty last piece.
std::vector<std::wstring> splitLines(const std::wstring& text, wchar_t delimiter);

// "Class::Operation Exception [HR][message]" or "... COMException [...]".
std::wstring failureLine(const std::wstring& where, int32_t hr, const std::wstring& message, bool com);
// The same with the kind's own word ("COMException2", "Exception1", ...).
std::wstring failureLine(const std::wstring& where, const wchar_t* kind, int32_t hr, const std::wstring& message);

// A null text counts as empty wherever a sender may pass one.
inline std::wstring textOrEmpty(const wchar_t* text) { return text ? std::wstring(text) : std::wstring(); }

// "file:///" and the path with every backslash made a forward slash;
// nothing else is escaped.
std::wstring fileUri(const std::wstring& path);

// The longest debug line written to the debugger, in UTF-16 units with the
// terminator.
constexpr size_t kDebugLineUnits = 1024;
std::wstring boundDebugLine(std::wstring line);

}  // namespace tellwick
