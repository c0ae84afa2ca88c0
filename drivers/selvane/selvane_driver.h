// The selvane device: identity and its acknowledgement, the unit, Q packets
// of keys, rockers and routing keys, and the display packet.
#pragma once
#include <cstdint>
#include <vector>

#include "selvane_defs.h"
#include "selvane_models.h"
#include "zel/driver/driver.h"
#include "zel/driver/status_cells.h"

namespace zel::selvane {

// The private PacketFormat base lets the driver hand itself over as the description of its own
// packets, through PacketLength.
class CSelvaneDriver : public driver::CZelDriver, private driver::PacketFormat {
public:
    explicit CSelvaneDriver(driver::DriverEnvironment& env);
    ~CSelvaneDriver() override;

    void LoadDeviceSettings() override;
    bool IdentifyDevice(driver::CZelComms* connection) override;
    bool StartSession(driver::CZelComms* connection) override;
    void CreateBrailleUnit(int index, driver::CZelComms* connection) override;
    void OnPacket(int index, const uint8_t* packet, size_t length) override;
    void WriteDisplay(driver::CBrailleUnit* unit) override;

    bool StatusCellsShown() const { return driver::StatusCellsFit(statusOption, cellCount); }
    std::vector<uint8_t> BuildDisplayPacket(const driver::CBrailleUnit& unit) const;

    // Decides the field offsets and minimum length of Q packets; set together with keyCount when a
    // unit is created.
    SlvLayout layout = SLV_LAYOUT_64;
    uint32_t cellCount = 0;
    driver::WString modelName;
    std::vector<uint8_t> outputBuffer;
    // The last routing bitmap, one bit per cell, against which the next one is compared.
    std::vector<uint8_t> routingState;
    // One bit per key of the buttons strip. Key, extra and rocker fields each change their own
    // part, and reports send the whole.
    std::vector<uint8_t> keyState;
    uint32_t keyCount = 0;
    // Zero until a known display identifies itself; Q packets with other values are dropped.
    uint16_t deviceId1 = 0, deviceId2 = 0;

private:
    size_t PacketLength(const uint8_t* packet, size_t have) const override;
    // The identity exchange; false when the display stayed silent.
    bool Identify(driver::CZelComms* connection);
    // Needs a P packet of at least the minimum length, which OnPacket checks.
    void OnIdentity(const uint8_t* p);
    void OnData(driver::CBrailleUnit& unit, const uint8_t* p);
    void SetKey(int key, bool down);
    void ReportKeys(driver::CBrailleUnit& unit);
    bool ReportRoutingChanges(driver::CBrailleUnit& unit, const uint8_t* bitmap);
};

} // namespace zel::selvane
