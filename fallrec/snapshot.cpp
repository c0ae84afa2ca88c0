/*
 * Writes the parts of a report that describe the live process and system: modules, running tasks,
 * and the registers, code and stacks of threads; it can also save the screen as a bitmap.
 * listModules comes first, because it fills the module list and loads the symbols that later
 * address lookups rely on. writeThreads picks the register set of each thread it reports and hands
 * it to writeThreadReport, which turns addresses into names through symbolName, sourceLine and
 * moduleAt. clearModules comes last and closes the module files.
 */
#include "snapshot.h"

#include <dbghelp.h>
#include <psapi.h>
#include <tlhelp32.h>

#include <cstdio>
#include <cstring>

#include "decoder/listing.h"
#include "report_text.h"

namespace zel::fallrec {

namespace {

// The search goes on behind the inserted text, so a replacement that contains the search text is
// not replaced again. from must not be empty, or the loop would not end.
std::wstring replaceAll(std::wstring s, const std::wstring& from, const std::wstring& to)
{
    for (size_t at = s.find(from); at != std::wstring::npos; at = s.find(from, at + to.size()))
        s.replace(at, from.size(), to);
    return s;
}

// Reads several strings from one load of a file's version data. The result says whether the data
// and its translation entry could be read; found tells per name whether the string exists, and
// values stays as it was for the others.
bool versionStrings(const std::wstring& path, const wchar_t* const* names, std::wstring* values, bool* found,
                    size_t count)
{
    DWORD ignored = 0;
    DWORD size = GetFileVersionInfoSizeW(path.c_str(), &ignored);
    if (!size)
        return false;
    std::vector<BYTE> data(size);
    if (!GetFileVersionInfoW(path.c_str(), 0, size, data.data()))
        return false;
    struct Translation {
        WORD language, codePage;
    }* translation = nullptr;
    UINT length = 0;
    if (!VerQueryValueW(data.data(), L"\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translation),
                        &length) ||
        length < sizeof(Translation))
        return false;
    for (size_t i = 0; i < count; ++i) {
        wchar_t query[96];
        // Strings are stored per language and code page, and the first translation entry is used:
        // language 0x0409 with code page 0x04b0 gives the block name 040904b0.
        std::swprintf(query, 96, L"\\StringFileInfo\\%04x%04x\\%ls", translation->language, translation->codePage,
                      names[i]);
        wchar_t* value = nullptr;
        UINT chars = 0;
        found[i] = VerQueryValueW(data.data(), query, reinterpret_cast<void**>(&value), &chars) && value && chars;
        // value points into data, which ends with this function, so the text is copied out here.
        if (found[i])
            values[i] = value;
    }
    return true;
}

} // namespace

STACKFRAME64 firstFrame(const CONTEXT& c)
{
    STACKFRAME64 frame{};
    frame.AddrPC.Offset = c.Eip;
    frame.AddrPC.Mode = AddrModeFlat;
    frame.AddrFrame.Offset = c.Ebp;
    frame.AddrFrame.Mode = AddrModeFlat;
    frame.AddrStack.Offset = c.Esp;
    frame.AddrStack.Mode = AddrModeFlat;
    return frame;
}

bool fileVersionString(const std::wstring& path, const wchar_t* name, std::wstring& value)
{
    bool found = false;
    return versionStrings(path, &name, &value, &found, 1) && found;
}

void Snapshot::listModules()
{
    // A filled list is kept, so modules are not loaded twice; clearModules has to run before a
    // fresh listing.
    if (!modules_.empty())
        return;
    std::vector<HMODULE> handles(1024);
    DWORD needed = 0;
    if (!EnumProcessModules(process_, handles.data(), DWORD(handles.size() * sizeof(HMODULE)), &needed))
        return;
    // needed reports the room for all modules, which can exceed the array, so the count is held to
    // the 1024 handles actually there.
    size_t count = std::min<size_t>(needed / sizeof(HMODULE), handles.size());
    for (size_t i = 0; i < count; ++i) {
        wchar_t path[MAX_PATH];
        MODULEINFO info;
        if (!GetModuleFileNameExW(process_, handles[i], path, MAX_PATH) ||
            !GetModuleInformation(process_, handles[i], &info, sizeof info))
            continue;
        ModuleRecord m;
        m.path = path;
        m.base = uint32_t(uintptr_t(info.lpBaseOfDll));
        m.size = info.SizeOfImage;
        static const wchar_t* const names[] = {L"FileVersion", L"PrivateBuild"};
        std::wstring values[2];
        bool found[2] = {};
        if (versionStrings(m.path, names, values, found, 2)) {
            m.hasVersion = found[0] || found[1];
            m.versionText = found[0] && found[1] ? values[0] + L" (" + values[1] + L")" : found[0] ? values[0] : values[1];
        }
        // The handle stays open in the record until clearModules, and the symbol engine is given
        // it below.
        m.file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
        if (m.file != INVALID_HANDLE_VALUE)
            m.hasWriteTime = GetFileTime(m.file, nullptr, nullptr, &m.lastWriteTime);
        // Wine's symbol engine reads DWARF from the image: give it the path too.
        SymLoadModuleExW(process_, m.file == INVALID_HANDLE_VALUE ? nullptr : m.file, path, nullptr, m.base, m.size,
                         nullptr, 0);
        // Insertion keeps the list ordered by base address, which is the order writeModuleList
        // prints.
        auto at = modules_.begin();
        while (at != modules_.end() && at->base <= m.base)
            ++at;
        modules_.insert(at, std::move(m));
    }
}

// Closes the handles the records hold, then gives the memory back. Pointers returned by moduleAt
// are invalid afterwards.
void Snapshot::clearModules()
{
    for (auto& m : modules_)
        if (m.file != INVALID_HANDLE_VALUE)
            CloseHandle(m.file);
    modules_.clear();
    modules_.shrink_to_fit();
}

const ModuleRecord* Snapshot::moduleAt(uint32_t address) const
{
    for (const auto& m : modules_)
        if (m.contains(address))
            return &m;
    return nullptr;
}

std::string Snapshot::symbolName(uint32_t address)
{
    // SYMBOL_INFO ends in a one-element name array, so the name runs on into the 2000 extra bytes.
    // SizeOfStruct states the bare structure, and MaxNameLen tells the engine how much room the
    // name has.
    alignas(SYMBOL_INFO) char buffer[sizeof(SYMBOL_INFO) + 2000];
    auto* symbol = reinterpret_cast<SYMBOL_INFO*>(buffer);
    std::memset(symbol, 0, sizeof(SYMBOL_INFO));
    symbol->SizeOfStruct = sizeof(SYMBOL_INFO);
    symbol->MaxNameLen = 2000;
    DWORD64 displacement = 0;
    if (!SymFromAddr(process_, address, &displacement, symbol) || !symbol->Name[0])
        return {};
    return std::string(symbol->Name, strnlen(symbol->Name, 2000));
}

std::string Snapshot::sourceLine(uint32_t address)
{
    IMAGEHLP_LINE64 line{};
    line.SizeOfStruct = sizeof line;
    DWORD displacement = 0;
    if (!SymGetLineFromAddr64(process_, address, &displacement, &line) || !line.FileName)
        return {};
    char text[600];
    std::snprintf(text, sizeof text, "%s line %d", line.FileName, int(line.LineNumber));
    return text;
}

void Snapshot::writeModuleList()
{
    out_.line(L"Loaded Modules:");
    out_.blank();
    for (const auto& m : modules_) {
        wchar_t date[32] = L"";
        SYSTEMTIME st;
        if (m.hasWriteTime && FileTimeToSystemTime(&m.lastWriteTime, &st))
            if (!GetDateFormatW(LOCALE_USER_DEFAULT, 0, &st, L"(dd/MM/yyyy)", date, 32))
                date[0] = L'\0';
        // The second address is one past the module's last byte: base 0x00400000 and size 0x5000
        // give 0x00405000.
        out_.line(L"0x%016llx - 0x%016llx : %ls %ls %ls", (unsigned long long)m.base,
                  (unsigned long long)(uint32_t(m.base + m.size)), m.path.c_str(), m.versionText.c_str(), date);
    }
    out_.blank();
}

void Snapshot::writeTaskList()
{
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    if (!Process32FirstW(snapshot, &entry)) {
        CloseHandle(snapshot);
        return;
    }
    // Zero stands for no foreground window; the test in the loop then keeps the entry with process
    // ID 0 from being marked.
    DWORD foreground = 0;
    if (HWND window = GetForegroundWindow())
        GetWindowThreadProcessId(window, &foreground);
    out_.blank();
    out_.line(L"Task List:");
    out_.blank();
    do {
        wchar_t path[MAX_PATH] = L"";
        bool known = false;
        // A process that cannot be opened is still listed by its ID and file name, without path or
        // version lines.
        if (HANDLE p = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, entry.th32ProcessID)) {
            known = GetModuleFileNameExW(p, nullptr, path, MAX_PATH) > 0;
            CloseHandle(p);
        }
        if (known)
            out_.line(L"%08d %ls (%ls)", int(entry.th32ProcessID), entry.szExeFile, path);
        else
            out_.line(L"%08d %ls", int(entry.th32ProcessID), entry.szExeFile);
        if (foreground && entry.th32ProcessID == foreground)
            out_.line(L"\tForeground Process");
        if (known) {
            static const wchar_t* const names[] = {L"ProductName", L"FileVersion"};
            std::wstring values[2];
            bool found[2] = {};
            if (versionStrings(path, names, values, found, 2))
                for (int i = 0; i < 2; ++i)
                    if (found[i])
                        out_.line(L"\t%ls", values[i].c_str());
        }
    } while (Process32NextW(snapshot, &entry));
    out_.blank();
    CloseHandle(snapshot);
}

// True when at least one thread of the process could be opened. With a context, threadId is
// reported as the exception thread; without one it is suspended like the others and marked hung,
// unless it is this thread or the requester.
bool Snapshot::writeThreads(DWORD processId, DWORD threadId, const CONTEXT* context, int buildNumber,
                            DWORD requester)
{
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return false;
    THREADENTRY32 entry{};
    entry.dwSize = sizeof entry;
    if (!Thread32First(snapshot, &entry)) {
        CloseHandle(snapshot);
        return false;
    }
    bool any = false;
    int number = 1;
    // This thread writes the report, so suspending it would stop the report for good.
    DWORD self = GetCurrentThreadId();
    do {
        // The snapshot holds the threads of the whole system, whatever process ID is asked for.
        if (entry.th32OwnerProcessID != processId)
            continue;
        HANDLE thread = OpenThread(THREAD_SUSPEND_RESUME | THREAD_GET_CONTEXT | THREAD_QUERY_INFORMATION, FALSE,
                                   entry.th32ThreadID);
        if (!thread)
            continue;
        any = true;
        DWORD id = entry.th32ThreadID;
        // The passed context holds the registers to report for the exception; the thread's current
        // ones would show where it has got to since.
        if (id == threadId && context) {
            out_.line(L"Thread %d (EXCEPTION), ID 0x%08x (%d)", number, unsigned(id), int(id));
            ++number;
            writeThreadReport(thread, *context, true, false, buildNumber);
            out_.blank();
        } else if (id != self && id != requester) {
            CONTEXT c;
            std::memset(&c, 0, sizeof c);
            c.ContextFlags = CONTEXT_ALL;
            if (SuspendThread(thread) != DWORD(-1)) {
                bool read = GetThreadContext(thread, &c);
                // Resumed at once: the rest of the section must not wait on a
                // lock this thread holds.
                ResumeThread(thread);
                if (read) {
                    bool hung = id == threadId;
                    out_.line(hung ? L"Thread %d (DETECTED HUNG), ID 0x%08x (%d)" : L"Thread %d, ID 0x%08x (%d)",
                              number, unsigned(id), int(id));
                    // The number moves on just for threads that are written, so the numbers in the
                    // report have no gaps.
                    ++number;
                    // The registers are from the moment of suspension, while memory is read after
                    // the thread runs again, so the stack contents can be newer.
                    writeThreadReport(thread, c, false, hung, buildNumber);
                    out_.blank();
                }
            }
        }
        CloseHandle(thread);
    } while (Thread32Next(snapshot, &entry));
    CloseHandle(snapshot);
    out_.blank();
    return any;
}

void Snapshot::writeThreadReport(HANDLE thread, const CONTEXT& c, bool isException, bool isHung, int buildNumber)
{
    out_.blank();
    out_.line(L"eax: 0x%08x ebx: 0x%08x ecx: 0x%08x edx: 0x%08x esi: 0x%08x edi: 0x%08x", unsigned(c.Eax),
              unsigned(c.Ebx), unsigned(c.Ecx), unsigned(c.Edx), unsigned(c.Esi), unsigned(c.Edi));
    out_.line(L"eip: 0x%08x esp: 0x%08x ebp: 0x%08x", unsigned(c.Eip), unsigned(c.Esp), unsigned(c.Ebp));
    out_.line(L"cs: 0x%04x ss: 0x%04x ds: 0x%04x es: 0x%04x fs: 0x%04x gs: 0x%04x", unsigned(c.SegCs),
              unsigned(c.SegSs), unsigned(c.SegDs), unsigned(c.SegEs), unsigned(c.SegFs), unsigned(c.SegGs));
    out_.blank();
    out_.blank();

    // Code listing from an aligned start before the instruction pointer.
    constexpr size_t WINDOW = 64;
    // 64 bytes are read; the 16 zero bytes behind them leave room for an x86 instruction, at most
    // 15 bytes long, that starts near the end.
    uint8_t code[WINDOW + 16] = {};
    // Eip 0x00401037 less 28 is 0x0040101b, rounded down to 0x00401018. The instruction pointer
    // thus lies 28 to 31 bytes into the window, with at least 33 bytes from it on.
    uint32_t start = (uint32_t(c.Eip) - 28) & ~3u;
    SIZE_T read = 0;
    if (!ReadProcessMemory(process_, reinterpret_cast<void*>(uintptr_t(start)), code, WINDOW, &read) ||
        read != WINDOW) {
        out_.line(L"Couldn't disassemble. ReadProcessMemory failed (%d)", int(GetLastError()));
    } else {
        listCodeWindow(code, sizeof code, WINDOW, start, isException, uint32_t(c.Eip),
                       [&](const DecodedInstruction& r, bool fault) {
                           char text[400];
                           formatListingLine(r, fault, text, sizeof text);
                           out_.lineA("%s", text);
                       });
    }

    out_.blank();
    out_.line(L"Stack walk:");
    out_.blank();
    out_.line(L"eip:       esp:       ebp:       ret:");
    // StackWalk64 may change the context it is given, so it gets a copy; c still supplies Esp for
    // the stack dumps below.
    CONTEXT copy = c;
    STACKFRAME64 frame = firstFrame(c);
    const ModuleRecord* origin = nullptr;
    uint32_t originPc = 0;
    // The limit ends the walk when a damaged frame chain loops.
    for (int depth = 0; depth < 256; ++depth) {
        if (!StackWalk64(IMAGE_FILE_MACHINE_I386, process_, thread, &frame, &copy, nullptr, SymFunctionTableAccess64,
                         SymGetModuleBase64, nullptr))
            break;
        uint32_t pc = uint32_t(frame.AddrPC.Offset);
        wchar_t moduleName[256] = L"";
        DWORD64 base = SymGetModuleBase64(process_, pc);
        if (base)
            GetModuleBaseNameW(process_, reinterpret_cast<HMODULE>(uintptr_t(base)), moduleName, 256);
        std::string symbol = symbolName(pc);
        std::string source = sourceLine(pc);
        out_.line(L"0x%08x 0x%08x 0x%08x 0x%08x %hs %ls %hs %hs", unsigned(pc), unsigned(frame.AddrStack.Offset),
                  unsigned(frame.AddrFrame.Offset), unsigned(frame.AddrReturn.Offset), symbol.c_str(), moduleName,
                  source.empty() ? "" : "-", source.c_str());
        // The walk goes from the innermost frame outward, so the first own module found is the one
        // nearest to where the thread hangs; later matches are ignored.
        if (isHung && !origin) {
            if (const ModuleRecord* m = moduleAt(pc))
                if (isOwnModule(m->versionText, m->path, buildNumber)) {
                    origin = m;
                    originPc = pc;
                }
        }
        if (frame.AddrReturn.Offset == 0)
            break;
    }
    out_.blank();
    if (isHung) {
        if (origin) {
            // Gives the bare file name and the offset in the module: pc 0x10001234 with base
            // 0x10000000 gives 0x00001234, which stays comparable when the module loads elsewhere.
            size_t slash = origin->path.rfind(L'\\');
            out_.line(L"Hang origin: %ls offset 0x%08x",
                      origin->path.c_str() + (slash == std::wstring::npos ? 0 : slash + 1),
                      unsigned(originPc - origin->base));
        } else {
            out_.line(L"Hang origin: UNKNOWN");
        }
        out_.blank();
    }

    out_.blank();
    out_.line(L"Raw Stack Dump:");
    out_.blank();
    // 20 rows of 16 bytes cover 320 bytes from Esp upward; the loop stops at the first row that
    // cannot be read, such as one past the end of the stack.
    for (uint32_t row = 0; row < 20; ++row) {
        uint32_t at = uint32_t(c.Esp) + 16 * row;
        uint8_t b[16];
        if (!ReadProcessMemory(process_, reinterpret_cast<void*>(uintptr_t(at)), b, 16, &read) || read != 16) {
            out_.line(L"ReadProcessMemory failed (%d)", int(GetLastError()));
            break;
        }
        char chars[17];
        for (int i = 0; i < 16; ++i)
            chars[i] = b[i] >= 0x20 && b[i] <= 0x7E ? char(b[i]) : '.';
        chars[16] = '\0';
        out_.line(L"0x%016llx  %02x %02x %02x %02x %02x %02x %02x %02x - %02x %02x %02x %02x %02x %02x %02x %02x  %hs",
                  (unsigned long long)at, b[0], b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11],
                  b[12], b[13], b[14], b[15], chars);
    }
    out_.blank();
    // The same 320 bytes again as 80 words, each looked up as a possible code address. A match can
    // also be a stale return address or plain data, so this list may name functions the walk does
    // not.
    for (uint32_t index = 0; index < 80; ++index) {
        uint32_t at = uint32_t(c.Esp) + 4 * index;
        uint32_t word = 0;
        if (!ReadProcessMemory(process_, reinterpret_cast<void*>(uintptr_t(at)), &word, 4, &read) || read != 4) {
            out_.line(L"ReadProcessMemory failed (%d)", int(GetLastError()));
            return;
        }
        const ModuleRecord* m = moduleAt(word);
        std::string symbol = m ? symbolName(word) : std::string();
        std::string source = m ? sourceLine(word) : std::string();
        out_.line(L"0x%08x %ls %hs %hs", unsigned(word), m ? m->path.c_str() : L"", symbol.c_str(), source.c_str());
    }
}

// Copies the screen to a bitmap, fetches its pixels and writes them as a .bmp file. Each step runs
// only if the one before gave its result, and failures after the screen DC meet at the release
// code at the end.
void saveScreenshot(const std::wstring& dumpPath)
{
    std::wstring path = replaceAll(dumpPath, L".dmp", L".bmp");
    int width = GetSystemMetrics(SM_CXVIRTUALSCREEN), height = GetSystemMetrics(SM_CYVIRTUALSCREEN);
    HDC screen = GetDC(nullptr);
    if (!screen)
        return;
    HDC memory = CreateCompatibleDC(screen);
    HBITMAP bitmap = memory ? CreateCompatibleBitmap(screen, width, height) : nullptr;
    BITMAPINFO* info = nullptr;
    void* pixels = nullptr;
    if (bitmap) {
        HGDIOBJ old = SelectObject(memory, bitmap);
        BitBlt(memory, 0, 0, width, height, screen, 0, 0, SRCCOPY);
        // GetDIBits needs a bitmap that is not selected into a device context, so the old one goes
        // back first.
        SelectObject(memory, old);
        BITMAP bm{};
        GetObjectW(bitmap, sizeof bm, &bm);
        WORD bits = WORD(bm.bmBitsPixel > 24 ? 24 : bm.bmBitsPixel);
        // Bitmap rows are padded to 4 bytes: a width of 1366 at 24 bits needs 4098 bytes and gets
        // 4100.
        DWORD rowBytes = DWORD(((bm.bmWidth * bits + 31) / 32) * 4);
        DWORD imageSize = rowBytes * DWORD(bm.bmHeight);
        // Room for the largest palette, 256 colours at 8 bits; GetDIBits writes it right behind
        // the header.
        info = static_cast<BITMAPINFO*>(LocalAlloc(LPTR, sizeof(BITMAPINFOHEADER) + 256 * sizeof(RGBQUAD)));
        pixels = imageSize ? LocalAlloc(LPTR, imageSize) : nullptr;
        if (info && pixels) {
            BITMAPINFOHEADER& h = info->bmiHeader;
            h.biSize = sizeof(BITMAPINFOHEADER);
            h.biWidth = bm.bmWidth;
            h.biHeight = bm.bmHeight;
            h.biPlanes = 1;
            h.biBitCount = bits;
            h.biCompression = BI_RGB;
            h.biSizeImage = imageSize;
            if (GetDIBits(memory, bitmap, 0, UINT(bm.bmHeight), pixels, info, DIB_RGB_COLORS)) {
                // Up to 8 bits, a palette stands between header and pixels: 8 bits give an offset
                // of 14 + 40 + 1024 = 1078, 24 bits give 54.
                DWORD colours = bits <= 8 ? (1u << bits) : 0;
                DWORD offset = 14 + 40 + 4 * colours;
                HANDLE file = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                          FILE_ATTRIBUTE_NORMAL, nullptr);
                if (file != INVALID_HANDLE_VALUE) {
                    BITMAPFILEHEADER fh{};
                    fh.bfType = 0x4D42;
                    fh.bfSize = offset + h.biSizeImage;
                    fh.bfOffBits = offset;
                    DWORD written;
                    // The three writes must keep this order, since bfOffBits counts the sizes of
                    // the first two.
                    WriteFile(file, &fh, 14, &written, nullptr);
                    WriteFile(file, info, 40 + 4 * colours, &written, nullptr);
                    WriteFile(file, pixels, h.biSizeImage, &written, nullptr);
                    CloseHandle(file);
                }
            }
        }
    }
    if (pixels)
        LocalFree(pixels);
    if (info)
        LocalFree(info);
    if (bitmap)
        DeleteObject(bitmap);
    if (memory)
        DeleteDC(memory);
    ReleaseDC(nullptr, screen);
}

} // namespace zel::fallrec
