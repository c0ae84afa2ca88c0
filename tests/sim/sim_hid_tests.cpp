// The simulator HID backend of the drivers' test builds against the display
// simulator's HID devices: the listing, opening, reports both ways, a read
// cancelled from another thread, and a device unplugged under an open
// transport.
#include <gtest/gtest.h>

#include <windows.h>

#include <thread>

#include "zel/testkit/sim_display.h"
#include "zel/testkit/sim_hid.h"

namespace zel::sim {
namespace {

using driver::HidDeviceEntry;

HidDeviceEntry simulated(SimHidBackend& backend, uint16_t product)
{
    for (const HidDeviceEntry& e : backend.list())
        if (e.productId == product)
            return e;
    return {};
}

TEST(SimHid, ListsTheSimulatedDevicesWithTheirReportLengths)
{
    SimHidBackend backend;
    std::vector<HidDeviceEntry> list = backend.list();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].vendorId, 0x0904);
    EXPECT_EQ(list[0].productId, 0x6201);
    EXPECT_EQ(list[0].inputReportBytes, 19);
    EXPECT_EQ(list[0].outputReportBytes, 48);
    EXPECT_FALSE(list[0].path.empty());
}

TEST(SimHid, ReportsTravelBothWaysAndAReadWaitsAtMostItsTime)
{
    SimHidBackend backend;
    HidDeviceEntry e = simulated(backend, 0x6201);
    auto t = backend.create();
    ASSERT_TRUE(t->open(e.path));
    uint8_t buffer[64] = {};
    DWORD start = GetTickCount();
    EXPECT_EQ(t->read(buffer, sizeof buffer, 100), 0u);
    EXPECT_LT(GetTickCount() - start, 2000u);

    std::vector<uint8_t> query(e.outputReportBytes, 0);
    query[0] = 0x02;
    query[1] = 0x01;
    EXPECT_EQ(t->write(query.data(), query.size(), 0), query.size());
    ASSERT_EQ(t->read(buffer, sizeof buffer, 5000), 18u);
    EXPECT_EQ(buffer[0], 0x01);
    EXPECT_EQ(buffer[1], 40);
    // A report shorter than the device's is refused, as a device does.
    EXPECT_EQ(t->write(query.data(), 2, 0), 0u);
    uint8_t feature[8] = {1};
    EXPECT_FALSE(t->getFeature(feature, sizeof feature));
    EXPECT_TRUE(t->close());
    EXPECT_FALSE(t->isOpen());
}

TEST(SimHid, AWaitingReadIsCancelledAndAnUnpluggedDeviceGoes)
{
    SimHidBackend backend;
    HidDeviceEntry e = simulated(backend, 0x6201);
    auto t = backend.create();
    ASSERT_TRUE(t->open(e.path));
    std::thread canceller([&] {
        Sleep(100);   // the read is waiting by then
        t->cancelReads();
    });
    uint8_t buffer[64];
    DWORD start = GetTickCount();
    EXPECT_EQ(t->read(buffer, sizeof buffer, 20000), 0u);
    EXPECT_LT(GetTickCount() - start, 5000u);
    canceller.join();
    t->resumeReads();

    SimDisplay control;
    ASSERT_TRUE(control.connect(100));
    EXPECT_EQ(control.command("unplug"), "ok");
    EXPECT_EQ(t->read(buffer, sizeof buffer, 2000), 0u);
    EXPECT_TRUE(backend.list().empty());
    EXPECT_FALSE(backend.create()->open(e.path));
    EXPECT_EQ(control.command("plug"), "ok");
    EXPECT_EQ(backend.list().size(), 1u);
    EXPECT_TRUE(backend.create()->open(e.path));
}

} // namespace
} // namespace zel::sim
