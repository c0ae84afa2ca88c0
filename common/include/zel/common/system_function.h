// Typed look-up of functions that a system library may lack, and a library
// loaded only for such a look-up, freed with its owner.
#pragma once
#include <windows.h>

#include "zel/common/scoped_handle.h"

namespace zel {

// `F` is the function pointer type; null when the module or the export is missing.
template <class F>
F moduleFunction(HMODULE module, const char* name)
{
    return module ? reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(module, name))) : nullptr;
}

// A function of a library the process has loaded anyway (kernel32, user32).
template <class F>
F systemFunction(const wchar_t* module, const char* name)
{
    return moduleFunction<F>(GetModuleHandleW(module), name);
}

// A library loaded for optional functions; FreeLibrary when it goes.
class OptionalLibrary {
public:
    explicit OptionalLibrary(const wchar_t* path) : module_(LoadLibraryW(path)) {}
    explicit operator bool() const { return bool(module_); }
    template <class F> F function(const char* name) const { return moduleFunction<F>(module_.get(), name); }

private:
    ScopedModule module_;
};

} // namespace zel
