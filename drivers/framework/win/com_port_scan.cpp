// The present COM-port device interfaces with their hardware ids and port
// names, for the scan of USB-serial adapters.
#include <windows.h>
#include <setupapi.h>

#include <vector>

#include "zel/driver/win_environment.h"

namespace zel::driver {
namespace {

// Not declared by the MinGW headers.
const GUID COMPORT_INTERFACE = {0x86E0D1E0, 0x8089, 0x11D0, {0x9C, 0xE4, 0x08, 0x00, 0x3E, 0x30, 0x1F, 0x73}};
constexpr DWORD MAX_PORTS = 256;

WString firstHardwareId(HDEVINFO set, SP_DEVINFO_DATA& device)
{
    DWORD type = 0, size = 0;
    SetupDiGetDeviceRegistryPropertyW(set, &device, SPDRP_HARDWAREID, &type, nullptr, 0, &size);
    if (size == 0)
        return {};
    std::vector<BYTE> data(size + 2 * sizeof(wchar_t));
    if (!SetupDiGetDeviceRegistryPropertyW(set, &device, SPDRP_HARDWAREID, &type, data.data(), size, &size))
        return {};
    return registryString(data.data(), size, 512);
}

WString portName(HDEVINFO set, SP_DEVINFO_DATA& device)
{
    HKEY key = SetupDiOpenDevRegKey(set, &device, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_READ);
    if (key == INVALID_HANDLE_VALUE || !key)
        return {};
    BYTE data[64 + sizeof(wchar_t)] = {};
    DWORD type = 0, size = 64;
    LONG r = RegQueryValueExW(key, L"PortName", nullptr, &type, data, &size);
    RegCloseKey(key);
    return r == ERROR_SUCCESS && type == REG_SZ ? registryString(data, size, 31) : WString();
}

} // namespace

std::vector<ComPortEntry> WinDriverEnvironment::listComPorts()
{
    std::vector<ComPortEntry> ports;
    HDEVINFO set = SetupDiGetClassDevsW(&COMPORT_INTERFACE, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
    if (set == INVALID_HANDLE_VALUE)
        return ports;
    // The devices of a set made for an interface class are those that expose it.
    for (DWORD i = 0; i < MAX_PORTS; ++i) {
        SP_DEVINFO_DATA device{};
        device.cbSize = sizeof device;
        if (!SetupDiEnumDeviceInfo(set, i, &device))
            break;
        ports.push_back({firstHardwareId(set, device), portName(set, device)});
    }
    SetupDiDestroyDeviceInfoList(set);
    return ports;
}

} // namespace zel::driver
