/*
 * Turns a driver's message into one timestamped line and appends it to a log file. writeDriverLog
 * formats into a fixed buffer and passes the text to appendDriverLog, which reads the UTC time,
 * converts name and message to ANSI and opens the file for that one entry. If the open fails, the
 * debug output gets the path, not the message.
 */
#include "zel/common/driver_log.h"

#include <cstdio>

#ifdef _WIN32
#include <windows.h>

#include "zel/common/debug_output.h"
#endif

namespace zel {

std::string formatDriverLogPrefix(const LogTime& t, const std::string& name)
{
    char prefix[64];
    std::snprintf(prefix, sizeof prefix, "%04d-%02d-%02d %02d:%02d:%02d.%03d  ", t.year, t.month, t.day, t.hour,
                  t.minute, t.second, t.millisecond);
    return prefix + name + ": ";
}

#ifdef _WIN32
namespace {

std::string toAnsi(const std::wstring& text)
{
    // WideCharToMultiByte fails on a length of 0, so empty text returns before it.
    if (text.empty())
        return {};
    int n = WideCharToMultiByte(CP_ACP, 0, text.c_str(), int(text.size()), nullptr, 0, "?", nullptr);
    std::string out(size_t(n), '\0');
    WideCharToMultiByte(CP_ACP, 0, text.c_str(), int(text.size()), out.data(), n, "?", nullptr);
    return out;
}

} // namespace

bool appendDriverLog(const std::wstring& path, const std::wstring& name, const std::wstring& message)
{
    SYSTEMTIME st;
    GetSystemTime(&st);
    std::string line = formatDriverLogPrefix({st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute, st.wSecond,
                                              st.wMilliseconds}, toAnsi(name)) + toAnsi(message);
    FILE* file = _wfopen(path.c_str(), L"at");
    if (!file)
        return false;
    fwrite(line.data(), 1, line.size(), file);
    fclose(file);
    return true;
}

void writeDriverLog(const std::wstring& path, const std::wstring& name, const wchar_t* failureFormat,
                    const wchar_t* format, va_list args)
{
    wchar_t message[1024];
    __mingw_vsnwprintf(message, 1024, format, args);
    // Guarantees a terminator when the text fills the buffer: at most 1023 units are kept.
    message[1023] = 0;
    if (!appendDriverLog(path, name, message))
        dprintf(failureFormat, path.c_str());
}
#endif

} // namespace zel
