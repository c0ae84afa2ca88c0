// A driver in a driver host of its own: the shared block and semaphore, the
// host process, commands carried through the block with hang and crash
// recovery, and the host's notifications and key events.
#include "driver.h"

#include <shellapi.h>

#include <cstring>
#include <cwchar>
#include <vector>

#include "driver_link.h"
#include "zel/codes.h"
#include "zel/common/debug_output.h"
#include "zel/common/scoped_handle.h"
#include "zel/common/slot.h"
#include "zel/driver_share.h"
#include "zel/names.h"

namespace zel::server {
namespace {

std::wstring folderOf(const std::wstring& path)
{
    size_t slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash);
}

class HostedLink final : public DriverLink, private HostCommandPort {
public:
    explicit HostedLink(Driver& driver) : driver_(driver), policy_(driver.owner().recoveryLimits()) {}
    ~HostedLink() override { stop(); }

    bool start(EntryPresence& present) override;
    void stop() override;
    int run(const Invocation& command) override { return command.hosted(*this); }
    HWND hostWindow() const override
    {
        auto* b = block();
        return b ? fromSlot<HWND>(b->hostWindow) : nullptr;
    }
    void onHostCallback(UINT message) override;

private:
    DriverShare* block() const { return share_.as<DriverShare>(); }
    bool stopOldHost(HWND oldHost);
    DriverShare& begin(int code) override;
    int send(int failedResult) override;
    const DriverShare* answered() const override { return driver_.hostFailed ? nullptr : block(); }
    void recoverFromHostFailure(bool hang);

    Driver& driver_;
    RecoveryPolicy policy_;
    SharedMapping share_;
    ScopedKernelHandle hostSemaphore_;
    ScopedKernelHandle hostProcess_;
    HWND callbackWindow_ = nullptr;
};

bool HostedLink::stopOldHost(HWND oldHost)
{
    dprintf(L"ZEL:  Existing process running - sending quit\n");
    // A block whose host is gone is simply reused.
    if (!oldHost || !IsWindow(oldHost))
        return true;
    DWORD_PTR answer = 0;
    // A host already on its way out (told to quit at start-up) may be gone by
    // the time it is asked: only a host that is there and hung fails the load.
    if (!SendMessageTimeoutW(oldHost, WM_QUIT_REQUEST, 0, 0, SMTO_BLOCK | SMTO_ABORTIFHUNG, 5000, &answer) &&
        IsWindow(oldHost))
        return false;
    // Let the old host finish before the block is reused, so it cannot clear the new host's window.
    for (int i = 0; i < 100 && IsWindow(oldHost); ++i)
        Sleep(50);
    return true;
}

bool HostedLink::start(EntryPresence& present)
{
    Driver& d = driver_;
    dprintf(L"ZEL:  StartProcess(%ls)\n", d.dllPath.c_str());

    wchar_t objectName[300];
    swprintf(objectName, 300, d.logon ? names::DRIVER_SHARE_LOGON_FORMAT : names::DRIVER_SHARE_FORMAT,
             d.baseName.c_str());
    if (!share_.create(objectName, DRIVER_SHARE_SIZE)) {
        dprintf(share_.mapping ? L"ZEL:  Failed to map driver shared memory (%d)\n"
                               : L"ZEL:  Failed to create driver shared memory (%d)\n", int(share_.error));
        return false;
    }
    if (share_.existed && !stopOldHost(hostWindow()))
        return false;
    ZeroMemory(block(), DRIVER_SHARE_SIZE);
    swprintf(objectName, 300, d.logon ? names::DRIVER_SEMAPHORE_LOGON_FORMAT : names::DRIVER_SEMAPHORE_FORMAT,
             d.baseName.c_str());
    hostSemaphore_.reset(CreateSemaphoreW(nullptr, 1, 1, objectName));

    callbackWindow_ = CreateWindowExW(0, names::DRIVER_CLASS, L"", 0, 0, 0, 100, 100, nullptr, nullptr,
                                      GetModuleHandleW(nullptr), nullptr);
    if (!callbackWindow_) {
        dprintf(L"ZEL:  Failed to create callback window (%d)\n", int(GetLastError()));
        return false;
    }
    SetWindowLongPtrW(callbackWindow_, GWLP_USERDATA, LONG_PTR(&d));
    block()->callbackWindow = toSlot(callbackWindow_);

    std::wstring folder = folderOf(d.dllPath);
    std::wstring program = folder + L"\\ZEL." + d.baseName + L".exe";
    if (GetFileAttributesW(program.c_str()) == INVALID_FILE_ATTRIBUTES)
        program = d.owner().programFolder() + L"\\ZEL.Driver.exe";
    std::wstring parameters = L"\"" + d.baseName + L"\" \"" + d.dllPath + L"\"";
    if (d.logon)
        parameters += L" -logon";
    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof info;
    // No error box: a missing host program must never block the server.
    info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_FLAG_NO_UI;
    info.lpFile = program.c_str();
    info.lpParameters = parameters.c_str();
    info.lpDirectory = folder.c_str();
    info.nShow = SW_SHOW;
    if (!ShellExecuteExW(&info) || reinterpret_cast<INT_PTR>(info.hInstApp) <= 32 || !info.hProcess) {
        int error = int(GetLastError());
        if (info.hProcess)
            CloseHandle(info.hProcess);
        dprintf(L"ZEL:  Failed to start driver process (%d)\n", error);
        d.writeLog(L"Process failed to start (%d)\n", error);
        return false;
    }
    hostProcess_.reset(info.hProcess);

    constexpr int WAIT_MS = 30000;
    for (int waited = 0; !hostWindow() && waited < WAIT_MS; waited += 10) {
        MSG msg;
        if (PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_NOREMOVE))
            break;
        // A host that ended cannot publish its window any more.
        if (WaitForSingleObject(hostProcess_.get(), 10) == WAIT_OBJECT_0)
            break;
    }
    if (!hostWindow()) {
        dprintf(L"ZEL:  Failed to obtain driver window\n");
        d.writeLog(L"Process failed to initialise after %dms\n", WAIT_MS);
        return false;
    }

    ZeroMemory(block()->data, REQUEST_CODE_COUNT);
    DWORD_PTR version = 0;
    // Bounded: a host that hangs at start must not hang the server.
    if (!SendMessageTimeoutW(hostWindow(), WM_QUERY_VERSION, 0, 0, SMTO_BLOCK, 10000, &version))
        version = 0;
    if (int(version) != BUILD_NUMBER) {
        dprintf(L"ZEL:  Driver process version is %d should be %d\n", int(version), BUILD_NUMBER);
        d.writeLog(L"process version is %d should be %d\n", int(version), BUILD_NUMBER);
        return false;
    }
    const auto& capabilities = *reinterpret_cast<const CapabilityTable*>(block()->data);
    for (size_t i = 0; i < ENTRY_POINT_COUNT; ++i)
        present[i] = capabilities.has[ENTRY_POINTS[i].requestCode] != 0;
    return true;
}

void HostedLink::stop()
{
    hostSemaphore_.reset();
    if (block()) {
        if (HWND host = hostWindow())
            PostMessageW(host, WM_QUIT_REQUEST, 0, 0);
        block()->hostWindow = {};
    }
    if (callbackWindow_) {
        SetWindowLongPtrW(callbackWindow_, GWLP_USERDATA, 0);
        DestroyWindow(callbackWindow_);
        callbackWindow_ = nullptr;
    }
    share_.close();
    if (hostProcess_) {
        DWORD code = STILL_ACTIVE;
        for (int i = 0; i < 100; ++i) {
            if (GetExitCodeProcess(hostProcess_.get(), &code) && code != STILL_ACTIVE)
                break;
            Sleep(50);
        }
        if (code == STILL_ACTIVE) {
            TerminateProcess(hostProcess_.get(), 100);
            // Wait until it is really gone, so nothing of it outlives the unload.
            WaitForSingleObject(hostProcess_.get(), 5000);
        }
        hostProcess_.reset();
    }
}

DriverShare& HostedLink::begin(int code)
{
    // The host releases the semaphore after each command; a host that died
    // holding it must not stop us, so the wait is short and we go on regardless.
    if (hostSemaphore_)
        WaitForSingleObject(hostSemaphore_.get(), policy_.limits().blockWaitMs);
    RequestHeader& r = block()->request;
    memset(&r, 0, sizeof r);
    r.code = code;
    return *block();
}

int HostedLink::send(int failedResult)
{
    driver_.hostFailed = false;
    HWND host = hostWindow();
    DWORD_PTR answer = 0;
    // A window that is gone fails the send at once; whether it was a hang or
    // a crash is asked only after a failure, off the path of every command.
    if (host && SendMessageTimeoutW(host, WM_DRIVER_REQUEST, 0, 0, SMTO_BLOCK, policy_.limits().commandTimeoutMs, &answer))
        return block()->request.result;

    bool hang = host && IsWindow(host);
    driver_.hostFailed = true;
    if (hostSemaphore_)
        ReleaseSemaphore(hostSemaphore_.get(), 1, nullptr);
    recoverFromHostFailure(hang);
    return failedResult;
}

void HostedLink::recoverFromHostFailure(bool hang)
{
    Driver& d = driver_;
    HostFailureAction action = policy_.afterFailure(d.failureCount, d.loading);
    if (action == HostFailureAction::None)
        return;
    d.writeLog(hang ? L"Hang %d\n" : L"Crash %d\n", d.failureCount + 1);
    dprintf(hang ? L"ZEL: Driver %ls hang %d\n" : L"ZEL: Driver %ls crash %d\n", d.baseName.c_str(),
            d.failureCount + 1);
    std::vector<uint8_t> saved(DRIVER_SHARE_SAVED_BYTES);
    memcpy(saved.data(), block(), DRIVER_SHARE_SAVED_BYTES);
    d.unload();
    ++d.failureCount;
    if (action != HostFailureAction::Restart) {
        d.writeLog(L"Disabled after %d attempts\n", policy_.disablingFailure());
        // A failed load is only that: the driver stays unloaded until it is loaded again.
        if (action == HostFailureAction::FailLoad)
            return;
    } else {
        bool wasHostFailed = d.hostFailed;
        if (d.load(false)) {
            d.owner().reopenUnits(d);
            // The new host window stays; everything after it comes back.
            memcpy(reinterpret_cast<uint8_t*>(block()) + 4, saved.data() + 4, DRIVER_SHARE_SAVED_BYTES - 4);
            d.hostFailed = wasHostFailed;
            return;
        }
        d.hostFailed = wasHostFailed;
    }
    PostMessageW(d.owner().serverWindow(), WM_HARDWARE_CHANGE, HARDWARE_CHANGE_DRIVER_DISABLED, LPARAM(&d));
}

void HostedLink::onHostCallback(UINT message)
{
    DriverShare* b = block();
    if (!b)
        return;
    DriverOwner& owner = driver_.owner();
    if (message == WM_DRIVER_NOTIFY) {
        uint32_t code = b->callbackValue.low;
        if (code >= HARDWARE_CHANGE_RESTART_DETECT && code <= HARDWARE_CHANGE_DRIVER_DISABLED)
            PostMessageW(owner.serverWindow(), WM_HARDWARE_CHANGE, WPARAM(code), LPARAM(&driver_));
        return;
    }
    // Only our own callback, for one of our own units, is ever called.
    KeyCallback callback = owner.keyCallback();
    uintptr_t context = b->callbackContext.low;
    if (!callback || fromSlot<KeyCallback>(b->callbackFunction) != callback || !owner.isUnitOf(driver_, context))
        return;
    void* keyData = b->hasCallbackBuffer ? static_cast<void*>(b->callbackBuffer) : fromSlot<void*>(b->callbackData);
    callback(reinterpret_cast<void*>(context), keyData, int(b->callbackValue.low));
}

} // namespace

std::unique_ptr<DriverLink> makeHostedLink(Driver& driver) { return std::make_unique<HostedLink>(driver); }

} // namespace zel::server
