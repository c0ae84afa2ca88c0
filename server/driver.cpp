// Driver construction, settings, loading in process or in a driver host, and
// unloading.
#include "driver.h"

#include <shellapi.h>

#include <cstdarg>
#include <cwchar>

#include "zel/codes.h"
#include "zel/common/debug_output.h"
#include "zel/common/driver_log.h"
#include "zel/common/slot.h"
#include "zel/common/system_function.h"
#include "zel/driver_share.h"
#include "zel/names.h"

namespace zel::server {
namespace {

std::wstring folderOf(const std::wstring& path)
{
    size_t slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash);
}

std::wstring baseNameOf(const std::wstring& path)
{
    size_t slash = path.find_last_of(L"\\/");
    std::wstring file = slash == std::wstring::npos ? path : path.substr(slash + 1);
    size_t dot = file.find_last_of(L'.');
    return dot == std::wstring::npos ? file : file.substr(0, dot);
}

std::string toAnsi(const std::wstring& text, size_t limit)
{
    char buffer[260] = {};
    WideCharToMultiByte(CP_ACP, 0, text.c_str(), -1, buffer, int(sizeof buffer), "?", nullptr);
    buffer[std::min<size_t>(limit, sizeof buffer - 1)] = 0;
    return buffer;
}

// The remote client computer's name in a remote desktop session, else empty.
std::wstring remoteClientName(Driver& driver)
{
    if (!GetSystemMetrics(SM_REMOTESESSION))
        return {};
    using Query = BOOL(WINAPI*)(HANDLE, DWORD, int, LPWSTR*, DWORD*);
    using Free = void(WINAPI*)(void*);
    OptionalLibrary wts(L"wtsapi32.dll");
    auto query = wts.function<Query>("WTSQuerySessionInformationW");
    auto release = wts.function<Free>("WTSFreeMemory");
    wchar_t* name = nullptr;
    DWORD bytes = 0;
    constexpr int CLIENT_NAME = 10;   // WTSClientName
    if (!query || !release || !query(nullptr, DWORD(-1), CLIENT_NAME, &name, &bytes)) {
        driver.writeLog(L"WTSQuerySessionInformation failed (%d)\n", int(GetLastError()));
        return {};
    }
    std::wstring result = name ? name : L"";
    release(name);
    return result;
}

} // namespace

Driver::Driver(DriverOwner& env, List** head, const DriverDescriptionValues& values, bool noHosts,
               bool noDrivers, const std::wstring& settingsPath)
    : List(head), env_(env)
{
    dprintf(L"ZEL: driver::driver(%ls) entry\n", values.name.c_str());
    name = values.name.substr(0, 127);
    dllPath = values.dllPath;
    baseName = baseNameOf(dllPath);
    readme = values.readme;
    closeTimeMs = values.closeTimeSeconds * 1000;
    external = values.external && !noHosts;
    logon = env.logon();
    type = savedType = values.type;

    std::wstring key = std::wstring(names::SETTINGS_KEY) + L"\\";
    std::wstring remote = remoteClientName(*this);
    if (!remote.empty())
        key += remote + L"\\";
    key += baseName;
    settingsKeyPath = toAnsi(key, 259);

    type = savedType = int(GetPrivateProfileIntW(L"Type", baseName.c_str(), values.type, settingsPath.c_str()));
    enabled = savedEnabled =
        int(GetPrivateProfileIntW(L"Enabled", baseName.c_str(), values.enabled ? 2 : 0, settingsPath.c_str()));

    LoadStatistics& stats = env_.statistics();
    if (enabled == 0 || noDrivers)
        ++stats.driversNotLoaded;
    else if (enabled == 2)
        load(false);
    else
        ++stats.driversPending;
    dprintf(L"ZEL: driver::driver(%ls) completed\n", name.c_str());
}

Driver::~Driver() { unload(); }

void Driver::writeLog(const wchar_t* format, ...)
{
    va_list args;
    va_start(args, format);
    writeDriverLog(env_.driverLogPath(), baseName, L"ZEL: Failed to open driver log '%ls'\n", format, args);
    va_end(args);
}

bool Driver::load(bool forcedDetection)
{
    loaded = false;
    loading = true;
    entries_.fill(nullptr);
    hostFailed = false;

    bool started = external ? startProcess() : loadDirect();
    int synths = 0, brailles = 0;
    bool detected = false;
    if (started && type != 0) {
        loaded = true;
        hostFailed = false;
        if (isSpeech()) {
            dprintf(L"ZEL:  SyndInitialise(%hs)\n", settingsKeyPath.c_str());
            syndInitialise();
        }
        if (isBraille() && !hostFailed) {
            dprintf(L"ZEL:  BrldInitialise(%hs)\n", settingsKeyPath.c_str());
            brldInitialise();
        }
        setNotify();

        if ((forcedDetection || enabled == 2) && !hostFailed) {
            detected = true;
            if (isSpeech()) {
                dprintf(L"ZEL:    SyndControl(%ls, DETECT)\n", baseName.c_str());
                syndControl(DRIVER_CONTROL_DETECT);
                synths = syndControl(DRIVER_CONTROL_NUM_SYNTH);
            }
            if (isBraille()) {
                dprintf(L"ZEL:    BrldControl(%ls, DETECT)\n", baseName.c_str());
                brldControl(DRIVER_CONTROL_DETECT);
                brailles = brldControl(DRIVER_CONTROL_NUM_BRAILLE);
            }
            // Counts from a driver are never negative units.
            synths = std::max(synths, 0);
            brailles = std::max(brailles, 0);
            if (enabled == 2)
                enabled = synths + brailles != 0 ? 1 : 0;
            else if (forcedDetection && synths + brailles != 0)
                enabled = 1;
        }
        LoadStatistics& stats = env_.statistics();
        if (synths + brailles != 0) {
            stats.synthUnitTotal += uint32_t(synths);
            stats.brailleUnitTotal += uint32_t(brailles);
            ++stats.driversLoaded;
        } else if (detected || hostFailed) {
            ++stats.driversWithoutUnits;
        } else if (enabled != 0) {
            ++stats.driversLoaded;
        } else {
            ++stats.driversWithoutUnits;
        }
    }
    if (!started || type == 0) {
        unload();
        ++env_.statistics().driversFailed;
    }
    loading = false;
    return loaded && !hostFailed;
}

bool Driver::setEntries(const EntryResolution& resolution, const std::array<void*, ENTRY_POINT_COUNT>& found)
{
    for (size_t i = 0; i < ENTRY_POINT_COUNT; ++i)
        entries_[i] = resolution.keep[i] ? found[i] : nullptr;
    type = (type & DRIVER_TYPE_DISABLED_AFTER_FAILURES) | resolution.typeBits;
    if (resolution.typeBits == 0) {
        dprintf(L"ZEL:  Failed - no entry points\n");
        writeLog(L"Not recognised as a Braille or speech driver\n");
        return false;
    }
    return true;
}

bool Driver::loadDirect()
{
    dprintf(L"ZEL:  LoadLibrary(%ls)\n", dllPath.c_str());
    type &= DRIVER_TYPE_DISABLED_AFTER_FAILURES;
    if (!module_.load(dllPath)) {
        int error = int(module_.error());
        dprintf(L"ZEL:  LoadLibrary Failed (%d)\n", error);
        writeLog(L"Direct load failed (%d)\n", error);
        return false;
    }
    return setEntries(resolveEntries(module_.presence()), module_.entries());
}

HWND Driver::hostWindow() const
{
    auto* b = block();
    return b ? fromSlot<HWND>(b->hostWindow) : nullptr;
}

DriverShare* Driver::block() const { return share_.as<DriverShare>(); }

bool Driver::stopOldHost(HWND oldHost)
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

bool Driver::startProcess()
{
    dprintf(L"ZEL:  StartProcess(%ls)\n", dllPath.c_str());
    type &= DRIVER_TYPE_DISABLED_AFTER_FAILURES;

    wchar_t objectName[300];
    swprintf(objectName, 300, logon ? names::DRIVER_SHARE_LOGON_FORMAT : names::DRIVER_SHARE_FORMAT, baseName.c_str());
    if (!share_.create(objectName, DRIVER_SHARE_SIZE)) {
        dprintf(share_.mapping ? L"ZEL:  Failed to map driver shared memory (%d)\n"
                               : L"ZEL:  Failed to create driver shared memory (%d)\n", int(share_.error));
        return false;
    }
    if (share_.existed && !stopOldHost(hostWindow()))
        return false;
    ZeroMemory(block(), DRIVER_SHARE_SIZE);
    swprintf(objectName, 300, logon ? names::DRIVER_SEMAPHORE_LOGON_FORMAT : names::DRIVER_SEMAPHORE_FORMAT,
             baseName.c_str());
    hostSemaphore_.reset(CreateSemaphoreW(nullptr, 1, 1, objectName));

    callbackWindow_ = CreateWindowExW(0, names::DRIVER_CLASS, L"", 0, 0, 0, 100, 100, nullptr, nullptr,
                                      GetModuleHandleW(nullptr), nullptr);
    if (!callbackWindow_) {
        dprintf(L"ZEL:  Failed to create callback window (%d)\n", int(GetLastError()));
        return false;
    }
    SetWindowLongPtrW(callbackWindow_, GWLP_USERDATA, LONG_PTR(this));
    block()->callbackWindow = toSlot(callbackWindow_);

    std::wstring folder = folderOf(dllPath);
    std::wstring program = folder + L"\\ZEL." + baseName + L".exe";
    if (GetFileAttributesW(program.c_str()) == INVALID_FILE_ATTRIBUTES)
        program = env_.programFolder() + L"\\ZEL.Driver.exe";
    std::wstring parameters = L"\"" + baseName + L"\" \"" + dllPath + L"\"";
    if (logon)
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
        writeLog(L"Process failed to start (%d)\n", error);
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
        writeLog(L"Process failed to initialise after %dms\n", WAIT_MS);
        return false;
    }

    ZeroMemory(block()->data, REQUEST_CODE_COUNT);
    DWORD_PTR version = 0;
    // Bounded: a host that hangs at start must not hang the server.
    if (!SendMessageTimeoutW(hostWindow(), WM_QUERY_VERSION, 0, 0, SMTO_BLOCK, 10000, &version))
        version = 0;
    if (int(version) != BUILD_NUMBER) {
        dprintf(L"ZEL:  Driver process version is %d should be %d\n", int(version), BUILD_NUMBER);
        writeLog(L"process version is %d should be %d\n", int(version), BUILD_NUMBER);
        return false;
    }
    const auto& capabilities = *reinterpret_cast<const CapabilityTable*>(block()->data);
    std::array<void*, ENTRY_POINT_COUNT> found{};
    EntryPresence present{};
    for (size_t i = 0; i < ENTRY_POINT_COUNT; ++i) {
        present[i] = capabilities.has[ENTRY_POINTS[i].requestCode] != 0;
        // Hosted entries are markers: calls go through the block.
        found[i] = present[i] ? reinterpret_cast<void*>(uintptr_t(1)) : nullptr;
    }
    return setEntries(resolveEntries(present), found);
}

void Driver::unload()
{
    if (module_.loaded()) {
        module_.unload();
    } else {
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
    entries_.fill(nullptr);
    loaded = false;
}

} // namespace zel::server
