// The shipped HID backend for real, against the virtual HID devices the
// platform itself provides (its mouse and keyboard): listing, an id that no
// display of ours has, opening, a read that times out, a read cancelled from
// another thread, and a refused feature report.
#include <gtest/gtest.h>

#include <windows.h>

#include <thread>

#include "zel/driver/win_hid.h"

namespace zel::driver {
namespace {

std::vector<HidDeviceEntry> devices()
{
    WinHidBackend backend;
    return backend.list();
}

TEST(WinHid, ListsThePresentDevicesWithTheirAttributes)
{
    std::vector<HidDeviceEntry> list = devices();
    ASSERT_FALSE(list.empty());
    for (const HidDeviceEntry& e : list) {
        EXPECT_FALSE(e.path.empty());
        EXPECT_NE(e.vendorId, 0) << "no attributes for " << std::string(e.path.begin(), e.path.end());
        EXPECT_GT(e.inputReportBytes, 0);
        // None of them is a display vendor of ours.
        EXPECT_NE(e.vendorId, 0x0904);
        EXPECT_NE(e.vendorId, 0x1C71);
    }
}

TEST(WinHid, OpensAndAReadTimesOutWithinItsWait)
{
    std::vector<HidDeviceEntry> list = devices();
    ASSERT_FALSE(list.empty());
    WinHidTransport t;
    ASSERT_TRUE(t.open(list[0].path));
    EXPECT_TRUE(t.isOpen());
    std::vector<uint8_t> buffer(list[0].inputReportBytes + 1);
    DWORD start = GetTickCount();
    EXPECT_EQ(t.read(buffer.data(), buffer.size(), 150), 0u);
    DWORD took = GetTickCount() - start;
    EXPECT_GE(took, 100u);
    EXPECT_LT(took, 2000u);
    EXPECT_TRUE(t.close());
    EXPECT_FALSE(t.isOpen());
    EXPECT_FALSE(t.close());
    EXPECT_EQ(t.read(buffer.data(), buffer.size(), 10), 0u);
}

TEST(WinHid, AWaitingReadIsCancelledFromAnotherThread)
{
    std::vector<HidDeviceEntry> list = devices();
    ASSERT_FALSE(list.empty());
    WinHidTransport t;
    ASSERT_TRUE(t.open(list[0].path));
    std::vector<uint8_t> buffer(list[0].inputReportBytes + 1);
    std::thread canceller([&] {
        Sleep(100);   // the read is waiting by then
        t.cancelReads();
    });
    DWORD start = GetTickCount();
    EXPECT_EQ(t.read(buffer.data(), buffer.size(), 20000), 0u);
    EXPECT_LT(GetTickCount() - start, 5000u);
    canceller.join();
    // Cancelled reads stay cancelled until resumed; then they wait again.
    EXPECT_EQ(t.read(buffer.data(), buffer.size(), 5000), 0u);
    t.resumeReads();
    start = GetTickCount();
    EXPECT_EQ(t.read(buffer.data(), buffer.size(), 100), 0u);
    EXPECT_GE(GetTickCount() - start, 50u);
}

TEST(WinHid, AFeatureReportTheDeviceLacksIsRefused)
{
    std::vector<HidDeviceEntry> list = devices();
    ASSERT_FALSE(list.empty());
    for (const HidDeviceEntry& e : list) {
        if (e.featureReportBytes != 0)
            continue;
        WinHidTransport t;
        ASSERT_TRUE(t.open(e.path));
        uint8_t report[40] = {1};
        EXPECT_FALSE(t.getFeature(report, sizeof report));
        EXPECT_FALSE(t.setFeature(report, sizeof report));
        return;
    }
    GTEST_SKIP() << "every device here has feature reports";
}

TEST(WinHid, AMissingDeviceDoesNotOpen)
{
    WinHidTransport t;
    EXPECT_FALSE(t.open(L"\\\\?\\hid#vid_0904&pid_6201#0#{4d1e55b2-f16f-11cf-88cb-001111000030}"));
    EXPECT_FALSE(t.isOpen());
}

} // namespace
} // namespace zel::driver
