// An in-memory platform edge for driver tests: registry values, label files,
// a timer that ticks only when the test says so, and scripted serial ports.
#pragma once
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "zel/driver/driver.h"
#include "zel/driver/environment.h"
#include "zel/driver/serial_port.h"

namespace zel::driver::test {

// Replaces the platform with plain containers that a test fills beforehand and inspects
// afterwards. A port made by createSerialPort refers back to the environment and finds its
// FakeLine by number on each open, read and write, so the environment must outlive its ports.
// Written bytes are logged and then handed to the line's responder, which can queue an answer for
// a later read. Nothing happens in the background: the timer handler runs only inside tick().
inline WString W(std::string_view s) { return fromAscii(s); }

// One simulated COM port: bytes the driver wrote, bytes waiting for it, and
// a responder that answers writes.
struct FakeLine {
    // A line with this set to false fails to open, just like a port number that has no line.
    bool present = true;
    std::vector<uint8_t> written;
    std::deque<uint8_t> waiting;
    // Receives the line itself, so it can append to waiting, and only the bytes of the current
    // write, not all that was written before.
    std::function<void(FakeLine&, const std::vector<uint8_t>&)> respond;
    int opens = 0;
};

class FakeEnvironment;

class FakeSerialPort final : public SerialPort {
public:
    explicit FakeSerialPort(FakeEnvironment& env) : env_(env) {}
    bool open(int port, const LineSettings& settings) override;
    // Port number 0 doubles as the closed state, so closing answers whether a port was open and a
    // second close gives false.
    bool close(const LineSettings&) override
    {
        bool was = port_ != 0;
        port_ = 0;
        return was;
    }
    bool isOpen() const override { return port_ != 0; }
    size_t read(uint8_t* buffer, size_t length, uint32_t) override;
    size_t write(const uint8_t* buffer, size_t length, uint32_t) override;
    int port() const { return port_; }
    LineSettings settings;

private:
    FakeEnvironment& env_;
    int port_ = 0;
};

// The driver's own settings can be read and stored only while the key is open; machine values and
// profile strings do not depend on it.
class FakeEnvironment final : public DriverEnvironment {
public:
    WString moduleFolder() override { return W("C:\\drv"); }
    bool openSettingsKey(const WString& path) override
    {
        keyPath = path;
        keyOpen = keyOpenable;
        return keyOpen;
    }
    void closeSettingsKey() override { keyOpen = false; }
    std::optional<uint32_t> readDword(const WChar* name) override
    {
        // find() keeps a read from adding an entry, which matters because tests count the entries
        // and check for absent ones.
        auto it = dwords.find(name);
        if (!keyOpen || it == dwords.end())
            return std::nullopt;
        return it->second;
    }
    void writeDword(const WChar* name, uint32_t value) override
    {
        if (keyOpen)
            dwords[name] = value;
        // The name is logged even when the key is closed and the value is dropped, so this list
        // holds attempts, not stored values.
        writes.push_back(WString(name));
    }
    std::optional<WString> readString(const WChar* name, size_t maxUnits) override
    {
        auto it = strings.find(name);
        if (!keyOpen || it == strings.end())
            return std::nullopt;
        return it->second.substr(0, maxUnits);
    }
    void writeString(const WChar* name, const WString& value) override
    {
        if (keyOpen)
            strings[name] = value;
    }
    std::optional<uint32_t> readMachineDword(const WString& path, const WChar* name) override
    {
        auto it = machine.find(path + W("|") + name);
        if (it == machine.end())
            return std::nullopt;
        return it->second;
    }
    bool startTimer(CZelDriver& d, uint32_t periodMs) override
    {
        // There is one timer: a second start replaces the driver and the period of the first.
        timerDriver = &d;
        timerPeriod = periodMs;
        ++timerStarts;
        return true;
    }
    void stopTimer() override { timerDriver = nullptr; }
    std::vector<WString> listLabelFiles(const WString&, const WString&) override { return labelFiles; }
    WString readProfileString(const WString& file, const WString& section, const WString& key, const WString& def,
                              size_t maxUnits) override
    {
        auto it = profile.find(file + W("|") + section + W("|") + key);
        // The length limit applies to the default as well as to a stored string.
        return (it == profile.end() ? def : it->second).substr(0, maxUnits);
    }
    WString ansiToWide(const char* text, size_t length) override
    {
        WString out;
        // The cast to uint8_t prevents sign extension: the byte 0xE9 becomes 0x00E9, not 0xFFE9.
        // The text ends at length or at a zero byte, whichever comes first.
        for (size_t i = 0; i < length && text[i]; ++i)
            out += WChar(uint8_t(text[i]));
        return out;
    }
    std::unique_ptr<SerialPort> createSerialPort() override
    {
        auto p = std::make_unique<FakeSerialPort>(*this);
        // This pointer does not own the port and is valid only as long as the caller keeps the
        // returned object.
        lastPort = p.get();
        return p;
    }
    std::vector<ComPortEntry> listComPorts() override { return comPorts; }
    void showMessage(const WString& text, const WString&) override { messages.push_back(text); }

    void tick(int n = 1)
    {
        // The driver is checked before each tick because the handler may stop the timer.
        for (int i = 0; i < n && timerDriver; ++i)
            timerDriver->OnTimer(0);
    }

    bool keyOpenable = true;
    bool keyOpen = false;
    WString keyPath;
    std::map<WString, uint32_t> dwords;
    std::map<WString, WString> strings;
    std::map<WString, uint32_t> machine;
    std::vector<WString> writes;
    CZelDriver* timerDriver = nullptr;
    uint32_t timerPeriod = 0;
    int timerStarts = 0;
    std::vector<WString> labelFiles;
    std::map<WString, WString> profile;
    std::vector<ComPortEntry> comPorts;
    std::vector<WString> messages;
    std::map<int, FakeLine> lines;   // by port number
    std::vector<int> openAttempts;
    FakeSerialPort* lastPort = nullptr;
};

inline bool FakeSerialPort::open(int port, const LineSettings& s)
{
    // Recorded before the lookup, so failed attempts are listed too; the line's opens counts only
    // those that succeed.
    env_.openAttempts.push_back(port);
    auto it = env_.lines.find(port);
    if (it == env_.lines.end() || !it->second.present)
        return false;
    ++it->second.opens;
    settings = s;
    port_ = port;
    return true;
}

inline size_t FakeSerialPort::read(uint8_t* buffer, size_t length, uint32_t)
{
    auto it = env_.lines.find(port_);
    if (!port_ || it == env_.lines.end())
        return 0;
    size_t n = 0;
    // Takes what is there and never waits: with 9 and 8 waiting and a length of 1, it returns 9
    // and leaves 8 for the next read.
    while (n < length && !it->second.waiting.empty()) {
        buffer[n++] = it->second.waiting.front();
        it->second.waiting.pop_front();
    }
    return n;
}

inline size_t FakeSerialPort::write(const uint8_t* buffer, size_t length, uint32_t)
{
    auto it = env_.lines.find(port_);
    if (!port_ || it == env_.lines.end())
        return 0;
    std::vector<uint8_t> bytes(buffer, buffer + length);
    it->second.written.insert(it->second.written.end(), bytes.begin(), bytes.end());
    // The bytes are logged first, so the responder already finds them at the end of written.
    if (it->second.respond)
        it->second.respond(it->second, bytes);
    return length;
}

} // namespace zel::driver::test
