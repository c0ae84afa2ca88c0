#include "zel/testkit/debug_capture.h"

#include <cstring>

#include "zel/testkit/wait_until.h"

namespace zel::testkit {

DebugCapture::DebugCapture(std::function<unsigned long long(const std::string&)> hook) : hook_(std::move(hook))
{
    buffer_ = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4096, L"DBWIN_BUFFER");
    bufferReady_ = CreateEventW(nullptr, FALSE, FALSE, L"DBWIN_BUFFER_READY");
    dataReady_ = CreateEventW(nullptr, FALSE, FALSE, L"DBWIN_DATA_READY");
    stop_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (buffer_)
        view_ = MapViewOfFile(buffer_, FILE_MAP_READ, 0, 0, 4096);
    ok_ = view_ && bufferReady_ && dataReady_ && stop_;
    if (ok_)
        thread_ = std::thread([this] { run(); });
}

DebugCapture::~DebugCapture()
{
    if (stop_)
        SetEvent(stop_);
    if (thread_.joinable())
        thread_.join();
    if (view_)
        UnmapViewOfFile(view_);
    for (HANDLE h : {buffer_, bufferReady_, dataReady_, stop_})
        if (h)
            CloseHandle(h);
}

void DebugCapture::run()
{
    HANDLE waits[2] = {dataReady_, stop_};
    SetEvent(bufferReady_);
    DWORD unansweredSince = 0;
    for (;;) {
        DWORD wait = WaitForMultipleObjects(2, waits, FALSE, 250);
        if (wait == WAIT_TIMEOUT) {
            if (bufferLost(unansweredSince))
                SetEvent(bufferReady_);
            continue;
        }
        if (wait != WAIT_OBJECT_0)
            return;
        unansweredSince = 0;
        const auto* raw = static_cast<const char*>(view_);
        DebugLine line;
        memcpy(&line.processId, raw, sizeof(DWORD));
        line.text.assign(raw + sizeof(DWORD), strnlen(raw + sizeof(DWORD), 4096 - sizeof(DWORD)));
        line.observed = hook_ ? hook_(line.text) : 0;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            lines_.push_back(std::move(line));
        }
        SetEvent(bufferReady_);
    }
}

// A writer killed after it took the buffer but before it handed its line
// over (tests kill servers) leaves the buffer taken for good: every later
// line of every process would wait ten seconds for it and be lost. A live
// writer hands its line over within moments of taking the buffer, so one
// taken and unanswered for a second is given out again.
bool DebugCapture::bufferLost(DWORD& unansweredSince)
{
    if (WaitForSingleObject(bufferReady_, 0) == WAIT_OBJECT_0) {
        SetEvent(bufferReady_);   // still on offer: no writer took it
        unansweredSince = 0;
        return false;
    }
    DWORD now = GetTickCount() | 1;
    if (!unansweredSince)
        unansweredSince = now;
    if (now - unansweredSince < 1000)
        return false;
    unansweredSince = 0;
    return true;
}

std::vector<DebugLine> DebugCapture::lines() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return lines_;
}

size_t DebugCapture::count() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return lines_.size();
}

long DebugCapture::indexOf(const std::string& needle, size_t from) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    for (size_t i = from; i < lines_.size(); ++i)
        if (lines_[i].text.find(needle) != std::string::npos)
            return long(i);
    return -1;
}

size_t DebugCapture::countContaining(const std::string& needle) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    size_t n = 0;
    for (const DebugLine& l : lines_)
        n += l.text.find(needle) != std::string::npos;
    return n;
}

bool DebugCapture::waitFor(const std::string& needle, DWORD timeoutMs, size_t from) const
{
    return waitUntil([&] { return indexOf(needle, from) >= 0; }, timeoutMs, 10);
}

} // namespace zel::testkit
