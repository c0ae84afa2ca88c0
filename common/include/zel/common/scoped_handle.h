// Owners of Windows handles: one traits struct per kind of handle, with its
// own invalid value and its own release call.
#pragma once
#include <windows.h>
#include <utility>

namespace zel {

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
        if (valid())
            Traits::close(h_);
        h_ = h;
    }

private:
    Type h_ = Traits::invalid();
};

struct KernelHandleTraits {
    using Type = HANDLE;
    static Type invalid() { return nullptr; }
    static void close(Type h) { CloseHandle(h); }
};
struct FileHandleTraits {
    using Type = HANDLE;
    static Type invalid() { return INVALID_HANDLE_VALUE; }
    static void close(Type h) { CloseHandle(h); }
};
struct ViewTraits {
    using Type = void*;
    static Type invalid() { return nullptr; }
    static void close(Type v) { UnmapViewOfFile(v); }
};
struct RegistryKeyTraits {
    using Type = HKEY;
    static Type invalid() { return nullptr; }
    static void close(Type k) { RegCloseKey(k); }
};
struct ModuleTraits {
    using Type = HMODULE;
    static Type invalid() { return nullptr; }
    static void close(Type m) { FreeLibrary(m); }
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
