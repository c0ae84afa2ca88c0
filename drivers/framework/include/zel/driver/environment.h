// The platform edge of a driver: settings in the registry, the thread timer,
// key-label files, ANSI text and serial ports. The framework and the device
// code reach the system only through this interface, so they build and test
// natively; the Windows implementation lives in drivers/framework/win.
#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "zel/driver/text.h"
#include "zel/driver/transport.h"

namespace zel::driver {

class CZelDriver;
class SerialPort;

// A COM-port device interface as device setup lists it.
struct ComPortEntry {
    WString hardwareId;   // first hardware id, e.g. "FTDIBUS\COMPORT&VID_0403&PID_FE70"
    WString portName;     // "PortName" of the device, e.g. "COM7"
};

class DriverEnvironment {
public:
    virtual ~DriverEnvironment() = default;

    // Folder of the driver library, without a trailing backslash.
    virtual WString moduleFolder() = 0;

    // The driver's settings key: opened under the current user with full
    // access, else created under the local machine; false when both fail.
    virtual bool openSettingsKey(const WString& path) = 0;
    virtual void closeSettingsKey() = 0;
    virtual std::optional<uint32_t> readDword(const WChar* name) = 0;
    virtual void writeDword(const WChar* name, uint32_t value) = 0;
    // A string value of at most maxUnits units (a stored value without its
    // terminator is cut and terminated, never read beyond).
    virtual std::optional<WString> readString(const WChar* name, size_t maxUnits) = 0;
    virtual void writeString(const WChar* name, const WString& value) = 0;
    // A DWORD under the local machine in another key (read only).
    virtual std::optional<uint32_t> readMachineDword(const WString& keyPath, const WChar* name) = 0;
    // The settings key opened or created under the local machine only.
    virtual bool openMachineSettingsKey(const WString& path) { return openSettingsKey(path); }
    // Names of the subkeys of a local-machine key, and a string value of one
    // (read only); nothing when the key is missing.
    virtual std::vector<WString> machineSubkeys(const WString& keyPath) { return {}; }
    virtual std::optional<WString> readMachineString(const WString& keyPath, const WChar* name, size_t maxUnits)
    {
        return std::nullopt;
    }

    // The 120 ms thread timer; its ticks call driver.OnTimer on this thread.
    virtual bool startTimer(CZelDriver& driver, uint32_t periodMs) = 0;
    virtual void stopTimer() = 0;

    // Names (not paths) of the files in folder matching prefix + "?????.ini",
    // directories excluded, each name once.
    virtual std::vector<WString> listLabelFiles(const WString& folder, const WString& prefix) = 0;
    // A profile string of at most maxUnits units; def when the key is absent.
    virtual WString readProfileString(const WString& file, const WString& section, const WString& key,
                                      const WString& def, size_t maxUnits) = 0;

    virtual WString ansiToWide(const char* text, size_t length) = 0;

    virtual std::unique_ptr<SerialPort> createSerialPort() = 0;
    // At most 256 present COM-port interfaces.
    virtual std::vector<ComPortEntry> listComPorts() = 0;

    // The HID backend of the library: its device listing and its transports
    // (none where a library has no HID backend).
    virtual std::vector<HidDeviceEntry> listHidDevices() { return {}; }
    virtual std::shared_ptr<HidTransport> createHidTransport() { return nullptr; }

    virtual void showMessage(const WString& text, const WString& caption) = 0;

    // Dialog 900 for the driver, modal and without an owner; what it ends
    // with (0 where there is no dialog).
    virtual int runConfigDialog(CZelDriver& driver) { return 0; }
    // Brings an open dialog to the foreground.
    virtual void bringForward(void* window) {}
    // A DWORD under the local machine; false when it could not be written.
    virtual bool writeMachineDword(const WString& keyPath, const WChar* name, uint32_t value) { return false; }
    // One line of debug output.
    virtual void debugLine(const WString& text) {}
};

} // namespace zel::driver
