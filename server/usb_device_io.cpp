/*
 * Carries out the device calls of the USB walk with Win32 and SetupAPI. It turns Windows
 * conventions into those of DeviceIo, where 0 means not open and -1 a failed control, and lists
 * the host controllers by their interface class. The class holds no state, so whoever opens a
 * handle has to close it.
 */
#include "usb_device_io.h"

#include <windows.h>
#include <setupapi.h>

namespace zel::server {
namespace {

// The USB host controller device interface class.
constexpr GUID HOST_CONTROLLER_INTERFACE = {0x3ABF6F2D, 0x71C4, 0x462A, {0x8A, 0x92, 0x1E, 0x68, 0x61, 0xE6, 0xAF, 0x27}};

} // namespace

DeviceIo::Handle WindowsDeviceIo::open(const std::u16string& path)
{
    // CreateFileW reports failure as INVALID_HANDLE_VALUE, which is not zero, so it is mapped to
    // the 0 that callers test for.
    HANDLE h = CreateFileW(reinterpret_cast<const wchar_t*>(path.c_str()), GENERIC_WRITE, FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, 0, nullptr);
    return h == INVALID_HANDLE_VALUE ? 0 : Handle(h);
}

void WindowsDeviceIo::close(Handle device)
{
    if (device)
        CloseHandle(HANDLE(device));
}

long WindowsDeviceIo::control(Handle device, uint32_t code, void* buffer, uint32_t size)
{
    DWORD returned = 0;
    // One buffer serves as input and output, so the reply overwrites the request. A success that
    // returns 0 bytes stays distinct from -1.
    if (!DeviceIoControl(HANDLE(device), code, buffer, size, buffer, size, &returned, nullptr))
        return -1;
    return long(returned);
}

void WindowsDeviceIo::pause(unsigned ms) { Sleep(ms); }

std::vector<std::u16string> WindowsDeviceIo::hostControllerInterfaces()
{
    std::vector<std::u16string> paths;
    HDEVINFO set = SetupDiGetClassDevsW(&HOST_CONTROLLER_INTERFACE, nullptr, nullptr,
                                        DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
    if (set == INVALID_HANDLE_VALUE)
        return paths;
    SP_DEVICE_INTERFACE_DATA item{};
    // SetupAPI rejects the record unless cbSize is set before the first call.
    item.cbSize = sizeof item;
    for (DWORD i = 0; SetupDiEnumDeviceInterfaces(set, nullptr, &HOST_CONTROLLER_INTERFACE, i, &item); ++i) {
        DWORD needed = 0;
        // This first call is expected to fail: it only reports the size needed. If it fails for
        // another reason, needed stays 0 and the check below skips the item.
        SetupDiGetDeviceInterfaceDetailW(set, &item, nullptr, 0, &needed, nullptr);
        if (needed < sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W) || needed > 65536)
            continue;
        std::vector<uint8_t> buffer(needed);
        auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_W*>(buffer.data());
        // cbSize is the size of the fixed structure, not of the whole buffer; the API refuses
        // other values.
        detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W);
        if (!SetupDiGetDeviceInterfaceDetailW(set, &item, detail, needed, nullptr, nullptr))
            continue;
        // The path may use only what follows its offset. With 104 bytes and an offset of 4, that
        // is 50 characters, and the scan stops there even without a terminator.
        size_t chars = (needed - offsetof(SP_DEVICE_INTERFACE_DETAIL_DATA_W, DevicePath)) / sizeof(wchar_t);
        const char16_t* path = reinterpret_cast<const char16_t*>(detail->DevicePath);
        size_t n = 0;
        while (n < chars && path[n])
            ++n;
        paths.emplace_back(path, n);
    }
    SetupDiDestroyDeviceInfoList(set);
    return paths;
}

} // namespace zel::server
