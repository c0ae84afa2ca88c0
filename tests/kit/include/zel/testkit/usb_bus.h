// Driving the stand-in USB bus from a test: installing its kernel-mode driver
// as a service of this Wine prefix, and plugging and unplugging devices by
// writing its topology key (read again by the driver on every request).
#pragma once
#include <windows.h>

#include <string>

namespace zel::testkit {

class UsbBus {
public:
    // Installs and starts the driver "<folder>\zel_usb_bus.sys"; true when it runs.
    static bool start(const std::wstring& folder)
    {
        SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
        if (!manager)
            return false;
        std::wstring image = folder + L"\\zel_usb_bus.sys";
        SC_HANDLE service = CreateServiceW(manager, L"ZelTestUsbBus", L"ZelTestUsbBus", SERVICE_ALL_ACCESS,
                                           SERVICE_KERNEL_DRIVER, SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL,
                                           image.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr);
        if (!service)
            service = OpenServiceW(manager, L"ZelTestUsbBus", SERVICE_ALL_ACCESS);
        bool running = false;
        if (service) {
            running = StartServiceW(service, 0, nullptr) || GetLastError() == ERROR_SERVICE_ALREADY_RUNNING;
            CloseServiceHandle(service);
        }
        CloseServiceHandle(manager);
        return running;
    }

    UsbBus() { clear(); }
    ~UsbBus() { clear(); }

    // "HCD<n>" = root hub name; "ZelHub<k>" = its ports ("-", "vvvv:pppp", "vvvv:pppp>ZelHub<j>").
    void set(const std::wstring& name, const std::wstring& value)
    {
        if (HKEY key = open()) {
            RegSetValueExW(key, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                           DWORD((value.size() + 1) * sizeof(wchar_t)));
            RegCloseKey(key);
        }
    }
    void remove(const std::wstring& name)
    {
        if (HKEY key = open()) {
            RegDeleteValueW(key, name.c_str());
            RegCloseKey(key);
        }
    }
    // The next `count` controls fail.
    void failNext(DWORD count)
    {
        if (HKEY key = open()) {
            RegSetValueExW(key, L"FailNext", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&count), sizeof count);
            RegCloseKey(key);
        }
    }
    DWORD failuresLeft()
    {
        DWORD value = 0, size = sizeof value;
        if (HKEY key = open()) {
            RegQueryValueExW(key, L"FailNext", nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &size);
            RegCloseKey(key);
        }
        return value;
    }
    void clear() { RegDeleteKeyW(HKEY_LOCAL_MACHINE, KEY_PATH); }

private:
    static constexpr const wchar_t* KEY_PATH = L"Software\\ZelTest\\UsbBus";
    static HKEY open()
    {
        HKEY key = nullptr;
        if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, KEY_PATH, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) !=
            ERROR_SUCCESS)
            return nullptr;
        return key;
    }
};

} // namespace zel::testkit
