// The maker's library as the device code sees it, in memory: displays by
// port name, every call recorded, and the hidden windows' targets, so a test
// delivers key messages the way the library would.
#pragma once
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "focus_driver.h"

namespace zel::focus::test {

// Answers the device code's library calls from a map of displays by port name. Open turns a port
// into a handle, and later lookups go from the handle to the port and then to the display, so a
// changed map entry also affects sessions already open. Named calls go to one log and written
// cells to another, for a test to compare.
struct FakeDisplay {
    std::string name = "focus";
    int32_t cells = 40;
    std::string version = "3.2";
    bool refuseOpen = false;
};

class FakeFocusLibrary final : public FocusLibrary {
public:
    bool Load() override
    {
        // Failed attempts count too, so a test can tell a retry from a load that was skipped.
        ++loads;
        loaded = loadable;
        return loaded;
    }
    void Unload() override
    {
        ++unloads;
        loaded = false;
    }
    SdkWindow CreateSdkWindow(CFocusSDK& t) override
    {
        windows.push_back(&t);
        ++liveWindows;
        return &t;
    }
    // Only the count drops. The target stays in the windows list, so post needs a newest target
    // that still exists.
    void DestroySdkWindow(SdkWindow) override { --liveWindows; }
    int32_t Open(const std::string& port, SdkWindow) override
    {
        calls.push_back("open " + port);
        auto it = displays.find(port);
        // An unknown port and a refusing display look the same to the caller.
        if (it == displays.end() || it->second.refuseOpen)
            return -1;
        handles[nextHandle] = port;
        return nextHandle++;
    }
    bool Close(int32_t h) override
    {
        calls.push_back("close");
        // False for a handle that is not open, though the call has been logged by then.
        return handles.erase(h) == 1;
    }
    bool Write(int32_t h, const uint8_t* cells, uint32_t count) override
    {
        // Recorded before success is decided, so a failed write still leaves its frame to count.
        frames.emplace_back(cells, cells + count);
        return writesSucceed && handles.count(h);
    }
    int32_t CellCount(int32_t h) override { return display(h) ? display(h)->cells : 0; }
    std::optional<std::string> DisplayName(int32_t h) override
    {
        calls.push_back("name");
        return display(h) ? std::optional(display(h)->name) : std::nullopt;
    }
    std::optional<std::string> FirmwareVersion(int32_t h) override
    {
        calls.push_back("version");
        return display(h) ? std::optional(display(h)->version) : std::nullopt;
    }
    bool SetFirmness(int32_t, uint32_t f) override
    {
        calls.push_back("firmness " + std::to_string(f));
        return true;
    }
    bool Configure(int32_t) override
    {
        calls.push_back("configure");
        return true;
    }

    // A message from the library to the newest window.
    void post(uint32_t kind, uint32_t data) { windows.back()->OnSdkMessage(kind, data); }

    bool loadable = true;
    bool loaded = false;
    bool writesSucceed = true;
    int loads = 0, unloads = 0, liveWindows = 0;
    std::map<std::string, FakeDisplay> displays;
    std::vector<std::string> calls;
    std::vector<std::vector<uint8_t>> frames;
    std::vector<CFocusSDK*> windows;

private:
    const FakeDisplay* display(int32_t h) const
    {
        // Null when the handle is closed or its port has left the map; callers turn that into 0 or
        // no value.
        auto it = handles.find(h);
        if (it == handles.end())
            return nullptr;
        auto d = displays.find(it->second);
        return d == displays.end() ? nullptr : &d->second;
    }
    std::map<int32_t, std::string> handles;
    int32_t nextHandle = 7;
};

} // namespace zel::focus::test
