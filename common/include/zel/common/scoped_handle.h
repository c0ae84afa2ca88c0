// Owners of Windows handles: one traits struct per kind of handle, with its
// own invalid value and its own release call. A release that fails (a handle
// closed twice, a view unmapped elsewhere) is reported in the debug output.
#pragma once
#include <windows.h>
#include <utility>

namespace zel {

// One debug line naming the release call and the system's error code.
void reportReleaseFailure(const char* call, unsigned long error);

template <class Traits>
class ScopedHandle {
public:
    using Type = typename Traits::Type;
    ScopedHandle() = default;
    explicit ScopedHandle(Type h) : h_(h) {}
    ~ScopedHandle() { reset(); }
    ScopedHandle(const ScopedHandle&) = delete;
    ScopedHandle& operator=(const ScopedHandle&) = delete;
    ScopedHandle(ScopedHandle&& o) noexcept : h_(o.release()) {}
    ScopedHandle& operator=(ScopedHandle&& o) noexcept
    {
        if (this != &o)
            reset(o.release());
        return *this;
    }
    Type get() const { return h_; }
    bool valid() const { return h_ != Traits::invalid(); }
    explicit operator bool() const { return valid(); }
    Type release() { return std::exchange(h_, Traits::invalid()); }
    void reset(Type h = Traits::invalid())
    {
        if (valid()) {
            if (unsigned long error = Traits::close(h_))
                reportReleaseFailure(Traits::CLOSE_CALL, error);
        }
        h_ = h;
    }

private:
    Type h_ = Traits::invalid();
};

// close() answers 0 or the system's error code.
struct KernelHandleTraits {
    using Type = HANDLE;
    static constexpr const char* CLOSE_CALL = "CloseHandle";
    static Type invalid() { return nullptr; }
    static unsigned long close(Type h) { return CloseHandle(h) ? 0 : GetLastError(); }
};
struct FileHandleTraits {
    using Type = HANDLE;
    static constexpr const char* CLOSE_CALL = "CloseHandle";
    static Type invalid() { return INVALID_HANDLE_VALUE; }
    static unsigned long close(Type h) { return CloseHandle(h) ? 0 : GetLastError(); }
};
struct ViewTraits {
    using Type = void*;
    static constexpr const char* CLOSE_CALL = "UnmapViewOfFile";
    static Type invalid() { return nullptr; }
    static unsigned long close(Type v) { return UnmapViewOfFile(v) ? 0 : GetLastError(); }
};
struct RegistryKeyTraits {
    using Type = HKEY;
    static constexpr const char* CLOSE_CALL = "RegCloseKey";
    static Type invalid() { return nullptr; }
    static unsigned long close(Type k) { return static_cast<unsigned long>(RegCloseKey(k)); }
};
struct ModuleTraits {
    using Type = HMODULE;
    static constexpr const char* CLOSE_CALL = "FreeLibrary";
    static Type invalid() { return nullptr; }
    static unsigned long close(Type m) { return FreeLibrary(m) ? 0 : GetLastError(); }
};

using ScopedKernelHandle = ScopedHandle<KernelHandleTraits>;   // mappings, semaphores, mutexes, processes
using ScopedFileHandle = ScopedHandle<FileHandleTraits>;
using ScopedView = ScopedHandle<ViewTraits>;
using ScopedRegistryKey = ScopedHandle<RegistryKeyTraits>;
using ScopedModule = ScopedHandle<ModuleTraits>;

// A named page-file mapping and one view of exactly `size` bytes. Opening a
// foreign mapping smaller than `size` fails at the view, cleanly.
struct SharedMapping {
    ScopedKernelHandle mapping;
    ScopedView view;
    bool existed = false;
    DWORD error = 0;

    bool create(const wchar_t* name, DWORD size);   // create or open
    bool open(const wchar_t* name, DWORD size);     // open only
    void close() { view.reset(); mapping.reset(); }
    template <class T> T* as() const { return static_cast<T*>(view.get()); }

private:
    bool mapView(DWORD size);
};

} // namespace zel
