/*
 * Puts file access, text conversion, thread ids and the tick count on the Win32 API. Input files
 * are mapped and copied into the caller's vector, so the result does not depend on the mapping.
 * Output goes through a WinOutputFile, which owns its handle until it is closed. Failed file
 * operations come back as false or null, without the Win32 error code.
 */
#include "win_host.h"

#include "zel/common/scoped_handle.h"

#include <windows.h>

namespace pinx {
namespace {

using zel::ScopedHandle;
using ScopedFile = ScopedHandle<zel::FileHandleTraits>;
using ScopedKernel = ScopedHandle<zel::KernelHandleTraits>;
using ScopedView = ScopedHandle<zel::ViewTraits>;

// CreateFileW needs a terminator, which a string view does not promise.
std::wstring terminated(std::u16string_view s)
{
    return std::wstring(s.begin(), s.end());
}

class WinOutputFile final : public OutputFile {
public:
    explicit WinOutputFile(HANDLE h) : file_(h) {}
    bool write(const void* bytes, size_t n) override
    {
        const char* p = static_cast<const char*>(bytes);
        while (n > 0) {
            // WriteFile takes a 32-bit count, so a larger buffer goes out in pieces of at most
            // 0x10000000 bytes.
            DWORD chunk = n > 0x10000000 ? 0x10000000 : DWORD(n);
            DWORD written = 0;
            if (!WriteFile(file_.get(), p, chunk, &written, nullptr) || written == 0)
                return false;
            p += written;
            n -= written;
        }
        return true;
    }
    bool close() override
    {
        bool ok = FlushFileBuffers(file_.get()) != 0;
        // The close stands before `&& ok` so that it also runs after a failed flush; release()
        // gives up ownership first, so the handle is not closed twice.
        ok = CloseHandle(file_.release()) != 0 && ok;
        return ok;
    }

private:
    ScopedFile file_;
};

} // namespace

std::u16string AnsiToWide(std::string_view text)
{
    if (text.empty())
        return {};
    // The first call only measures; with an explicit length the count includes no terminator.
    int n = MultiByteToWideChar(CP_ACP, 0, text.data(), int(text.size()), nullptr, 0);
    std::u16string out(size_t(n > 0 ? n : 0), u'\0');
    if (n > 0)
        MultiByteToWideChar(CP_ACP, 0, text.data(), int(text.size()), reinterpret_cast<wchar_t*>(out.data()), n);
    return out;
}

bool WinHost::readFile(std::u16string_view path, std::vector<uint8_t>& bytes)
{
    std::wstring p = terminated(path);
    ScopedFile file(CreateFileW(p.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (!file)
        return false;
    LARGE_INTEGER size;
    // An empty file cannot be mapped, so it counts as a failure, and `bytes` stays untouched.
    if (!GetFileSizeEx(file.get(), &size) || size.QuadPart == 0 || size.QuadPart > 0x7FFFFFFF)
        return false;
    ScopedKernel mapping(CreateFileMappingW(file.get(), nullptr, PAGE_READONLY, 0, 0, nullptr));
    if (!mapping)
        return false;
    ScopedView view(MapViewOfFile(mapping.get(), FILE_MAP_READ, 0, 0, 0));
    if (!view)
        return false;
    const uint8_t* data = static_cast<const uint8_t*>(view.get());
    bytes.assign(data, data + size.QuadPart);
    return true;
}

std::unique_ptr<OutputFile> WinHost::createFile(std::u16string_view path)
{
    std::wstring p = terminated(path);
    HANDLE h = CreateFileW(p.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return nullptr;
    return std::make_unique<WinOutputFile>(h);
}

std::u16string WinHost::ansiToWide(std::string_view text)
{
    return AnsiToWide(text);
}

uint32_t WinHost::currentThreadId()
{
    return GetCurrentThreadId();
}

uint32_t WinHost::ticks()
{
    return GetTickCount();
}

} // namespace pinx
