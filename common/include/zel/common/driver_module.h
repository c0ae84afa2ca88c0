// A driver DLL loaded into this process, with every entry point looked up by
// name. The server (in-process drivers), the driver host and local capture
// load drivers through it; which entry sets count is resolveEntries' call.
#pragma once
#include <windows.h>

#include <array>
#include <string>

#include "zel/common/entry_table.h"
#include "zel/common/scoped_handle.h"

namespace zel {

using EntryAddresses = std::array<void*, ENTRY_POINT_COUNT>;

class DriverModule {
public:
    // False, with the system's error code in error(), when the DLL does not load.
    bool load(const std::wstring& path);
    void unload();
    bool loaded() const { return bool(module_); }
    HMODULE handle() const { return module_.get(); }
    DWORD error() const { return error_; }

    // Null for an entry point the DLL does not export.
    const EntryAddresses& entries() const { return entries_; }
    EntryPresence presence() const;

private:
    ScopedModule module_;
    EntryAddresses entries_{};
    DWORD error_ = 0;
};

} // namespace zel
