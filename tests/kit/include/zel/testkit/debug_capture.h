// Captures the debug output of every process of this Wine prefix (the DBWIN
// protocol), so tests can check the lines that programs write. One listener
// per wineserver: create it before starting the programs under test.
#pragma once
#include <windows.h>

#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace zel::testkit {

struct DebugLine {
    DWORD processId;
    std::string text;
    unsigned long long observed;   // what the hook returned when the line arrived
};

class DebugCapture {
public:
    // The hook runs for each line while the writer is still held back (before
    // the buffer is handed back), so it can sample state at that moment.
    explicit DebugCapture(std::function<unsigned long long(const std::string&)> hook = {});
    ~DebugCapture();

    bool ok() const { return ok_; }
    std::vector<DebugLine> lines() const;
    // Waits until a line containing `needle` arrived (counting from `from`).
    bool waitFor(const std::string& needle, DWORD timeoutMs, size_t from = 0) const;
    size_t count() const;
    // Number of lines that contain needle.
    size_t countContaining(const std::string& needle) const;
    // Index of the first line containing needle, or -1.
    long indexOf(const std::string& needle, size_t from = 0) const;

private:
    void run();
    bool bufferLost(DWORD& unansweredSince);

    HANDLE buffer_ = nullptr, bufferReady_ = nullptr, dataReady_ = nullptr, stop_ = nullptr;
    void* view_ = nullptr;
    bool ok_ = false;
    std::function<unsigned long long(const std::string&)> hook_;
    mutable std::mutex mutex_;
    std::vector<DebugLine> lines_;
    std::thread thread_;
};

} // namespace zel::testkit
