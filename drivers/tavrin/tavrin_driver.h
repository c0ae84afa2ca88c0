// The tavrin device: identifies the display, builds its unit, parses its
// input bytes and writes its cells.
#pragma once
#include <cstdint>
#include <vector>

#include "tavrin_defs.h"
#include "zel/driver/driver.h"
#include "zel/driver/status_cells.h"

namespace zel::tavrin {

class CTavrinDriver : public driver::CZelDriver {
public:
    explicit CTavrinDriver(driver::DriverEnvironment& env);
    ~CTavrinDriver() override;

    void LoadDeviceSettings() override;
    bool IdentifyDevice(driver::CZelComms* connection) override;
    bool StartSession(driver::CZelComms* connection) override;
    void CreateBrailleUnit(int index, driver::CZelComms* connection) override;
    void ParseInputByte(int index, uint8_t byte) override;
    void WriteDisplay(driver::CBrailleUnit* unit) override;

    // Status cells only fit a display of more than three cells.
    bool StatusCellsShown() const { return driver::StatusCellsFit(statusOption, cellCount); }
    // The display packet for the unit's composed cells, 1B doubled.
    std::vector<uint8_t> BuildDisplayPacket(const driver::CBrailleUnit& unit) const;

    int layout = TVR_LAYOUT_BRAILLIANT;
    uint32_t cellCount = 0;
    driver::WString modelName;
    std::vector<uint8_t> outputBuffer;
    uint8_t packet[TVR_MAX_PACKET] = {};
    uint32_t packetLength = 0;
    std::vector<uint8_t> routingState;
    std::vector<uint8_t> keyState;
    bool escapePending = false;

private:
    void ActOnPacket(int index);
    void ReportRoutingChanges(driver::CBrailleUnit& unit, const uint8_t* bitmap, uint32_t bytes);
    void SetKeyByte(driver::CBrailleUnit* unit, uint32_t byteIndex, uint8_t value);
    uint32_t RoutingBytes() const;
};

} // namespace zel::tavrin
