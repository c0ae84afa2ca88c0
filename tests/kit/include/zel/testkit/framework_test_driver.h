// A small device for framework tests: one serial connection, a unit of a
// display strip, a status strip and a buttons strip, and a record of what the
// framework asked of it.
#pragma once
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "zel/testkit/fake_driver_environment.h"
#include "zel/driver/comms_serial.h"
#include "zel/driver/driver.h"

namespace zel::driver::test {

// TestDriver runs the driver framework over one fake serial connection and records each step, so
// that tests can compare the calls with what they expect. IdentifyDevice accepts a port made by
// answeringLine, CreateBrailleUnit builds the unit with its three strips, ParseInputByte collects
// input and WriteDisplay collects the cells. In the other direction KeyLog::callback stores key
// records as raw bytes, which describe() turns into short text. The two halves share one
// convention: strip 2 is the buttons strip.
constexpr std::u16string_view TEST_FTDI_IDS[] = {u"VID_0403&PID_FE70"};

struct TestDriver : CZelDriver {
    explicit TestDriver(FakeEnvironment& env, uint32_t displayCells = 8, uint32_t buttons = 12)
        : CZelDriver(env, ZT("Test")), displayCells(displayCells), buttons(buttons)
    {
        connections.push_back(std::make_unique<CZelCommsSerial>(*this, env.createSerialPort(), TEST_FTDI_IDS));
    }
    // Closes while this class's members and overrides still exist; by the time the base destructor
    // runs they are gone.
    ~TestDriver() override { CloseAll(); }

    bool IdentifyDevice(CZelComms* c) override
    {
        // Recorded before the probe, so ports that fail to answer are listed too. The cast holds
        // because the constructor adds only a CZelCommsSerial.
        identified.push_back(static_cast<CZelCommsSerial*>(c)->currentPort);
        uint8_t b = 0;
        c->Write(reinterpret_cast<const uint8_t*>("?"), 1, 0);
        // A silent port yields no byte and is refused, as is one that answers with anything but
        // '!'.
        return c->Read(&b, 1, 0) == 1 && b == '!';
    }
    bool StartSession(CZelComms*) override { return sessionOk; }
    void CreateBrailleUnit(int index, CZelComms* c) override
    {
        auto* unit = new CBrailleUnit(*this, index, c, ZT("tst"), ZT("Test Model"), "TST8", 3);
        unit->FindLanguages();
        unit->SetupStrip(0, ZT("Display Cells"), STRIP_TYPE_DISPLAY, displayCells, 1, 0, 1, STRIP_FLAGS_DISPLAY);
        unit->SetupStrip(1, ZT("Status Cells"), STRIP_TYPE_STATUS, 2, 2, 0, 1, STRIP_FLAGS_STATUS_WITH_CELLS);
        unit->SetupStrip(2, ZT("Buttons"), STRIP_TYPE_BUTTONS, buttons, 1, 0, 1, 0);
        unit->AddCombination(3, 2, 1, 4);
        unit->AddCombination(7, 0, 5, 0, 1);
        unit->SetDotOrder(0, 3, 1, 4, 2, 5, 6, 7);
        ++created;
        // Handed over last, when the strips and combinations are complete.
        AddUnit(index, unit);
    }
    void ParseInputByte(int index, uint8_t byte) override
    {
        // Stored before the hook runs, so onByte already finds this byte at the end of parsed.
        parsed.push_back(byte);
        if (onByte)
            onByte(index, byte);
    }
    // Counts every call but keeps a frame only when strip 0 has changed, so writes can be larger
    // than the number of frames, for example after a change to the status cells alone.
    void WriteDisplay(CBrailleUnit* unit) override
    {
        ++writes;
        if (unit->CellsChanged(0)) {
            std::vector<uint8_t> frame;
            for (uint32_t i = 0; i < unit->GetCellCount(0); ++i)
                frame.push_back(unit->GetCell(0, i));
            frames.push_back(frame);
        }
    }

    uint32_t displayCells, buttons;
    bool sessionOk = true;
    int created = 0;
    int writes = 0;
    std::vector<int> identified;
    std::vector<uint8_t> parsed;
    std::vector<std::vector<uint8_t>> frames;
    std::function<void(int, uint8_t)> onByte;
};

// A port whose display answers "?" with "!".
inline FakeLine answeringLine()
{
    FakeLine line;
    line.respond = [](FakeLine& l, const std::vector<uint8_t>& bytes) {
        // Looks at the first byte of a write only, and queues one '!' for each write that starts
        // with '?'.
        if (!bytes.empty() && bytes[0] == '?')
            l.waiting.push_back('!');
    };
    return line;
}

// Key events as the callback saw them.
struct KeyLog {
    struct Event {
        int strip;
        std::vector<uint8_t> data;
    };
    std::vector<Event> events;
    // The callback copies this many bytes unchecked, so it must not exceed the record's size. Two
    // bytes cover keys 0 to 15, enough for TestDriver's default of 12 buttons.
    size_t bytes = 2;   // KeyBits size of the buttons strip under test
    // user must point to the KeyLog. The bytes are copied, so the record need not outlive the
    // call.
    static void ZEL_STDCALL callback(void* user, void* keyData, int strip)
    {
        auto* log = static_cast<KeyLog*>(user);
        const auto* p = static_cast<const uint8_t*>(keyData);
        size_t n = strip == 2 ? log->bytes : sizeof(RoutingKey);
        log->events.push_back({strip, std::vector<uint8_t>(p, p + n)});
    }
    // Keys (bit numbers) of a KeyBits event.
    static std::vector<int> keys(const Event& e)
    {
        std::vector<int> k;
        // Key i is bit i % 8 of byte i / 8, lowest bit first: the bytes 0x18 0x01 give keys 3, 4
        // and 8.
        for (size_t i = 0; i < e.data.size() * 8; ++i)
            if (e.data[i / 8] & (1u << (i % 8)))
                k.push_back(int(i));
        return k;
    }
    // "2:3+4" for keys of the buttons strip, "0:(cell,row,action)" otherwise.
    static std::string describe(const Event& e, int buttonsStrip = 2)
    {
        std::string s = std::to_string(e.strip) + ":";
        if (e.strip == buttonsStrip) {
            std::string list;
            for (int k : keys(e))
                list += (list.empty() ? "" : "+") + std::to_string(k);
            return s + list;
        }
        RoutingKey r = routing(e);
        return s + "(" + std::to_string(r.cell) + "," + std::to_string(r.row) + "," + std::to_string(r.action) + ")";
    }
    std::vector<std::string> described() const
    {
        std::vector<std::string> out;
        for (const Event& e : events)
            out.push_back(describe(e));
        return out;
    }
    // The event must hold at least a whole RoutingKey, which the callback ensures for strips other
    // than 2.
    static RoutingKey routing(const Event& e)
    {
        RoutingKey r{};
        std::memcpy(&r, e.data.data(), sizeof r);
        return r;
    }
};

} // namespace zel::driver::test
