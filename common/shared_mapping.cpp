#include "zel/common/scoped_handle.h"

namespace zel {

bool SharedMapping::create(const wchar_t* name, DWORD size)
{
    close();
    mapping.reset(CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, size, name));
    error = GetLastError();
    if (!mapping) {
        existed = false;
        return false;
    }
    existed = (error == ERROR_ALREADY_EXISTS);
    return mapView(size);
}

bool SharedMapping::open(const wchar_t* name, DWORD size)
{
    close();
    mapping.reset(OpenFileMappingW(FILE_MAP_ALL_ACCESS, FALSE, name));
    if (!mapping) {
        error = GetLastError();
        return false;
    }
    existed = true;
    return mapView(size);
}

bool SharedMapping::mapView(DWORD size)
{
    view.reset(MapViewOfFile(mapping.get(), FILE_MAP_ALL_ACCESS, 0, 0, size));
    if (!view) {
        error = GetLastError();
        mapping.reset();
        return false;
    }
    // A view of a smaller section can still be granted a whole page: make sure
    // the section really covers `size` bytes.
    MEMORY_BASIC_INFORMATION info{};
    if (VirtualQuery(view.get(), &info, sizeof info) == 0 || info.RegionSize < size) {
        error = ERROR_INVALID_DATA;
        close();
        return false;
    }
    return true;
}

} // namespace zel
