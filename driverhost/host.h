// The driver host: runs one driver DLL outside the server and executes the
// server's commands against it through the shared block.
#pragma once
#include <windows.h>

#include <array>
#include <deque>
#include <string>
#include <vector>

#include "zel/common/driver_module.h"
#include "zel/common/entry_table.h"
#include "zel/common/scoped_handle.h"
#include "zel/driver_share.h"
#include "zel/entry_points.h"

namespace zel::host {

class Host {
public:
    // Start-up steps, each only after the previous one succeeded.
    bool parseCommandLine(const wchar_t* commandLine);
    bool createDriverShare();
    bool loadDriverEntryPoints();
    bool createCallbackWindow(HINSTANCE instance);
    void release(HINSTANCE instance);

    void log(const wchar_t* format, ...);
    const std::wstring& driverName() const { return driverName_; }
    void setDriverName(const std::wstring& name) { driverName_ = name; }

    LRESULT windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

    // Callbacks from the driver.
    void onKey(void* user, void* keyData, int third);
    int onNotify(void* context, int code, int value);

    template <class F> F entry(EntryPoint e) const { return reinterpret_cast<F>(module_.entries()[size_t(e)]); }
    bool has(EntryPoint e) const { return module_.entries()[size_t(e)] != nullptr; }
    DriverShare& block() const { return *share_.as<DriverShare>(); }
    void rememberOpenedUnit(uint32_t context, int unit);
    void rememberStrip(int unit, int strip, const StripInfo& info);
    uint32_t savedKeyCallback = 0;   // the server's key callback from REQ_OPEN_BRAILLE

private:
    int execute();
    int executeConfigure(EntryPoint control);
    void flushHeldCallbacks();
    uint32_t keyRecordSize(uint32_t context, int strip) const;

    struct Held {
        UINT message;
        uint32_t function, context, value, data;
        uint16_t hasBuffer;
        std::vector<uint8_t> bytes;
    };

    std::wstring driverName_;
    std::wstring dllPath_;
    bool logon_ = false;
    std::wstring logPath_;
    SharedMapping share_;
    ScopedKernelHandle semaphore_;
    DriverModule module_;
    CapabilityTable capabilities_{};
    HWND window_ = nullptr;
    bool classRegistered_ = false;

    // While a command runs the server is blocked in its send to us: callbacks
    // wait here until the command has been answered, in order.
    bool executing_ = false;
    bool flushing_ = false;
    std::deque<Held> held_;

    // Key record sizes per unit and strip, learnt from the strip queries the
    // server makes before it opens a unit; and which unit each key callback
    // context belongs to.
    struct StripSize {
        int unit, strip;
        uint32_t bytes;
    };
    std::vector<StripSize> stripSizes_;
    struct OpenedUnit {
        uint32_t context;
        int unit;
    };
    std::vector<OpenedUnit> opened_;
};

extern Host g_host;

} // namespace zel::host
