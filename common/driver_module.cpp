/*
 * Loads a DLL and keeps a table of its entry point addresses, indexed like ENTRY_POINTS.
 */
#include "zel/common/driver_module.h"

#include "zel/common/system_function.h"

namespace zel {

bool DriverModule::load(const std::wstring& path)
{
    // The old module goes first, so a failed load leaves an empty table.
    unload();
    module_.reset(LoadLibraryW(path.c_str()));
    if (!module_) {
        error_ = GetLastError();
        return false;
    }
    error_ = 0;
    for (size_t i = 0; i < ENTRY_POINT_COUNT; ++i)
        entries_[i] = moduleFunction<void*>(module_.get(), ENTRY_POINTS[i].name);
    return true;
}

void DriverModule::unload()
{
    // The addresses point into the DLL, so they are cleared before it is released.
    entries_.fill(nullptr);
    module_.reset();
}

EntryPresence DriverModule::presence() const
{
    EntryPresence present{};
    for (size_t i = 0; i < ENTRY_POINT_COUNT; ++i)
        present[i] = entries_[i] != nullptr;
    return present;
}

} // namespace zel
