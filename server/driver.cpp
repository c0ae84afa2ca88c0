// Driver construction, settings, loading in process or in a driver host, and
// unloading.
#include "driver.h"
#include "driver_link.h"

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

// The dot is looked for only after the last slash, so a dot in a folder name does no harm.
// "C:\v1.2\abc.dll" gives "abc", "a.b.dll" gives "a.b", and a name without a dot is kept whole.
std::wstring baseNameOf(const std::wstring& path)
{
    size_t slash = path.find_last_of(L"\\/");
    std::wstring file = slash == std::wstring::npos ? path : path.substr(slash + 1);
    size_t dot = file.find_last_of(L'.');
    return dot == std::wstring::npos ? file : file.substr(0, dot);
}

// Characters missing from the ANSI code page become "?". The limit is the index of the final
// terminator, so 259 keeps at most 259 bytes, and the buffer ends in 0 even if the text did not
// fit.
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
    // The null handle and the session number -1 stand for this server and the current session. On
    // success the name is in memory owned by the library, so it is copied before being released.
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
    // Cut to 127 characters, which with the terminator fits the 128 allowed for the name in a
    // driver information answer.
    name = values.name.substr(0, 127);
    dllPath = values.dllPath;
    baseName = baseNameOf(dllPath);
    readme = values.readme;
    closeTimeMs = values.closeTimeSeconds * 1000;
    external = values.external && !noHosts;
    // The link must exist before load is called further down, and unload in the destructor uses it
    // too.
    link_ = external ? makeHostedLink(*this) : makeInProcessLink(*this);
    logon = env.logon();
    type = savedType = values.type;

    std::wstring key = std::wstring(names::SETTINGS_KEY) + L"\\";
    // Needs baseName to be set already, because a failed query writes to the driver's log under
    // that name.
    std::wstring remote = remoteClientName(*this);
    if (!remote.empty())
        key += remote + L"\\";
    // In a remote session the key gains a level for the client computer, as in
    // SETTINGS_KEY\PC1\abc instead of SETTINGS_KEY\abc, so the driver can have separate settings
    // for each such computer.
    key += baseName;
    settingsKeyPath = toAnsi(key, 259);

    // The file is laid out by setting: the section is "Type" or "Enabled" and the driver's base
    // name is the key. A missing entry falls back to the driver's description, where an enabled
    // driver starts as 2.
    type = savedType = int(GetPrivateProfileIntW(L"Type", baseName.c_str(), values.type, settingsPath.c_str()));
    enabled = savedEnabled =
        int(GetPrivateProfileIntW(L"Enabled", baseName.c_str(), values.enabled ? 2 : 0, settingsPath.c_str()));

    LoadStatistics& stats = env_.statistics();
    // An enabled value of 2 means that detection has yet to decide, so such a driver is loaded at
    // once. Other non-zero values are only counted as pending here, and noDrivers overrides them
    // all.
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
    kept_.fill(false);
    hostFailed = false;

    // Only the failure bit survives; the speech and Braille bits are worked out afresh from the
    // entry points by keepEntries.
    type &= DRIVER_TYPE_DISABLED_AFTER_FAILURES;
    EntryPresence present{};
    // The order matters: start fills in present, and the entries are resolved only if it
    // succeeded.
    bool started = link_->start(present) && keepEntries(resolveEntries(present));
    int synths = 0, brailles = 0;
    bool detected = false;
    if (started && type != 0) {
        loaded = true;
        hostFailed = false;
        if (isSpeech()) {
            dprintf(L"ZEL:  SyndInitialise(%hs)\n", settingsKeyPath.c_str());
            syndInitialise();
        }
        // The host may fail during any call, so hostFailed is tested again before the next stage,
        // and a failed host is not asked to initialise Braille or to detect.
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
            // Detection settles a 2 for good: one synthesiser and no Braille unit give 1, nothing
            // found gives 0. A forced detection can switch a driver on but never off.
            if (enabled == 2)
                enabled = synths + brailles != 0 ? 1 : 0;
            else if (forcedDetection && synths + brailles != 0)
                enabled = 1;
        }
        LoadStatistics& stats = env_.statistics();
        // Without detection both counts are still 0, so the enabled state decides below whether
        // the driver counts as loaded.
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
        // Also stops a link that did start but offered no usable entry points.
        unload();
        ++env_.statistics().driversFailed;
    }
    loading = false;
    // A host that failed after starting gives false here although loaded stays true, so the two
    // are not interchangeable.
    return loaded && !hostFailed;
}

bool Driver::keepEntries(const EntryResolution& resolution)
{
    kept_ = resolution.keep;
    // Replaces the speech and Braille bits but keeps the failure bit, so type can be non-zero even
    // when no entry point was found. The false result is what marks that case as a failure.
    type = (type & DRIVER_TYPE_DISABLED_AFTER_FAILURES) | resolution.typeBits;
    if (resolution.typeBits == 0) {
        dprintf(L"ZEL:  Failed - no entry points\n");
        writeLog(L"Not recognised as a Braille or speech driver\n");
        return false;
    }
    return true;
}

void Driver::unload()
{
    // Runs after a failed start and from the destructor as well, so stop has to cope with a link
    // that is not running.
    link_->stop();
    kept_.fill(false);
    loaded = false;
}

HWND Driver::hostWindow() const { return link_->hostWindow(); }

void Driver::onHostCallback(UINT message) { link_->onHostCallback(message); }

} // namespace zel::server
