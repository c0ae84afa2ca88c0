// One way a driver reaches its display (a COM port, USB): the connection
// interface that the framework and the device code rely on.
#pragma once
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <thread>
#include <vector>

#include "zel/driver/config_dialog.h"

#include "zel/platform_types.h"

namespace zel::driver {

class CZelDriver;

class CZelComms {
public:
    explicit CZelComms(CZelDriver& driver) : driver(driver) {}
    virtual ~CZelComms() = default;
    CZelComms(const CZelComms&) = delete;
    CZelComms& operator=(const CZelComms&) = delete;

    // Reads the connection's settings from the driver's settings key.
    virtual void LoadSettings() = 0;
    virtual void CloseDown() {}
    virtual bool Open() = 0;
    virtual bool Close() = 0;
    // length 0: buffer is a NUL-terminated byte string.
    virtual size_t Write(const uint8_t* buffer, size_t length, uint32_t waitMs) = 0;
    virtual size_t Read(uint8_t* buffer, size_t length, uint32_t waitMs) = 0;
    virtual bool IsOpen() const = 0;
    virtual bool ForceRefresh() const { return false; }
    // True when every Read gives one whole packet (an HID report) for the
    // device's packet handler rather than bytes for its parser.
    virtual bool DeliversPackets() const { return false; }
    // Waits up to waitMs until Read has something to give, and no longer:
    // true as soon as it has. A connection without a reader only waits.
    virtual bool AwaitInput(uint32_t waitMs)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(waitMs));
        return false;
    }
    virtual bool Detect(bool autoDetect) = 0;
    // "COM%d" or "USB", cut to size - 1 units; returns the length.
    virtual size_t GetName(WChar* buffer, size_t size) const = 0;
    // The connection's part of dialog 900: its entries of the connection
    // list, with the one to select (an index into list, unchanged for none).
    virtual void AddConnectionEntries(std::vector<ConnectionEntry>& list, int& selected) {}
    // Dialog 900's OK, before the driver takes the choice: the selected entry
    // (null when none) may set the driver's dialogResult and store settings.
    virtual void ApplyConnectionChoice(const ConnectionEntry* selected) {}
    // Whether "Serial Ports..." (dialog 911) applies to this connection.
    virtual bool HasPortsDialog() const { return false; }

    CZelDriver& driver;
    int unitIndex = -1;
};

} // namespace zel::driver
