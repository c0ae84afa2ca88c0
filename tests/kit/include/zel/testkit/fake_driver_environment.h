// An in-memory platform edge for driver tests: registry values, label files,
// a timer that ticks only when the test says so, and scripted serial ports.
#pragma once
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "zel/driver/driver.h"
#include "zel/driver/environment.h"
#include "zel/driver/serial_port.h"

namespace zel::driver::test {

// Driver tests set up the maps, lines and hids of FakeEnvironment, run the driver against it, and
// then inspect what it recorded. Serial ports and HID transports created here hold a reference
// back to the environment, so it must outlive them. A write is recorded on the FakeLine or FakeHid
// and handed to its responder within the same call, and what the responder queues is there for the
// next read. Serial lines have no lock; FakeHid has a mutex and a condition variable because its
// reads block on another thread. Timer callbacks run inside tick(), on the caller's thread.
inline WString W(std::string_view s) { return fromAscii(s); }

// One simulated COM port: bytes the driver wrote, bytes waiting for it, and
// a responder that answers writes.
struct FakeLine {
    // Checked by open only: clearing it makes later opens fail, while a port that is already open
    // goes on reading and writing.
    bool present = true;
    std::vector<uint8_t> written;
    std::deque<uint8_t> waiting;
    std::function<void(FakeLine&, const std::vector<uint8_t>&)> respond;
    int opens = 0;
};

class FakeEnvironment;

// One simulated HID device: reports it sends (read by the connection's
// reader thread), reports written to it, and a responder for writes.
struct FakeHid {
    HidDeviceEntry entry;
    // Guards input and written. It is not recursive, so code that holds it must not call send() or
    // writes().
    std::mutex lock;
    std::condition_variable arrived;
    std::deque<std::vector<uint8_t>> input;
    std::vector<std::vector<uint8_t>> written;
    std::function<void(FakeHid&, const std::vector<uint8_t>&)> respond;
    bool present = true;
    int opens = 0;

    void send(std::vector<uint8_t> report)
    {
        std::lock_guard<std::mutex> g(lock);
        input.push_back(std::move(report));
        arrived.notify_all();
    }
    // Returns a copy made under the lock, so a test can look through it while another thread
    // writes further reports.
    std::vector<std::vector<uint8_t>> writes()
    {
        std::lock_guard<std::mutex> g(lock);
        return written;
    }
};

class FakeHidTransport final : public HidTransport {
public:
    explicit FakeHidTransport(FakeEnvironment& env) : env_(env) {}
    bool open(const WString& path) override;
    bool close() override
    {
        bool was = device_ != nullptr;
        device_.reset();
        return was;
    }
    bool isOpen() const override { return device_ != nullptr; }
    size_t read(uint8_t* buffer, size_t length, uint32_t waitMs) override
    {
        // The local copy keeps the mutex and the condition variable alive until this call returns,
        // whatever happens to device_ during the wait.
        std::shared_ptr<FakeHid> d = device_;
        if (!d)
            return 0;
        std::unique_lock<std::mutex> g(d->lock);
        // Counted under the lock before the wait starts, so a rising count shows that a reader has
        // got this far. Calls without an open device are not counted.
        ++reads;
        // Returns 0 both when the time runs out and when reads are cancelled. Cancelling wins over
        // queued input: the report stays in the queue, and further reads return 0 at once until
        // resumeReads().
        if (!d->arrived.wait_for(g, std::chrono::milliseconds(waitMs),
                                 [&] { return cancelled || !d->input.empty(); }) || cancelled)
            return 0;
        std::vector<uint8_t> r = std::move(d->input.front());
        d->input.pop_front();
        // One read takes one whole report. If the buffer is shorter, the rest is lost: a 19-byte
        // report read with length 8 returns 8 and drops the other 11, because the report has
        // already left the queue.
        size_t n = std::min(length, r.size());
        std::copy_n(r.begin(), n, buffer);
        return n;
    }
    size_t write(const uint8_t* buffer, size_t length, uint32_t) override
    {
        std::shared_ptr<FakeHid> d = device_;
        if (!d)
            return 0;
        std::vector<uint8_t> report(buffer, buffer + length);
        {
            std::lock_guard<std::mutex> g(d->lock);
            d->written.push_back(report);
        }
        // Called after the lock is released, because a responder normally answers through send(),
        // which takes the same mutex and would deadlock otherwise.
        if (d->respond)
            d->respond(*d, report);
        return length;
    }
    void cancelReads() override
    {
        if (std::shared_ptr<FakeHid> d = device_) {
            std::lock_guard<std::mutex> g(d->lock);
            // Set under the lock so that a reader cannot test the condition, miss this change and
            // then sleep through the notification. Without an open device the flag is not set at
            // all.
            cancelled = true;
            d->arrived.notify_all();
        }
    }
    void resumeReads() override { cancelled = false; }
    // Feature reports and output reports always fail here, so write() is the one way for a report
    // to reach the fake device.
    bool getFeature(uint8_t*, size_t) override { return false; }
    bool setFeature(const uint8_t*, size_t) override { return false; }
    bool setOutputReport(const uint8_t*, size_t) override { return false; }

    std::atomic<int> reads{0};

private:
    FakeEnvironment& env_;
    std::shared_ptr<FakeHid> device_;
    bool cancelled = false;
};

// Holds just the port number; the bytes live in the environment's lines and are looked up on every
// call. Unread bytes therefore survive a close and a reopen, and removing the line from the map
// makes reads and writes return 0.
class FakeSerialPort final : public SerialPort {
public:
    explicit FakeSerialPort(FakeEnvironment& env) : env_(env) {}
    bool open(int port, const LineSettings& settings) override;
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

class FakeEnvironment final : public DriverEnvironment {
public:
    WString moduleFolder() override { return W("C:\\drv"); }
    // The path is remembered even when opening fails. It does not select the values: dwords and
    // strings serve whichever key is open.
    bool openSettingsKey(const WString& path) override
    {
        keyPath = path;
        keyOpen = keyOpenable;
        return keyOpen;
    }
    void closeSettingsKey() override { keyOpen = false; }
    std::optional<uint32_t> readDword(const WChar* name) override
    {
        auto it = dwords.find(name);
        if (!keyOpen || it == dwords.end())
            return std::nullopt;
        return it->second;
    }
    void writeDword(const WChar* name, uint32_t value) override
    {
        if (keyOpen)
            dwords[name] = value;
        // Notes the name even with the key closed, when nothing is stored, so this list shows
        // attempts and dwords shows results.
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
    // Reads that follow still use dwords and strings, not the machine maps. The flag is never
    // cleared here, so a test that opens several keys has to reset it itself.
    bool openMachineSettingsKey(const WString& path) override
    {
        machineKeyOnly = true;
        return openSettingsKey(path);
    }
    // Derives subkeys from the keys of machineStrings alone. With path "A", the entries "A\B\C|x"
    // and "A\B\D|x" both give "B", which is listed once; "A2\B\C|x" does not match because the
    // prefix ends in a backslash.
    std::vector<WString> machineSubkeys(const WString& path) override
    {
        std::vector<WString> names;
        WString prefix = path + W("\\");
        for (const auto& [k, v] : machineStrings) {
            if (k.compare(0, prefix.size(), prefix) != 0)
                continue;
            WString rest = k.substr(prefix.size());
            WString sub = rest.substr(0, rest.find('\\'));
            if (std::find(names.begin(), names.end(), sub) == names.end())
                names.push_back(sub);
        }
        return names;
    }
    std::optional<WString> readMachineString(const WString& path, const WChar* name, size_t maxUnits) override
    {
        auto it = machineStrings.find(path + W("|") + name);
        if (it == machineStrings.end())
            return std::nullopt;
        return it->second.substr(0, maxUnits);
    }
    std::optional<uint32_t> readMachineDword(const WString& path, const WChar* name) override
    {
        auto it = machine.find(path + W("|") + name);
        if (it == machine.end())
            return std::nullopt;
        return it->second;
    }
    // Keeps one driver: a second start replaces the first. The period is only recorded, since no
    // time passes here.
    bool startTimer(CZelDriver& d, uint32_t periodMs) override
    {
        timerDriver = &d;
        timerPeriod = periodMs;
        ++timerStarts;
        return true;
    }
    void stopTimer() override { timerDriver = nullptr; }
    std::vector<WString> listLabelFiles(const WString&, const WString&) override { return labelFiles; }
    // Entries are keyed "file|section|key" and must match exactly. The limit cuts the default as
    // well as a stored value.
    WString readProfileString(const WString& file, const WString& section, const WString& key, const WString& def,
                              size_t maxUnits) override
    {
        auto it = profile.find(file + W("|") + section + W("|") + key);
        return (it == profile.end() ? def : it->second).substr(0, maxUnits);
    }
    WString ansiToWide(const char* text, size_t length) override
    {
        // Maps each byte to the code unit of the same number, without a code page, and stops at a
        // null byte. The cast to uint8_t prevents sign extension: byte 0xE9 becomes 0x00E9, not
        // 0xFFE9.
        WString out;
        for (size_t i = 0; i < length && text[i]; ++i)
            out += WChar(uint8_t(text[i]));
        return out;
    }
    std::unique_ptr<SerialPort> createSerialPort() override
    {
        auto p = std::make_unique<FakeSerialPort>(*this);
        // The caller owns the port, so this pointer is valid only as long as the caller keeps it.
        lastPort = p.get();
        return p;
    }
    std::vector<ComPortEntry> listComPorts() override { return comPorts; }
    void showMessage(const WString& text, const WString&) override { messages.push_back(text); }
    std::vector<HidDeviceEntry> listHidDevices() override
    {
        std::vector<HidDeviceEntry> list;
        for (auto& h : hids)
            if (h->present)
                list.push_back(h->entry);
        return list;
    }
    std::shared_ptr<HidTransport> createHidTransport() override { return std::make_shared<FakeHidTransport>(*this); }
    int runConfigDialog(CZelDriver& d) override { return dialog ? dialog(d) : 0; }
    void bringForward(void* window) override { broughtForward.push_back(window); }
    bool writeMachineDword(const WString& path, const WChar* name, uint32_t value) override
    {
        if (!machineWritable)
            return false;
        machine[path + W("|") + name] = value;
        return true;
    }
    void debugLine(const WString& text) override { debugLines.push_back(text); }
    // Gives each device its own path, ending in "fake0", "fake1" and so on, because open() finds
    // devices by path. The returned reference stays valid when more are added, since hids holds
    // pointers and the objects do not move.
    FakeHid& addHid(uint16_t vendor, uint16_t product, uint16_t outputBytes)
    {
        auto h = std::make_shared<FakeHid>();
        h->entry.path = W("\\\\?\\hid#fake") + WString(1, WChar('0' + hids.size()));
        h->entry.vendorId = vendor;
        h->entry.productId = product;
        h->entry.inputReportBytes = 19;
        h->entry.outputReportBytes = outputBytes;
        hids.push_back(h);
        return *h;
    }

    void tick(int n = 1)
    {
        // timerDriver is tested before every round because OnTimer may stop the timer: if the
        // second call of tick(5) does so, the other three are skipped.
        for (int i = 0; i < n && timerDriver; ++i)
            timerDriver->OnTimer(0);
    }

    bool keyOpenable = true;
    bool keyOpen = false;
    WString keyPath;
    std::map<WString, uint32_t> dwords;
    std::map<WString, WString> strings;
    std::map<WString, uint32_t> machine;
    std::map<WString, WString> machineStrings;   // "key path|name"
    bool machineKeyOnly = false;
    std::vector<WString> writes;
    CZelDriver* timerDriver = nullptr;
    uint32_t timerPeriod = 0;
    int timerStarts = 0;
    std::vector<WString> labelFiles;
    std::map<WString, WString> profile;
    std::vector<ComPortEntry> comPorts;
    std::vector<WString> messages;
    // A port number without an entry behaves like a missing port: open() fails.
    std::map<int, FakeLine> lines;   // by port number
    std::vector<int> openAttempts;
    FakeSerialPort* lastPort = nullptr;
    std::vector<std::shared_ptr<FakeHid>> hids;
    std::function<int(CZelDriver&)> dialog;   // runs "dialog 900"
    std::vector<void*> broughtForward;
    bool machineWritable = true;
    std::vector<WString> debugLines;
};

inline bool FakeHidTransport::open(const WString& path)
{
    for (auto& h : env_.hids)
        if (h->present && h->entry.path == path) {
            ++h->opens;
            device_ = h;
            return true;
        }
    return false;
}

// Each attempt is logged before the line is looked up, so openAttempts shows the order of a port
// scan, failures included, while opens counts successes. A failed open leaves port_ and settings
// as they were.
inline bool FakeSerialPort::open(int port, const LineSettings& s)
{
    env_.openAttempts.push_back(port);
    auto it = env_.lines.find(port);
    if (it == env_.lines.end() || !it->second.present)
        return false;
    ++it->second.opens;
    settings = s;
    port_ = port;
    return true;
}

// Never waits, whatever timeout is passed: with 3 bytes waiting and a length of 8 it returns 3 at
// once, and with none it returns 0.
inline size_t FakeSerialPort::read(uint8_t* buffer, size_t length, uint32_t)
{
    auto it = env_.lines.find(port_);
    if (!port_ || it == env_.lines.end())
        return 0;
    size_t n = 0;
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
    // Runs after the bytes are in written, so a responder can look at everything sent so far, not
    // just this write.
    if (it->second.respond)
        it->second.respond(it->second, bytes);
    return length;
}

} // namespace zel::driver::test
