// The transport layer above its backends: the reader thread and its queue,
// packet assembly for ESC-framed lines, and input polling of serial and HID
// connections.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "zel/testkit/framework_test_driver.h"
#include "zel/testkit/wait_until.h"
#include "zel/codes.h"
#include "zel/driver/comms_hid.h"
#include "zel/driver/input_reader.h"
#include "zel/driver/packet_assembler.h"

namespace zel::driver::test {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

std::vector<uint8_t> bytes(const std::string& hex)
{
    std::vector<uint8_t> out;
    for (size_t i = 0; i + 1 < hex.size(); i += 3)
        out.push_back(uint8_t(std::stoul(hex.substr(i, 2), nullptr, 16)));
    return out;
}

std::string hex(const uint8_t* p, size_t n)
{
    static const char* digits = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < n; ++i) {
        if (i)
            s += ' ';
        s += digits[p[i] >> 4];
        s += digits[p[i] & 15];
    }
    return s;
}


// Command 01 carries one byte, 22 a bitmap of 2, 33 two bytes; 77 never
// says its length.
struct SmallFormat : PacketFormat {
    size_t PacketLength(const uint8_t* p, size_t) const override
    {
        switch (p[0]) {
        case 0x01: return 2;
        case 0x22: return 3;
        case 0x33: return 3;
        case 0x77: return 0;
        default: return 1;
        }
    }
};

// A length-prefixed format: type, length, payload.
struct CountedFormat : PacketFormat {
    size_t PacketLength(const uint8_t* p, size_t have) const override { return have < 2 ? 0 : 2 + p[1]; }
};

std::vector<std::string> assemble(PacketAssembler& a, const std::string& line)
{
    std::vector<std::string> packets;
    for (uint8_t b : bytes(line))
        if (auto p = a.Feed(b); !p.empty())
            packets.push_back(hex(p.data(), p.size()));
    return packets;
}

TEST(PacketAssembler, CollectsPacketsOfTheLengthTheDeviceGives)
{
    struct Case {
        const char* line;
        std::vector<std::string> packets;
    } cases[] = {
        {"1b 01 05 1b 33 02 03", {"01 05", "33 02 03"}},
        // A doubled 1B is one data byte, in every position of a packet.
        {"1b 01 1b 1b 1b 33 1b 1b 1b 1b", {"01 1b", "33 1b 1b"}},
        // A single 1B inside a packet starts the next one: the partial one is dropped.
        {"1b 33 07 1b 01 09", {"01 09"}},
        // Bytes after a complete packet belong to none until the next ESC.
        {"1b 22 01 02 03 04 1b 1b 05 1b 01 06", {"22 01 02", "01 06"}},
        // Bytes before the first ESC, and a packet longer than any (4 bytes here).
        {"01 02 1b 77 01 02 03 04 1b 01 0a", {"01 0a"}},
    };
    SmallFormat format;
    PacketAssembler a(format, 4);
    for (const Case& c : cases) {
        a.Reset();
        EXPECT_EQ(assemble(a, c.line), c.packets) << c.line;
    }
}

TEST(PacketAssembler, ResetDropsAPartialPacket)
{
    SmallFormat format;
    PacketAssembler a(format, 4);
    EXPECT_TRUE(assemble(a, "1b 33 01").empty());
    a.Reset();
    EXPECT_TRUE(assemble(a, "02").empty());
    EXPECT_EQ(assemble(a, "1b 33 01 02"), std::vector<std::string>{"33 01 02"});
}

TEST(PacketAssembler, CountedFramingTakesA1BOfAKnownLengthAsData)
{
    CountedFormat format;
    PacketAssembler a(format, 10, EscFraming::Counted);
    EXPECT_EQ(assemble(a, "1b 05 01 1b 1b 06 02 1b 00"), (std::vector<std::string>{"05 01 1b", "06 02 1b 00"}));
    // An ESC before the length is known begins again.
    EXPECT_EQ(assemble(a, "1b 05 1b 06 01 07"), std::vector<std::string>{"06 01 07"});
}

// A transport whose reads take what the test queues, waiting as asked.
struct QueuedTransport : Transport {
    std::mutex lock;
    std::condition_variable cv;
    std::deque<std::vector<uint8_t>> chunks;
    bool cancelled = false;
    bool ignoreCancel = false;
    int reads = 0;
    bool isOpen() const override { return true; }
    size_t read(uint8_t* buffer, size_t length, uint32_t waitMs) override
    {
        std::unique_lock<std::mutex> g(lock);
        ++reads;
        cv.notify_all();
        auto ready = [&] { return (cancelled && !ignoreCancel) || !chunks.empty(); };
        if (!cv.wait_for(g, milliseconds(waitMs), ready) || chunks.empty())
            return 0;
        std::vector<uint8_t> c = std::move(chunks.front());
        chunks.pop_front();
        size_t n = std::min(length, c.size());
        std::copy_n(c.begin(), n, buffer);
        return n;
    }
    size_t write(const uint8_t*, size_t length, uint32_t) override { return length; }
    void cancelReads() override
    {
        std::lock_guard<std::mutex> g(lock);
        cancelled = true;
        cv.notify_all();
    }
    void resumeReads() override
    {
        std::lock_guard<std::mutex> g(lock);
        cancelled = false;
    }
    void push(std::vector<uint8_t> c)
    {
        std::lock_guard<std::mutex> g(lock);
        chunks.push_back(std::move(c));
        cv.notify_all();
    }
    int readCount()
    {
        std::lock_guard<std::mutex> g(lock);
        return reads;
    }
};

TEST(InputReader, QueuesEachReadAsOneRecordInOrder)
{
    auto t = std::make_shared<QueuedTransport>();
    InputReader reader(64, 3, 50);
    reader.Start(t);
    t->push({1, 2, 3, 4, 5});
    t->push({6});
    ASSERT_TRUE(reader.WaitForData(2000));
    ASSERT_TRUE(testkit::waitUntil([&] { return reader.Pending() == 2; }, 2000, 2));
    std::vector<uint8_t> r;
    ASSERT_TRUE(reader.Take(r));
    EXPECT_EQ(r, (std::vector<uint8_t>{1, 2, 3}));   // cut to the record size
    ASSERT_TRUE(reader.Take(r));
    EXPECT_EQ(r, std::vector<uint8_t>{6});
    EXPECT_FALSE(reader.Take(r));

    // The signal stays down until a record arrives after it was reset.
    reader.ResetSignal();
    EXPECT_FALSE(reader.WaitForData(30));
    t->push({7});
    EXPECT_TRUE(reader.WaitForData(2000));
    EXPECT_TRUE(reader.Stop(2000));
    EXPECT_EQ(reader.Pending(), 0u);
}

TEST(InputReader, AReadThatTimesOutIsRetriedAndQueuesNothing)
{
    auto t = std::make_shared<QueuedTransport>();
    InputReader reader(64, 64, 20);
    reader.Start(t);
    ASSERT_TRUE(testkit::waitUntil([&] { return t->readCount() >= 3; }, 2000, 2));
    EXPECT_EQ(reader.Pending(), 0u);
    EXPECT_TRUE(reader.Running());
    t->push({9});
    EXPECT_TRUE(testkit::waitUntil([&] { return reader.Pending() == 1; }, 2000, 2));
}

TEST(InputReader, StopCancelsAWaitingRead)
{
    auto t = std::make_shared<QueuedTransport>();
    InputReader reader(64, 64, 60000);
    reader.Start(t);
    ASSERT_TRUE(testkit::waitUntil([&] { return t->readCount() == 1; }, 2000, 2));
    Clock::time_point start = Clock::now();
    EXPECT_TRUE(reader.Stop(5000));
    EXPECT_LT(Clock::now() - start, milliseconds(1000));
    EXPECT_FALSE(reader.Running());
    // Started again, it reads again (the cancel does not stick).
    reader.Start(t);
    t->push({1});
    EXPECT_TRUE(testkit::waitUntil([&] { return reader.Pending() == 1; }, 2000, 2));
}

TEST(InputReader, AReaderThatDoesNotStopIsLetGoSafely)
{
    auto t = std::make_shared<QueuedTransport>();
    t->ignoreCancel = true;
    {
        InputReader reader(64, 64, 300);
        reader.Start(t);
        ASSERT_TRUE(testkit::waitUntil([&] { return t->readCount() == 1; }, 2000, 2));
        EXPECT_FALSE(reader.Stop(20));
        EXPECT_FALSE(reader.Running());
    }
    // The let-go thread still owns the transport and ends after its read.
    std::weak_ptr<QueuedTransport> weak = t;
    t.reset();
    EXPECT_TRUE(testkit::waitUntil([&] { return weak.expired(); }, 2000, 2));
}

// A device that speaks in packets: serial bytes through the assembler, HID
// reports straight to OnPacket.
struct PacketDriver : TestDriver {
    struct Hid : CZelCommsHid {
        explicit Hid(CZelDriver& d) : CZelCommsHid(d, 8) {}
        bool Matches(const HidDeviceEntry& e) override { return e.vendorId == 0x0904; }
        bool IdentifyUsbDevice() override { return isOpen; }
    };
    explicit PacketDriver(FakeEnvironment& env) : TestDriver(env)
    {
        connections.insert(connections.begin(), std::make_unique<Hid>(*this));
        UsePacketFormat(format, 8);
    }
    ~PacketDriver() override { CloseAll(); }
    void ParseInputByte(int index, uint8_t byte) override { CZelDriver::ParseInputByte(index, byte); }
    void OnPacket(int, const uint8_t* p, size_t n) override { packets.push_back(hex(p, n)); }
    SmallFormat format;
    std::vector<std::string> packets;
};

TEST(PollInput, PacketsSplitAcrossReadsOfASerialLineAreCollected)
{
    FakeEnvironment env;
    env.lines[3] = answeringLine();
    env.dwords[W("port")] = 3;
    PacketDriver driver(env);
    driver.Initialise(ZT("SOFTWARE\\Orvanel\\ZEL\\test"));
    driver.connection = 1;
    driver.CreateBrailleUnit(0, driver.connections[1].get());
    ASSERT_EQ(driver.UnitAt(0)->Open(nullptr, nullptr), RESULT_OK);
    for (const char* chunk : {"1b 33 01", "1b", "1b 1b 01", "02 1b 01"}) {
        for (uint8_t b : bytes(chunk))
            env.lines[3].waiting.push_back(b);
        env.tick();
    }
    EXPECT_EQ(driver.packets, (std::vector<std::string>{"33 01 1b", "01 02"}));
}

TEST(PollInput, HidReportsArePacketsAndNeverGoThroughTheByteParser)
{
    FakeEnvironment env;
    env.addHid(0x1234, 0x0001, 8);
    FakeHid& hid = env.addHid(0x0904, 0x6201, 8);
    PacketDriver driver(env);
    driver.Initialise(ZT("SOFTWARE\\Orvanel\\ZEL\\test"));
    auto& usb = static_cast<PacketDriver::Hid&>(*driver.connections[0]);
    EXPECT_EQ(usb.devicePath, hid.entry.path);
    driver.CreateBrailleUnit(0, &usb);
    ASSERT_EQ(driver.UnitAt(0)->Open(nullptr, nullptr), RESULT_OK);
    // 1B in a report is a plain data byte; each report is one packet.
    hid.send({0x27, 0x1b, 0x00});
    hid.send({0x01, 0x28});
    ASSERT_TRUE(testkit::waitUntil([&] { return usb.reader.Pending() == 2; }, 2000, 2));
    env.tick();
    EXPECT_EQ(driver.packets, (std::vector<std::string>{"27 1b 00", "01 28"}));
    EXPECT_TRUE(driver.parsed.empty());

    // Output reports are padded to the device's report length.
    uint8_t report[] = {0x01, 0xAA};
    EXPECT_EQ(usb.Write(report, sizeof report, 0), 2u);
    EXPECT_EQ(hid.writes().back(), (std::vector<uint8_t>{0x01, 0xAA, 0, 0, 0, 0, 0, 0}));

    // Closing stops the reader; reports sent meanwhile are not read.
    EXPECT_EQ(driver.UnitAt(0)->Close(), RESULT_OK);
    EXPECT_FALSE(usb.reader.Running());
    hid.send({0x01, 0x29});
    env.tick();
    EXPECT_EQ(driver.packets.size(), 2u);
}

TEST(PollInput, AMissingHidDeviceDoesNotOpen)
{
    FakeEnvironment env;
    FakeHid& hid = env.addHid(0x0904, 0x6201, 8);
    PacketDriver driver(env);
    driver.Initialise(ZT("SOFTWARE\\Orvanel\\ZEL\\test"));
    auto& usb = static_cast<PacketDriver::Hid&>(*driver.connections[0]);
    hid.present = false;
    EXPECT_FALSE(usb.Open());
    EXPECT_FALSE(usb.Detect(true));
    usb.Close();
    EXPECT_FALSE(usb.reader.Running());
    hid.present = true;
    EXPECT_TRUE(usb.Detect(true));
}

} // namespace
} // namespace zel::driver::test
