/*
 * Writes report lines to a file handle that stays open between calls. line and lineA format into
 * fixed buffers and cut what does not fit; wide text then goes through writeWide, which converts
 * it in a heap buffer kept for the next line. That buffer outlives close, so releaseBuffers has to
 * be called to free it.
 */
#include "report_file.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cwchar>

namespace zel::fallrec {

bool ReportFile::open(const wchar_t* path)
{
    file_ = CreateFileW(path, GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file_ == INVALID_HANDLE_VALUE)
        return false;
    moveToEnd();
    return true;
}

void ReportFile::moveToEnd()
{
    if (isOpen())
        SetFilePointer(file_, 0, nullptr, FILE_END);
}

void ReportFile::close()
{
    if (isOpen())
        CloseHandle(file_);
    file_ = INVALID_HANDLE_VALUE;
}

void ReportFile::releaseBuffers()
{
    std::free(converted_);
    converted_ = nullptr;
    convertedSize_ = 0;
}

void ReportFile::writeBytes(const char* bytes, DWORD count)
{
    DWORD written = 0;
    WriteFile(file_, bytes, count, &written, nullptr);
}

void ReportFile::writeWide(const wchar_t* text)
{
    int needed = WideCharToMultiByte(CP_ACP, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (needed <= 0)
        needed = 1;
    // needed counts the NUL, so "abc" gives 4 and a size of 7; CR LF then take indexes 3 and 4.
    size_t size = size_t(needed) + 3;
    if (size > convertedSize_) {
        // The result is kept apart from converted_: when realloc fails, the old block is still
        // valid and owned, and just this line is dropped.
        char* grown = static_cast<char*>(std::realloc(converted_, size));
        if (!grown)
            return;
        converted_ = grown;
        convertedSize_ = size;
    }
    int n = WideCharToMultiByte(CP_ACP, 0, text, -1, converted_, needed, nullptr, nullptr);
    size_t length = n > 0 ? size_t(n - 1) : 0;
    converted_[length] = '\r';
    converted_[length + 1] = '\n';
    writeBytes(converted_, DWORD(length + 2));
}

void ReportFile::line(const wchar_t* format, ...)
{
    if (!isOpen())
        return;
    va_list args;
    va_start(args, format);
    int n = _vsnwprintf(wide_, 511, format, args);
    va_end(args);
    if (n < 0 || n > 511)
        n = 511;
    wide_[n] = L'\0';
    writeWide(wide_);
}

void ReportFile::text(const wchar_t* text)
{
    if (isOpen())
        writeWide(text);
}

void ReportFile::lineA(const char* format, ...)
{
    if (!isOpen())
        return;
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(narrow_, sizeof narrow_ - 2, format, args);
    va_end(args);
    if (n < 0)
        n = 0;
    // vsnprintf returns the uncut length: 3000 becomes 2045, and CR LF land at 2045 and 2046 of
    // 2048.
    if (size_t(n) > sizeof narrow_ - 3)
        n = int(sizeof narrow_ - 3);
    narrow_[n] = '\r';
    narrow_[n + 1] = '\n';
    writeBytes(narrow_, DWORD(n + 2));
}

} // namespace zel::fallrec
