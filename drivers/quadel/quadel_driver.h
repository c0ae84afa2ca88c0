// The quadel device: HID displays (USB and Bluetooth) and displays on a
// serial line with a packet protocol, looked for already at initialisation.
#pragma once
#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "quadel_defs.h"
#include "quadel_models.h"
#include "zel/driver/comms_hid.h"
#include "zel/driver/comms_serial.h"
#include "zel/driver/driver.h"
#include "zel/driver/input_reader.h"
#include "zel/driver/packet_assembler.h"

namespace zel::quadel {

class CQuadelCommsUSB : public driver::CZelCommsHid {
public:
    explicit CQuadelCommsUSB(driver::CZelDriver& driver);

    void LoadSettings() override;
    // Output reports go through the control pipe, at most 100 bytes.
    size_t Write(const uint8_t* buffer, size_t length, uint32_t waitMs) override;
    // One record: the input report in 200 zeroed bytes.
    size_t Read(uint8_t* buffer, size_t length, uint32_t waitMs) override;
    // The first present device that matches and answers the identity report.
    bool FindDevice() override;
    bool Matches(const driver::HidDeviceEntry& entry) override;
    bool IdentifyUsbDevice() override;

    uint32_t cellCount = 0;
    QuadelFlags flags;
    // From the driver's description file, read once.
    driver::WString manufacturer;
    std::vector<driver::WString> bluetoothNames;

private:
    void ReadDescription();
    // Whether the device answers the identity feature report.
    bool AnswersIdentity(const driver::WString& path);
    bool descriptionRead_ = false;
};

// The serial connection with a reader thread: what the display sends is
// assembled into packets, however the reads cut it, and sorted into the
// identity replies and the key events.
class CQuadelCommsSerial : public driver::CZelCommsSerial, private driver::PacketFormat {
public:
    using Record = std::vector<uint8_t>;   // ESC, type, length, up to 7 payload bytes
    enum State { CLOSED = 1, OPEN = 3, CLOSING = 4 };

    explicit CQuadelCommsSerial(driver::CZelDriver& driver);
    ~CQuadelCommsSerial() override;

    bool Open() override;
    bool Close() override;
    // Bytes written; 0 when not open.
    size_t Write(const uint8_t* buffer, size_t length, uint32_t waitMs) override;
    // The oldest key packet (no wait), at most its record.
    size_t Read(uint8_t* buffer, size_t length, uint32_t waitMs) override;
    // The oldest identity reply, waiting up to waitMs for one.
    size_t ReadReply(uint8_t* buffer, size_t length, uint32_t waitMs);
    // Until a key packet is there to read, at most waitMs.
    bool AwaitInput(uint32_t waitMs) override;
    bool IsOpen() const override { return state == OPEN; }
    bool Detect(bool autoDetect) override;

    State state = CLOSED;

private:
    size_t PacketLength(const uint8_t* packet, size_t have) const override;
    void Drain();
    static size_t Take(std::deque<Record>& queue, uint8_t* buffer, size_t length);
    bool FindUsbSerialPort();

    std::shared_ptr<driver::SerialPort> port_;
    driver::InputReader reader_;
    driver::PacketAssembler assembler_;
    std::deque<Record> replies_;
    std::deque<Record> keys_;
};

class CBrailliantBiDriver : public driver::CZelDriver {
public:
    explicit CBrailliantBiDriver(driver::DriverEnvironment& env);
    ~CBrailliantBiDriver() override;

    void LoadDeviceSettings() override;
    bool IdentifyDevice(driver::CZelComms* connection) override;
    bool StartSession(driver::CZelComms* connection) override;
    void CreateBrailleUnit(int index, driver::CZelComms* connection) override;
    void WriteDisplay(driver::CBrailleUnit* unit) override;
    void PollInput(int index) override;
    // One HID input record or one serial key packet.
    void ParseInputPacket(int index, const uint8_t* packet, size_t length);

    // Status cells only fit a display of more than three cells.
    bool StatusCellsShown() const { return statusOption && cellCount > QDL_STATUS_CARVED; }
    // The cells as the display takes them: status cells, a blank, the display.
    std::vector<uint8_t> Cells(const driver::CBrailleUnit& unit) const;

    CQuadelCommsUSB& hid() const { return *hid_; }
    CQuadelCommsSerial& serial() const { return *serial_; }

    uint8_t modelType = 0;
    uint32_t cellCount = 0;
    bool isNoteTouch = false;
    bool isMantis = false;
    bool isBi14 = false;
    bool isChameleon = false;
    bool notePressPending = false;
    std::vector<uint8_t> outputBuffer;

protected:
    bool OpenSettingsKey() override;
    void ForgetConnection() override {}

private:
    void ParseHid(driver::CBrailleUnit& unit, const uint8_t* record, size_t length);
    void ParseSerial(driver::CBrailleUnit& unit, const uint8_t* packet, size_t length);
    void ReportRouting(driver::CBrailleUnit& unit, int r);
    bool SerialIdentity();

    CQuadelCommsUSB* hid_;
    CQuadelCommsSerial* serial_;
};

} // namespace zel::quadel
