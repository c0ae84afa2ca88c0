// The exported interface of pinx.dll: standard-call functions under their
// decorated names (see pinx.def), each a thin adaptor onto the library
// object. Copies into the caller's memory go through the guarded copy, so
// a bad pointer gives result 1 instead of a crash.
#include "library.h"
#include "win_host.h"

#include "zel/common/guarded_copy.h"

#include <windows.h>

#include <cstdint>
#include <string>

namespace {

using pinx::Result;

// The caller's function receives only the progress value and must use the standard calling
// convention, or the stack is left unbalanced.
typedef void(__stdcall* ProgressCallback)(int32_t permille);

// Callers build this record themselves, so the order and size of its fields are part of the
// interface.
struct TranslateStringRecord {
    uint32_t options;
    const void* input;     // char* (A) or wchar_t* (W)
    const void* result;    // written by the library
    int32_t* positionMap;
    ProgressCallback callback;
};
// Five fields of four bytes each: the check holds only where pointers have 32 bits, and it stops
// the build if the layout shifts.
static_assert(sizeof(TranslateStringRecord) == 20);

struct TranslateFileRecord {
    uint32_t options;
    const void* inputPath;
    const void* outputPath;
    ProgressCallback callback;
};
static_assert(sizeof(TranslateFileRecord) == 16);

// The principal objects, built when the library loads.
pinx::WinHost g_host;
// Must stay below g_host, which it is constructed from. Objects in one source file are built in
// order of definition and destroyed in reverse, so the host outlives the library.
pinx::Library g_library(g_host);

int32_t code(Result r) { return int32_t(r); }

// The library's callback has a context argument and the caller's has none, so the caller's
// function pointer itself travels as the context and is cast back here.
void relayProgress(void* context, int32_t permille)
{
    reinterpret_cast<ProgressCallback>(context)(permille);
}

pinx::Progress progressOf(ProgressCallback cb)
{
    pinx::Progress p;
    // Without a callback the progress object stays as default-constructed, so relayProgress is
    // never given a null function from here.
    if (cb) {
        p.callback = relayProgress;
        p.context = reinterpret_cast<void*>(cb);
    }
    return p;
}

std::u16string ansiPath(const char* path)
{
    return path ? pinx::AnsiToWide(path) : std::u16string();
}

// Gives a view of the caller's characters, not a copy, and a null pointer becomes an empty path.
// The cast relies on wchar_t having 16 bits on Windows.
std::u16string_view widePath(const void* path)
{
    return path ? std::u16string_view(static_cast<const char16_t*>(path)) : std::u16string_view();
}

// Takes the whole record in one guarded copy, so the fields are afterwards read from a local that
// the caller cannot change during the call.
template <class Record>
bool readRecord(const Record* src, Record& dst)
{
    return src && zel::guardedCopy(&dst, src, sizeof dst);
}

// Translates one string and hands back the position map, then the address of the text. A null
// record gives State, an unreadable one Aborted.
int32_t translateString(TranslateStringRecord* rec, bool wide)
{
    TranslateStringRecord r;
    if (!rec)
        return code(Result::State);
    if (!readRecord(rec, r))
        return code(Result::Aborted);
    pinx::TranslateRequest rq;
    rq.options = r.options;
    rq.source = wide ? pinx::TranslateRequest::Source::StringW : pinx::TranslateRequest::Source::StringA;
    // Both pointers are set from the same field; rq.source says which of them is meant.
    rq.inputA = static_cast<const char*>(r.input);
    rq.inputW = static_cast<const char16_t*>(r.input);
    rq.wideOutput = wide;
    rq.wantPositionMap = r.positionMap != nullptr;
    rq.progress = progressOf(r.callback);
    Result result = g_library.translate(rq);
    // Aborted and Output still hand back the map and the text. Any other failure returns here and
    // leaves the caller's record untouched.
    if (result != Result::Done && result != Result::Aborted && result != Result::Output)
        return code(result);
    const std::vector<int32_t>& map = g_library.positionMap();
    // The caller's array must have room for map.size() entries, as the record carries no length
    // for it. If this copy fails, the result pointer is not written.
    if (r.positionMap && !zel::guardedCopy(r.positionMap, map.data(), map.size() * sizeof(int32_t)))
        return code(Result::Aborted);
    // Only the address is passed on, not the text. The memory belongs to the library, so the
    // caller must not free it and should copy what it wants to keep before the next call.
    const void* text = wide ? static_cast<const void*>(g_library.wideResult().c_str())
                            : static_cast<const void*>(g_library.narrowResult().c_str());
    // Writes to the caller's own record, since r is only the local copy.
    if (!zel::guardedCopy(&rec->result, &text, sizeof text))
        return code(Result::Aborted);
    return code(result);
}

int32_t translateFile(const TranslateFileRecord* rec, bool wide)
{
    TranslateFileRecord r;
    if (!rec)
        return code(Result::State);
    if (!readRecord(rec, r))
        return code(Result::Aborted);
    std::u16string in, out;
    // The wide flag decides how the paths are read and, further down, also the width of the
    // output. Both paths end up in local strings that live until translate returns.
    if (wide) {
        in = widePath(r.inputPath);
        out = widePath(r.outputPath);
    } else {
        in = ansiPath(static_cast<const char*>(r.inputPath));
        out = ansiPath(static_cast<const char*>(r.outputPath));
    }
    pinx::TranslateRequest rq;
    rq.options = r.options;
    rq.source = pinx::TranslateRequest::Source::File;
    rq.inputPath = in;
    rq.outputPath = out;
    rq.wideOutput = wide;
    rq.progress = progressOf(r.callback);
    return code(g_library.translate(rq));
}

// The handle is received in a local first, and the caller's variable is written only after
// success. A null handle pointer means that the caller does not want it.
int32_t loadTable(std::u16string_view path, int32_t* handle)
{
    int32_t h = 0;
    Result r = g_library.loadTable(path, &h);
    if (r == Result::Done && handle && !zel::guardedCopy(handle, &h, sizeof h))
        return code(Result::Aborted);
    return code(r);
}

} // namespace

extern "C" {

int32_t __stdcall pinxlateInit() { return code(g_library.init()); }
int32_t __stdcall pinxlateClose() { return code(g_library.close()); }
int32_t __stdcall pinxlateAbort() { return g_library.abort(); }

// The A and W forms differ only in the flag, which sets the character width of input and output
// together.
int32_t __stdcall pinxlateStringA(TranslateStringRecord* r) { return translateString(r, false); }
int32_t __stdcall pinxlateStringW(TranslateStringRecord* r) { return translateString(r, true); }
int32_t __stdcall pinxlateFileA(const TranslateFileRecord* r) { return translateFile(r, false); }
int32_t __stdcall pinxlateFileW(const TranslateFileRecord* r) { return translateFile(r, true); }

// The forms without Ex return just the result code; a caller that wants to select or unload the
// table by handle needs an Ex form.
int32_t __stdcall pinxlateLoadTable(const wchar_t* path) { return loadTable(widePath(path), nullptr); }
int32_t __stdcall pinxlateLoadTableA(const char* path) { return loadTable(ansiPath(path), nullptr); }
int32_t __stdcall pinxlateLoadTableEx(const wchar_t* path, int32_t* handle) { return loadTable(widePath(path), handle); }
int32_t __stdcall pinxlateLoadTableExA(const char* path, int32_t* handle) { return loadTable(ansiPath(path), handle); }

int32_t __stdcall pinxlateSelectTable(int32_t handle) { return code(g_library.selectTable(handle)); }
int32_t __stdcall pinxlateUnloadTable(int32_t handle) { return code(g_library.unloadTable(handle)); }
int32_t __stdcall pinxlateClearTables() { return code(g_library.clearTables()); }
int32_t __stdcall pinxlateAddExceptions(int32_t handle) { return code(g_library.addExceptions(handle)); }
int32_t __stdcall pinxlateClearExceptions() { return code(g_library.clearExceptions()); }

// Exported as "?VersionCheck@@YAHF@Z": caller-pops, one short argument.
int32_t __cdecl pinxVersionCheck(short v) { return v == 0 ? pinx::kBuildNumber : 0; }

} // extern "C"
