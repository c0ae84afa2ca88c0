// The open report file and its line writers. Lines are formatted into fixed
// buffers (a failing process allocates little), converted to the ANSI code
// page and ended with CR LF.
#pragma once
#include <windows.h>

namespace zel::fallrec {

class ReportFile {
public:
    bool open(const wchar_t* path);  // appends: a second report of the day goes behind the first
    void close();
    bool isOpen() const { return file_ != INVALID_HANDLE_VALUE; }
    void moveToEnd();

    // Wide format: %ls wide text, %hs narrow text.
    void line(const wchar_t* format, ...);
    // Narrow format: %s narrow text.
    void lineA(const char* format, ...);
    void blank() { line(L""); }
    // One line exactly as given, never taken as a format.
    void text(const wchar_t* text);

    void releaseBuffers();

private:
    void writeWide(const wchar_t* text);
    void writeBytes(const char* bytes, DWORD count);

    HANDLE file_ = INVALID_HANDLE_VALUE;
    wchar_t wide_[512];
    char narrow_[2048];
    char* converted_ = nullptr;  // grows to the longest converted line plus CR LF and NUL
    size_t convertedSize_ = 0;
};

} // namespace zel::fallrec
