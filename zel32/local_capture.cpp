/*
 * Serves a synthesiser unit from its own driver DLL, loaded into this process, after asking the
 * server which DLL that is. The open picks a record in g_drivers by DLL path and notes it for the
 * unit in g_captureSlot; the other unit calls find the driver again through that slot, and return
 * RESULT_NOT_SPEECH_UNIT for a unit that has none. A load counts a reference for the calling
 * context. A close gives one back but leaves the DLL loaded, and endContext unloads the drivers
 * whose count has come to zero.
 */
#include "local_capture.h"

#include <windows.h>

#include <cstring>
#include <cwchar>
#include <utility>
#include <vector>

#include "caller_memory.h"
#include "library.h"
#include "server_start.h"
#include "unit_request.h"
#include "zel/codes.h"
#include "zel/common/debug_output.h"
#include "zel/common/driver_module.h"
#include "zel/driver_records.h"
#include "zel/entry_points.h"
#include "zel/zel32.h"

namespace zel::client::capture {
namespace {

constexpr size_t PATH_UNITS = 260;
// DriverDescription.kind of a synthesiser unit, of a driver that is also braille or not.
constexpr int32_t SYNTH_UNIT = 1, SYNTH_AND_BRAILLE_UNIT = 3;
// Bits, not numbers in a row: a DLL with both complete entry sets has kind 3, and each set is
// initialised and closed down on its own bit.
enum : uint32_t { KIND_SPEECH = 1, KIND_BRAILLE = 2 };

// One driver DLL loaded for capture. Its path stays after it is unloaded, so
// the next capture open of the same driver finds the record again.
class LocalDriver {
public:
    // Set from the entry points found in the DLL, not from the server's description, so the two
    // can differ.
    uint32_t kind = 0;
    // True only between a load that found a complete entry set and the next unload; the close-down
    // calls depend on it.
    bool loaded = false;
    wchar_t dllPath[PATH_UNITS] = {};
    // Handed to both initialise calls. It is narrow text, unlike the path.
    char initArgument[PATH_UNITS] = {};

    // A record is taken once it has a path, even when its driver is not loaded; unload() leaves
    // the path alone.
    bool used() const { return dllPath[0] != 0; }
    // Sums over the contexts: one holding 2 references and another holding 1 give 3, and the
    // driver may go only at 0.
    int32_t refCount() const
    {
        int32_t n = 0;
        for (const auto& r : refs_)
            n += r.second;
        return n;
    }

    // Casts without any check, so F must match the entry's real signature. Callers test speech()
    // first, or test the pointer for null when the entry may be absent from an otherwise usable
    // DLL.
    template <class F> F entry(EntryPoint e) const { return reinterpret_cast<F>(module_.entries()[size_t(e)]); }
    bool speech() const { return loaded && (kind & KIND_SPEECH); }

    // Loads and initialises the driver once; every call counts one reference of `owner`.
    bool load(const ClientContext* owner)
    {
        // An initialised driver must not be initialised again for a second client or unit, so a
        // later open only adds to the count.
        if (loaded) {
            addRef(owner);
            return true;
        }
        // `loaded` is still false here, so this unload frees the module without calling close-down
        // on a driver that was never initialised.
        if (!resolveEntryPoints()) {
            unload();
            return false;
        }
        loaded = true;
        if (kind & KIND_SPEECH) {
            dprintfA("  SyndInitialise(%s)\n", initArgument);
            entry<SyndInitialiseFn>(EntryPoint::SyndInitialise)(initArgument, 0);
        }
        if (kind & KIND_BRAILLE) {
            dprintfA("  BrldInitialise(%s)\n", initArgument);
            entry<BrldInitialiseFn>(EntryPoint::BrldInitialise)(initArgument, 0);
        }
        // Counted last, so a failed load leaves no reference behind.
        addRef(owner);
        return true;
    }

    // Drops one reference of `owner`; unloads when none is left and `unloadAtZero`.
    void release(const ClientContext* owner, bool unloadAtZero)
    {
        // Entries that reach 0 stay in the list and are counted up again by addRef. An owner
        // without a reference changes nothing, and no count goes below 0.
        for (auto& r : refs_)
            if (r.first == owner && r.second > 0)
                --r.second;
        if (refCount() == 0 && unloadAtZero)
            unload();
    }

    // Drops every reference of `owner`: that context has ended.
    void releaseAll(const ClientContext* owner)
    {
        for (auto& r : refs_)
            if (r.first == owner)
                r.second = 0;
        // Also true when `owner` held nothing here: a driver that every context has closed goes
        // when the next context ends, whichever one that is.
        if (refCount() == 0)
            unload();
    }

    // Close-down comes before the module is freed because its code lies in that DLL. Afterwards
    // the entry pointers must not be used, and all references are gone, whoever held them.
    void unload()
    {
        if (loaded && (kind & KIND_SPEECH))
            entry<SyndCloseDownFn>(EntryPoint::SyndCloseDown)();
        if (loaded && (kind & KIND_BRAILLE))
            entry<BrldCloseDownFn>(EntryPoint::BrldCloseDown)();
        module_.unload();
        loaded = false;
        refs_.clear();
    }

    // The speech test comes first because a braille-only driver is loaded too, but has no complete
    // speech set to call.
    int32_t mute(int32_t driverUnit) const
    {
        if (!speech())
            return RESULT_DRIVER_UNAVAILABLE;
        return entry<SyndMuteFn>(EntryPoint::SyndMute)(driverUnit);
    }

private:
    // Loads the DLL and derives `kind` from its exports. It returns false when neither set is
    // complete, with the module possibly still loaded; load() then frees it.
    bool resolveEntryPoints()
    {
        dprintf(L"  LoadLibrary(%ls)\n", dllPath);
        kind = 0;
        if (!module_.load(dllPath)) {
            dprintf(L"  LoadLibrary Failed (%d)\n", int(module_.error()));
            return false;
        }
        // Only complete sets count, so nothing is ever called through a missing entry.
        EntryResolution resolution = resolveEntries(module_.presence());
        kind = uint32_t(resolution.typeBits) & (KIND_SPEECH | KIND_BRAILLE);
        if (kind == 0) {
            dprintf(L"  Failed - no entry points\n");
            return false;
        }
        return true;
    }

    // Keeps one entry per context: a second open by the same owner turns its count from 1 into 2
    // instead of adding a pair.
    void addRef(const ClientContext* owner)
    {
        for (auto& r : refs_)
            if (r.first == owner) {
                ++r.second;
                return;
            }
        refs_.push_back({owner, 1});
    }

    DriverModule module_;
    std::vector<std::pair<const ClientContext*, int32_t>> refs_;
};

// Shared by every context of the process. Records are found by path and their positions stay
// fixed, since g_captureSlot stores indexes into this table.
LocalDriver g_drivers[LOCAL_DRIVER_SLOTS];
// Index into g_drivers for each unit number, -1 while the unit has not been opened for capture. A
// close does not reset it.
int g_captureSlot[MAX_UNITS] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
                                -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
                                -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
                                -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
// The driver's own number for each unit, taken from the description. If unit 3 is described with
// driverUnit 1, speaking on unit 3 calls SyndSpeak with 1.
int g_captureDriverUnit[MAX_UNITS] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
                                      -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
                                      -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
                                      -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};

// The record serving a unit open for capture, or null.
LocalDriver* driverOf(int32_t unit)
{
    // Unit numbers start at 1, so element 0 of the tables is not used; the range test also
    // protects the array access below.
    if (unit < 1 || unit >= MAX_UNITS)
        return nullptr;
    int slot = g_captureSlot[unit];
    return slot >= 0 && slot < LOCAL_DRIVER_SLOTS ? &g_drivers[slot] : nullptr;
}

// Asks the server through the calling thread's request block. Code and unit must be in place
// before the send, and the answer is read from the context's data area only when the result is 0;
// other results go back unchanged.
int32_t QueryDriverDescription(int32_t unit, DriverDescription& description)
{
    ClientContext* c = g_library.connected();
    if (!c)
        return RESULT_NOT_CONNECTED;
    HWND window = unitWindow(UnitKind::Synth, unit);
    if (!window)
        return RESULT_BAD_UNIT;
    c->request->code = REQ_GET_DRIVER_DESCRIPTION;
    c->request->unit = unit;
    int32_t result = sendRequest(*c, window, WM_DRIVER_REQUEST);
    if (result != 0)
        return result;
    return guardedCopy(&description, c->data, sizeof description) ? 0 : RESULT_BAD_BUFFER;
}

// The full form of a path, or empty.
std::wstring fullPath(const wchar_t* path)
{
    wchar_t full[MAX_PATH] = {};
    DWORD n = GetFullPathNameW(path, MAX_PATH, full, nullptr);
    // GetFullPathNameW returns the needed size when the buffer is too small, so a count of
    // MAX_PATH or more means nothing usable was written. Callers take the empty string as failure.
    return n > 0 && n < MAX_PATH ? std::wstring(full, n) : std::wstring();
}

// Any process of the session can name the window whose description says
// which DLL to load: only a driver inside the installation's folder is loaded.
bool insideInstallation(const wchar_t* dllPath)
{
    InstallRecord record;
    std::wstring folder;
    if (readInstallRecord(record) == 0) {
        record.installFolder[259] = 0;
        folder = fullPath(reinterpret_cast<const wchar_t*>(record.installFolder));
    }
    // Both sides are made full paths first, so "..\" parts are resolved before the prefixes are
    // compared.
    std::wstring path = fullPath(dllPath);
    while (!folder.empty() && (folder.back() == L'\\' || folder.back() == L'/'))
        folder.pop_back();
    // The backslash test keeps out folders that merely begin alike: with C:\Zel, the path
    // C:\ZelX\a.dll matches 6 characters but has X at index 6. An unreadable install record leaves
    // the folder empty, and then nothing is accepted.
    return !folder.empty() && path.size() > folder.size() + 1 &&
           _wcsnicmp(path.c_str(), folder.c_str(), folder.size()) == 0 && path[folder.size()] == L'\\';
}

} // namespace

// The checks run from description to unit to caller's pointer before any DLL is touched. The
// client record is marked open only once the driver itself has accepted the open.
int32_t openSynthCapture(ClientContext& context, int32_t unit, int32_t* handle, int32_t value1, int32_t value2)
{
    DriverDescription d{};
    if (int32_t result = QueryDriverDescription(unit, d))
        return result;
    if (d.kind != SYNTH_UNIT && d.kind != SYNTH_AND_BRAILLE_UNIT)
        return RESULT_NOT_SPEECH_UNIT;
    if (!(d.capabilities & CAP_SYNTH_CAPTURE))
        return RESULT_NOT_SUPPORTED;
    // Asked again because the query was a round trip, during which the server or the unit's window
    // may have gone.
    if (!g_library.connected() || !unitWindow(UnitKind::Synth, unit))
        return checkFailure(RESULT_BAD_UNIT);
    ClientRecord& record = *context.record;
    if (record.synthOpen[unit])
        return RESULT_ALREADY_OPEN;
    // The handle is the unit number XORed with a tag, so a second XOR gives the unit back. Writing
    // it now means a bad pointer fails before a driver is loaded.
    if (!writeOut(handle, int32_t(uint32_t(unit) ^ SYNTH_HANDLE_TAG)))
        return RESULT_BAD_BUFFER;

    // The description comes from another process, so both strings are ended here before they are
    // compared or copied.
    d.dllPath[PATH_UNITS - 1] = 0;
    d.registryPath[PATH_UNITS - 1] = 0;
    const wchar_t* path = reinterpret_cast<const wchar_t*>(d.dllPath);
    // The first pass looks for this DLL, ignoring case, and the second takes the first free
    // record. With records 0 and 1 in use, the path of record 1 gives slot 1 and a new path gives
    // slot 2.
    int slot = -1;
    for (int i = 0; i < LOCAL_DRIVER_SLOTS && slot < 0; ++i)
        if (g_drivers[i].used() && _wcsnicmp(g_drivers[i].dllPath, path, PATH_UNITS) == 0)
            slot = i;
    for (int i = 0; i < LOCAL_DRIVER_SLOTS && slot < 0; ++i)
        if (!g_drivers[i].used())
            slot = i;
    if (slot < 0)
        return RESULT_CANNOT_OPEN;
    g_captureSlot[unit] = slot;
    g_captureDriverUnit[unit] = d.driverUnit;

    LocalDriver& driver = g_drivers[slot];
    dprintf(L"LocalDriver::LocalDriver(%ls) entry\n", path);
    // A loaded driver keeps the argument it was initialised with. The copies stop at 259
    // characters, so the zero in the last element survives.
    if (!driver.loaded) {
        wcsncpy(driver.dllPath, path, PATH_UNITS - 1);
        strncpy(driver.initArgument, d.registryPath, PATH_UNITS - 1);
    }
    // The folder test must precede the load, because loading a DLL already runs its code. A driver
    // that is loaded has passed it.
    if (driver.loaded || insideInstallation(driver.dllPath))
        driver.load(&context);
    else
        dprintf(L"  Not loaded: outside the installation folder\n");
    dprintf(L"LocalDriver::LocalDriver(%ls) completed\n", driver.dllPath);
    if (!driver.speech())
        return RESULT_NOT_SPEECH_UNIT;
    // A DLL that differs from its description may lack the capture entry.
    auto open = driver.entry<SyndOpenSynthCaptureFn>(EntryPoint::SyndOpenSynthCapture);
    if (!open)
        return RESULT_NOT_SUPPORTED;
    if (int32_t result = open(d.driverUnit, value1, value2))
        return result;
    // synthLocal marks the unit as served in this process, and the index state starts from zero
    // for the new open.
    record.synthOpen[unit] = 1;
    record.synthLocal[unit] = 1;
    record.indexFlags[unit] = 0;
    record.lastIndex[unit] = 0;
    return 0;
}

// Mutes before closing, so speech stops first. The driver is not unloaded at zero references,
// which lets a later open of the same DLL reuse it without initialising it again.
int32_t closeSynth(ClientContext& context, int32_t unit)
{
    LocalDriver* driver = driverOf(unit);
    if (!driver || !driver->speech())
        return RESULT_NOT_SPEECH_UNIT;
    int32_t driverUnit = g_captureDriverUnit[unit];
    driver->mute(driverUnit);
    if (driver->speech())
        driver->entry<SyndCloseSynthFn>(EntryPoint::SyndCloseSynth)(driverUnit);
    driver->release(&context, false);
    context.record->synthLocal[unit] = 0;
    context.record->synthOpen[unit] = 0;
    return 0;
}

int32_t mute(int32_t unit)
{
    LocalDriver* driver = driverOf(unit);
    if (!driver || !driver->speech())
        return RESULT_NOT_SPEECH_UNIT;
    return driver->mute(g_captureDriverUnit[unit]);
}

int32_t speak(int32_t unit, int32_t value1, int32_t value2)
{
    LocalDriver* driver = driverOf(unit);
    if (!driver || !driver->speech())
        return RESULT_NOT_SPEECH_UNIT;
    return driver->entry<SyndSpeakFn>(EntryPoint::SyndSpeak)(g_captureDriverUnit[unit], value1, value2);
}

int32_t append(int32_t unit, const wchar_t* text, uint32_t length, int32_t value, const int32_t* voice, int32_t flags)
{
    LocalDriver* driver = driverOf(unit);
    if (!driver || !driver->speech())
        return RESULT_NOT_SPEECH_UNIT;
    // One call with the caller's arguments as they came: the driver runs here.
    return driver->entry<SyndAppendFn>(EntryPoint::SyndAppend)(g_captureDriverUnit[unit],
                                                                reinterpret_cast<const WChar*>(text), int(length),
                                                                value, voice, flags);
}

int32_t index(int32_t unit, int32_t* index, int32_t* flags)
{
    LocalDriver* driver = driverOf(unit);
    if (!driver || !driver->speech())
        return RESULT_NOT_SPEECH_UNIT;
    return driver->entry<SyndIndexFn>(EntryPoint::SyndIndex)(g_captureDriverUnit[unit], index, flags);
}

void endContext(const ClientContext& context)
{
    // A driver this context closed keeps no count but stays loaded until now.
    for (LocalDriver& driver : g_drivers)
        if (driver.loaded)
            driver.releaseAll(&context);
}

// Ignores the reference counts. Records without a loaded driver skip the close-down calls.
void unloadAll()
{
    for (LocalDriver& driver : g_drivers)
        driver.unload();
}

} // namespace zel::client::capture

// Resolves the calling thread's context, so the capture code below can rely on an attached one.
ZEL_API int32_t __stdcall ZelOpenSynthCapture(int32_t unit, int32_t* handle, int32_t value1, int32_t value2)
{
    zel::client::ClientContext* c = zel::client::g_library.connected();
    if (!c)
        return zel::RESULT_NOT_CONNECTED;
    return zel::client::capture::openSynthCapture(*c, unit, handle, value1, value2);
}
