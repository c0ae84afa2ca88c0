// The Windows implementation of the driver's platform edge.
#pragma once
#include <windows.h>

#include "zel/driver/environment.h"

namespace zel::driver {

// The driver library's module handle, stored by DllMain.
extern HINSTANCE g_module;

class WinDriverEnvironment final : public DriverEnvironment {
public:
    // hid: the library's HID backend, or none.
    explicit WinDriverEnvironment(HidBackend* hid = nullptr) : hid_(hid) {}
    ~WinDriverEnvironment() override;

    WString moduleFolder() override;
    bool openSettingsKey(const WString& path) override;
    void closeSettingsKey() override;
    std::optional<uint32_t> readDword(const WChar* name) override;
    void writeDword(const WChar* name, uint32_t value) override;
    std::optional<WString> readString(const WChar* name, size_t maxUnits) override;
    void writeString(const WChar* name, const WString& value) override;
    std::optional<uint32_t> readMachineDword(const WString& keyPath, const WChar* name) override;
    bool openMachineSettingsKey(const WString& path) override;
    std::vector<WString> machineSubkeys(const WString& keyPath) override;
    std::optional<WString> readMachineString(const WString& keyPath, const WChar* name, size_t maxUnits) override;
    bool startTimer(CZelDriver& driver, uint32_t periodMs) override;
    void stopTimer() override;
    std::vector<WString> listLabelFiles(const WString& folder, const WString& prefix) override;
    WString readProfileString(const WString& file, const WString& section, const WString& key, const WString& def,
                              size_t maxUnits) override;
    WString ansiToWide(const char* text, size_t length) override;
    std::unique_ptr<SerialPort> createSerialPort() override;
    std::vector<ComPortEntry> listComPorts() override;
    std::vector<HidDeviceEntry> listHidDevices() override;
    std::shared_ptr<HidTransport> createHidTransport() override;
    void showMessage(const WString& text, const WString& caption) override;
    int runConfigDialog(CZelDriver& driver) override;
    void bringForward(void* window) override;
    bool writeMachineDword(const WString& keyPath, const WChar* name, uint32_t value) override;
    void debugLine(const WString& text) override;

private:
    HidBackend* hid_;
    CZelDriver* dialogDriver_ = nullptr;   // while its dialog 900 runs
    HKEY settingsKey_ = nullptr;
    UINT_PTR timerId_ = 0;
};

// The HID backend a driver library is built with: SetupAPI and hid.dll in
// the shipped library, the display simulator in a test build.
HidBackend& libraryHidBackend();

// A registry string of at most maxUnits units from raw value bytes: cut at
// the first NUL, terminated whether or not the stored value was.
WString registryString(const BYTE* data, DWORD bytes, size_t maxUnits);

} // namespace zel::driver
