// A stand-in for the server around a Driver under test: it owns the window
// that receives hardware-change requests, the statistics and the log, and
// collects the keys the driver reports.
#pragma once
#include <windows.h>

#include <string>
#include <vector>

#include "driver.h"
#include "zel/testkit/install.h"
#include "zel/testkit/process.h"
#include "zel/testkit/wait_until.h"

namespace zel::testkit {

class TestDriverOwner final : public server::DriverOwner {
public:
    explicit TestDriverOwner(const std::wstring& folder, bool logon = false);
    ~TestDriverOwner() override;

    HWND serverWindow() const override { return window_; }
    bool logon() const override { return logon_; }
    const std::wstring& programFolder() const override { return folder_; }
    const std::wstring& driverLogPath() const override { return logPath_; }
    LoadStatistics& statistics() override { return stats_; }
    void reopenUnits(server::Driver&) override { ++reopened; }
    KeyCallback keyCallback() const override { return &TestDriverOwner::keyReceived; }
    bool isUnitOf(const server::Driver&, uintptr_t context) const override
    {
        return context == reinterpret_cast<uintptr_t>(this);
    }
    // The server's limits unless a test shortens them before it creates a driver.
    server::RecoveryLimits recoveryLimits() const override { return limits; }

    // Pumps messages for a while (keys and host callbacks arrive as messages).
    void pump(DWORD ms) { pumpFor(ms); }

    LoadStatistics stats_{};
    int reopened = 0;
    server::RecoveryLimits limits;
    std::vector<std::pair<WPARAM, LPARAM>> hardwareChanges;
    std::vector<std::string> keys;   // "third:hex of the key record"

    static void ZEL_STDCALL keyReceived(void* user, void* keyData, int third);

private:
    static LRESULT CALLBACK proc(HWND, UINT, WPARAM, LPARAM);
    HWND window_ = nullptr;
    std::wstring folder_, logPath_;
    bool logon_;
};

// The product installed into `folder` with a copy of one fake driver in a
// subfolder; returns the driver DLL's path.
std::wstring installFakeDriver(const std::wstring& folder, const std::wstring& fake,
                               const std::wstring& subfolder = L"drivers");

server::DriverDescriptionValues fakeValues(const std::wstring& dllPath, bool external);

} // namespace zel::testkit
