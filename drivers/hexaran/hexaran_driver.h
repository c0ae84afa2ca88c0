// The hexaran device: a USB HID connection and a serial connection carrying
// one ESC-framed command set; identification, the unit, input packets and
// the display packet of either form.
#pragma once
#include <cstdint>
#include <vector>

#include "hexaran_defs.h"
#include "zel/driver/comms_hid.h"
#include "zel/driver/driver.h"
#include "zel/driver/status_cells.h"

namespace zel::hexaran {

class CHexaranDriver;

class CHexaranCommsUsb : public driver::CZelCommsHid {
public:
    explicit CHexaranCommsUsb(CHexaranDriver& driver);

    bool Matches(const driver::HidDeviceEntry& entry) override;
    bool IdentifyUsbDevice() override;
    void AddConnectionEntries(std::vector<driver::ConnectionEntry>& list, int& selected) override;
    void ApplyConnectionChoice(const driver::ConnectionEntry* selected) override;

    uint32_t cellCount = 0;
    driver::WString modelName;
    int family = 0;

private:
    // Sends one query report and takes what answers within the wait.
    void Ask(uint8_t what);
    CHexaranDriver& hexaran_;
};

class CHexaranDriver : public driver::CZelDriver, private driver::PacketFormat {
public:
    explicit CHexaranDriver(driver::DriverEnvironment& env);
    ~CHexaranDriver() override;

    void LoadDeviceSettings() override;
    bool IdentifyDevice(driver::CZelComms* connection) override;
    bool StartSession(driver::CZelComms* connection) override;
    void CreateBrailleUnit(int index, driver::CZelComms* connection) override;
    void OnPacket(int index, const uint8_t* packet, size_t length) override;
    void WriteDisplay(driver::CBrailleUnit* unit) override;

    bool StatusCellsShown() const { return driver::StatusCellsFit(statusOption, cellCount); }
    // The display packet for the unit's cells: USB form (one report, no
    // doubling) or serial form (ESC-framed, 1B doubled).
    std::vector<uint8_t> BuildDisplayPacket(const driver::CBrailleUnit& unit, bool usb) const;
    CHexaranCommsUsb& usb() const;

    uint32_t cellCount = 0;
    driver::WString modelName;
    int family = 0;
    std::vector<uint8_t> outputBuffer;
    uint8_t keyState[HXR_KEY_BYTES] = {};

private:
    size_t PacketLength(const uint8_t* packet, size_t have) const override;
    void SetKeyByte(driver::CBrailleUnit* unit, uint32_t byteIndex, uint8_t value);
    void ReportRoutingKey(driver::CBrailleUnit* unit, uint32_t key);
};

} // namespace zel::hexaran
