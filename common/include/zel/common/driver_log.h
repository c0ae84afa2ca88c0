// The driver log line, written by the server and by each driver host:
// "%04d-%02d-%02d %02d:%02d:%02d.%03d  %s: " (UTC, two blanks, the driver's
// base name), then the message.
#pragma once
#include <cstdarg>
#include <string>

namespace zel {

struct LogTime {
    int year, month, day, hour, minute, second, millisecond;
};

// Platform-free: the prefix of one entry.
std::string formatDriverLogPrefix(const LogTime& time, const std::string& name);

#ifdef _WIN32
// Appends one entry (text mode: "\n" becomes CR LF) to the log at `path`.
// The text is converted to the ANSI code page with a replacement character,
// so a character without an ANSI form never cuts the line. False when the
// file could not be opened.
bool appendDriverLog(const std::wstring& path, const std::wstring& name, const std::wstring& message);
// The same with a C99 format (%ls for wide text). When the log cannot be
// opened the line goes to the debug output as `failureFormat` (with the path).
void writeDriverLog(const std::wstring& path, const std::wstring& name, const wchar_t* failureFormat,
                    const wchar_t* format, va_list args);
#endif

} // namespace zel
