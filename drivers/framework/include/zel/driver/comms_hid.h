// An HID connection: finds its display in the device listing, opens it
// through the HID backend, and queues every input report on a reader thread
// as one record. Its records are whole packets: they go to the device's
// packet handler as they are, never through a byte parser.
#pragma once
#include <memory>

#include "zel/driver/comms.h"
#include "zel/driver/input_reader.h"
#include "zel/driver/transport.h"

namespace zel::driver {

class CZelCommsHid : public CZelComms {
public:
    static constexpr uint32_t READER_STOP_MS = 5000;

    // Records keep the first recordBytes of each input report.
    CZelCommsHid(CZelDriver& driver, size_t recordBytes);
    ~CZelCommsHid() override;

    void LoadSettings() override { FindDevice(); }
    bool Open() override;
    bool Close() override;
    // One output report: the bytes, zero-padded to the device's output
    // report length.
    size_t Write(const uint8_t* buffer, size_t length, uint32_t waitMs) override;
    // The oldest queued record (up to length bytes); 0 when none is queued.
    size_t Read(uint8_t* buffer, size_t length, uint32_t waitMs) override;
    bool IsOpen() const override { return isOpen; }
    bool DeliversPackets() const override { return true; }
    bool AwaitInput(uint32_t waitMs) override;
    bool Detect(bool autoDetect) override;
    size_t GetName(WChar* buffer, size_t size) const override;

    // Lists the present devices and keeps the one Matches accepts (the last
    // in enumeration order, or the first when firstMatchWins).
    virtual bool FindDevice();
    virtual bool Matches(const HidDeviceEntry& entry) = 0;
    // Asks the open device who it is; false when it does not answer.
    virtual bool IdentifyUsbDevice() = 0;

    bool isOpen = false;
    WString devicePath;
    HidDeviceEntry device;
    uint8_t lastCommand = 0;
    InputReader reader;
    std::shared_ptr<HidTransport> transport;

protected:
    bool firstMatchWins = false;
};

} // namespace zel::driver
