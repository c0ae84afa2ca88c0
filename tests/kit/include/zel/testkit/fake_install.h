// Install folders for the library's end-to-end tests: the real server and
// driver host with copies of fake driver DLLs, each in a subfolder of its own
// with its description file and script, as the server finds drivers.
#pragma once
#include <windows.h>

#include <string>
#include <vector>

#include "zel/testkit/process.h"
#include "zel/testkit/server_harness.h"

namespace zel::testkit {

struct FakeDriver {
    std::wstring fake;                  // fake_speech, fake_strip, fake_classic
    std::wstring displayName;           // the description file's name=
    bool external = false;              // run in a driver host
    std::vector<std::string> script;    // key=value lines of its [Script]
    std::wstring dllPath = {};          // filled in by installFakes
};

// The product in C:\zeltest\<name> with every fake in a subfolder
// "<n>_<fake>"; fills in each driver's DLL path.
std::wstring installFakes(const std::wstring& name, std::vector<FakeDriver>& drivers);

// A fake's call log, read from a mark on, so one server can serve several checks.
class CallLog {
public:
    explicit CallLog(std::wstring dllPath = L"") : dll_(std::move(dllPath)) {}
    void mark();   // later reads start after what is there now
    std::vector<std::string> calls() const;
    // The calls of one entry point, e.g. "SyndMute".
    std::vector<std::string> callsOf(const std::string& entry) const;
    // Waits until at least `count` calls of `entry` arrived since the mark.
    bool waitFor(const std::string& entry, size_t count, DWORD timeoutMs) const;
    std::vector<std::string> events() const;

private:
    std::wstring dll_;
    size_t callMark_ = 0, eventMark_ = 0;
};

// The real server of `folder`, started with `arguments`; waits until it has
// published its window (after its units). Null when it did not come up.
HWND startServerIn(ChildProcess& server, SharedView& share, const std::wstring& folder,
                   const std::wstring& arguments = L"/s");

} // namespace zel::testkit
