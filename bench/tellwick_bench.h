// The Tellwick benchmarks' object: the library at a path, loaded, and one
// API object made by its export.
#pragma once
#include <windows.h>

#include <string>

#include "tellwick.h"

namespace zel::bench {

// Null when the library or its export cannot be had.
inline TellwickAPI* createTellwick(const std::wstring& dll)
{
    HMODULE library = LoadLibraryW(dll.c_str());
    auto create = library ? reinterpret_cast<decltype(&Create_Tellwick)>(
                                reinterpret_cast<void*>(GetProcAddress(library, "Create_Tellwick")))
                          : nullptr;
    TellwickAPI* api = nullptr;
    if (!create || create(&IID_TellwickAPI, &api) != 0)
        return nullptr;
    return api;
}

} // namespace zel::bench
