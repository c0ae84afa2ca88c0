/*
 * Drives displays over HID reports or a packet serial line. Each connection class finds and
 * identifies its device and turns input into records; PollInput fetches these and hands them to
 * the parser of the unit's connection. On the serial side a reader collects bytes, and Drain cuts
 * them into packets and sorts them into separate queues for identity replies and keys. The cell
 * count and model flags must be known before CreateBrailleUnit runs, because they choose the
 * model, the strips and later the mapping from key codes to key indexes.
 */
#include "quadel_driver.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

#include "zel/driver/display_cells.h"

namespace zel::quadel {

using namespace zel::driver;

namespace {

WString toWide(std::u16string_view text) { return WString(text.begin(), text.end()); }

// An empty part counts as not found; a plain find would match it in every text.
bool contains(const WString& text, const WString& part) { return !part.empty() && text.find(part) != WString::npos; }

void pause(uint32_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

LineSettings quadelLine()
{
    LineSettings s;
    s.baudRate = 9600;
    s.dtrControl = 1;   // enabled
    return s;
}

constexpr uint8_t IDENTITY_QUERY[] = {QDL_ESC, QDL_PKT_IDENTITY_QUERY, 0x00};
// Codes that end a key list in ParseHid: the collected keys are flushed and the rest of the record
// is ignored.
constexpr uint8_t HID_CHORD_ENDS[] = {0x1E, 0x1F, 0x20, 0x22};
constexpr const char* USB_SERIAL_KEY = "SYSTEM\\CurrentControlSet\\Enum\\USB\\Vid_1c71&Pid_c005";
constexpr size_t MAX_BLUETOOTH_NAMES = 100;
constexpr size_t PROFILE_UNITS = 255;

} // namespace

// ---------------------------------------------------------------- HID

CQuadelCommsUSB::CQuadelCommsUSB(CZelDriver& driver) : CZelCommsHid(driver, QDL_RECORD_BYTES)
{
    firstMatchWins = true;
}

void CQuadelCommsUSB::ReadDescription()
{
    if (descriptionRead_)
        return;
    // Set before reading, so the file is consulted once even if it is missing or empty.
    descriptionRead_ = true;
    DriverEnvironment& env = driver.environment();
    WString file = driver.moduleFolder + ZT("\\") + fromAscii("quadel") + ZT(".sdi");
    WString section = ZT("BluetoothHID");
    manufacturer = env.readProfileString(file, section, ZT("manufacturer"), WString(), PROFILE_UNITS);
    for (size_t i = 0; i < MAX_BLUETOOTH_NAMES; ++i) {
        WString name = env.readProfileString(file, section, formatIndex(ZT("Name%02d"), int(i), 16), WString(),
                                             PROFILE_UNITS);
        // The list ends at the first gap: with Name00, Name01 and Name03 present, only the first
        // two are used.
        if (name.empty())
            break;
        bluetoothNames.push_back(name);
    }
}

void CQuadelCommsUSB::LoadSettings()
{
    // Must precede the search: Matches compares entries of other vendors with these strings and
    // refuses them all while the manufacturer is empty.
    ReadDescription();
    FindDevice();
}

bool CQuadelCommsUSB::Matches(const HidDeviceEntry& entry)
{
    // For our own vendor id the product id alone decides; the strings are not tried as a second
    // chance.
    if (entry.vendorId == QDL_VENDOR) {
        QuadelFlags f;
        return knownProduct(entry.productId, f);
    }
    // Over Bluetooth any vendor: the strings must name one of ours.
    return !manufacturer.empty() && contains(entry.manufacturer, manufacturer) &&
           std::any_of(bluetoothNames.begin(), bluetoothNames.end(),
                       [&](const WString& n) { return contains(entry.product, n); });
}

bool CQuadelCommsUSB::AnswersIdentity(const WString& path)
{
    // Uses a transport of its own and closes it again, so the connection's open state is
    // untouched.
    std::shared_ptr<HidTransport> t = driver.environment().createHidTransport();
    if (!t || !t->open(path))
        return false;
    // The first byte names the report wanted, and the answer must carry the same number to count.
    uint8_t report[QDL_FEATURE_BYTES] = {QDL_FEATURE_IDENTITY};
    bool answered = t->getFeature(report, sizeof report) && report[0] == QDL_FEATURE_IDENTITY;
    t->close();
    return answered;
}

bool CQuadelCommsUSB::FindDevice()
{
    // A device found before and gone since is not kept.
    devicePath.clear();
    device = HidDeviceEntry{};
    for (const HidDeviceEntry& entry : driver.environment().listHidDevices()) {
        // The entry is matched first, so that only likely devices are opened and queried.
        if (!Matches(entry) || !AnswersIdentity(entry.path))
            continue;
        device = entry;
        devicePath = entry.path;
        // Reset first, so that no flag of a previously found device survives.
        flags = QuadelFlags{};
        if (entry.vendorId == QDL_VENDOR) {
            knownProduct(entry.productId, flags);
        } else {
            // These devices are not looked up by product id, so their product name supplies the
            // flags.
            flags.noteTouch = contains(entry.product, ZT("BrailleNote Touch"));
            flags.mantis = contains(entry.product, ZT("APH Mantis"));
        }
        return true;
    }
    return false;
}

bool CQuadelCommsUSB::IdentifyUsbDevice()
{
    if (!isOpen || !transport)
        return false;
    cellCount = 0;
    // A count of 0 is treated like a failed read and tried again.
    for (uint32_t attempt = 0; attempt < QDL_IDENTIFY_ATTEMPTS && cellCount == 0; ++attempt) {
        uint8_t report[QDL_FEATURE_BYTES] = {QDL_FEATURE_IDENTITY};
        if (transport->getFeature(report, sizeof report) && report[0] == QDL_FEATURE_IDENTITY)
            cellCount = report[QDL_FEATURE_CELLS_AT];
    }
    return cellCount != 0;
}

size_t CQuadelCommsUSB::Write(const uint8_t* buffer, size_t length, uint32_t)
{
    if (!isOpen || !transport || !buffer || length == 0)
        return 0;
    // Longer output is cut, and the cut length is what gets returned. 80 cells with their 4 header
    // bytes make 84 and fit.
    length = std::min<size_t>(length, QDL_MAX_OUTPUT);
    return transport->setOutputReport(buffer, length) ? length : 0;
}

size_t CQuadelCommsUSB::Read(uint8_t* buffer, size_t length, uint32_t waitMs)
{
    // A whole report is read into a zeroed record, then copied as far as the caller has room; the
    // rest is lost. The result is the number of bytes copied, not received, so callers see zeros
    // after a short report. ParseHid takes such a zero as the end of the key list.
    uint8_t record[QDL_RECORD_BYTES] = {};
    if (!buffer || CZelCommsHid::Read(record, sizeof record, waitMs) == 0)
        return 0;
    size_t n = std::min<size_t>(length, sizeof record);
    std::memcpy(buffer, record, n);
    return n;
}

// ---------------------------------------------------------------- serial

CQuadelCommsSerial::CQuadelCommsSerial(CZelDriver& driver)
    : CZelCommsSerial(driver, nullptr, {}, quadelLine()), port_(driver.environment().createSerialPort()),
      reader_(QDL_SERIAL_READ_BYTES, QDL_SERIAL_READ_BYTES, 0, QDL_SERIAL_POLL_MS), assembler_(*this, 2 + 255, EscFraming::Counted)
{
    recordsConnection = false;
    listPorts = QDL_SERIAL_PORTS;
}

// The reader works on port_, so it must be stopped before the members go away.
CQuadelCommsSerial::~CQuadelCommsSerial() { Close(); }

size_t CQuadelCommsSerial::PacketLength(const uint8_t* packet, size_t have) const
{
    // 0 means the length is not known yet. The ESC is not counted; the longest packet is 2 + 255
    // bytes, the size given to the assembler.
    return have >= 2 ? 2 + size_t(packet[1]) : 0;   // type, length, payload
}

bool CQuadelCommsSerial::Open()
{
    if (currentPort == 0 || !port_)
        return false;
    Close();
    if (!port_->open(currentPort, lineSettings)) {
        port_->close(ClosingSettings());
        return false;
    }
    // Half a packet or old records from an earlier session must not mix with the new one, so all
    // is cleared before the reader starts.
    assembler_.Reset();
    replies_.clear();
    keys_.clear();
    reader_.Start(port_);
    state = OPEN;
    pause(100);
    return true;
}

bool CQuadelCommsSerial::Close()
{
    // Returns false when there was nothing to close.
    if (!port_ || (state == CLOSED && !port_->isOpen()))
        return false;
    replies_.clear();
    keys_.clear();
    // From here on Read, ReadReply and Write refuse. The reader is stopped before the port it
    // reads from is closed.
    state = CLOSING;
    reader_.Stop(10000);
    port_->close(ClosingSettings());
    state = CLOSED;
    return true;
}

size_t CQuadelCommsSerial::Write(const uint8_t* buffer, size_t length, uint32_t waitMs)
{
    if (state != OPEN || !buffer)
        return 0;
    // A length of 0 means the buffer ends at its first zero byte. Data containing zeros needs its
    // length given: the identity query 1B 00 00 would be measured as 1 byte.
    if (length == 0)
        while (buffer[length])
            ++length;
    return port_->write(buffer, length, waitMs);
}

// Everything the reader queued, cut into packets; a packet split across two
// reads is completed by the second.
void CQuadelCommsSerial::Drain()
{
    for (const std::vector<uint8_t>& chunk : reader_.TakeAll()) {
        for (uint8_t byte : chunk) {
            std::span<const uint8_t> p = assembler_.Feed(byte);
            if (p.empty())
                continue;
            // The assembler delivers packets without the ESC. Putting it back gives fixed offsets:
            // type at 1, payload length at 2, payload from 3.
            Record record{QDL_ESC};
            // At most 10 bytes are kept, ESC included, so the length byte of a long packet can
            // state more than the record holds.
            record.insert(record.end(), p.begin(), p.begin() + std::min<size_t>(p.size(), QDL_RECORD - 1));
            // Two queues keep a key press from being taken for an identity reply, and polling for
            // keys from swallowing a reply. Packets of other types are dropped.
            if (p[0] == QDL_PKT_IDENTITY)
                replies_.push_back(std::move(record));
            else if (p[0] == QDL_PKT_PRESS || p[0] == QDL_PKT_RELEASE)
                keys_.push_back(std::move(record));
        }
    }
    // What was still queued in the reader is discarded if the connection is no longer open.
    if (state != OPEN) {
        replies_.clear();
        keys_.clear();
    }
}

size_t CQuadelCommsSerial::Take(std::deque<Record>& queue, uint8_t* buffer, size_t length)
{
    if (queue.empty() || !buffer)
        return 0;
    // A reference into the queue: it must be copied out before the pop. A record longer than the
    // buffer loses its tail.
    const Record& r = queue.front();
    size_t n = std::min(length, r.size());
    std::memcpy(buffer, r.data(), n);
    queue.pop_front();
    return n;
}

// Does not wait, whatever wait is passed; AwaitInput is the call that waits for keys.
size_t CQuadelCommsSerial::Read(uint8_t* buffer, size_t length, uint32_t)
{
    if (state != OPEN)
        return 0;
    Drain();
    return Take(keys_, buffer, length);
}

size_t CQuadelCommsSerial::ReadReply(uint8_t* buffer, size_t length, uint32_t waitMs)
{
    if (state != OPEN)
        return 0;
    auto start = std::chrono::steady_clock::now();
    // The signal is reset before draining, not after. Data that arrives in between then leaves it
    // set and the wait below ends at once; the other way round that wake-up would be lost.
    reader_.ResetSignal();
    Drain();
    while (replies_.empty()) {
        auto waited = std::chrono::steady_clock::now() - start;
        // Computed anew on each pass, because a key or a partial packet also ends the wait without
        // bringing a reply. The subtraction is signed, so running over the time gives 0 and not a
        // huge wait.
        uint32_t left = uint32_t(std::max<long long>(
            0, waitMs - std::chrono::duration_cast<std::chrono::milliseconds>(waited).count()));
        if (left == 0 || !reader_.WaitForData(left))
            break;
        reader_.ResetSignal();
        Drain();
    }
    // After a timeout the queue is empty and the result is 0.
    return Take(replies_, buffer, length);
}

bool CQuadelCommsSerial::AwaitInput(uint32_t waitMs)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    // The queue is checked before the time, so a wait of 0 still notices a key that is already
    // there.
    for (;;) {
        reader_.ResetSignal();
        Drain();
        if (!keys_.empty())
            return true;
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        // A part of a packet signals too: wait on for the rest.
        if (left.count() <= 0 || !reader_.WaitForData(uint32_t(left.count())))
            return false;
    }
}

bool CQuadelCommsSerial::FindUsbSerialPort()
{
    DriverEnvironment& env = driver.environment();
    WString key = fromAscii(USB_SERIAL_KEY);
    // Each subkey is one device instance that may have its own COM port; those without a usable
    // port name are skipped.
    for (const WString& instance : env.machineSubkeys(key)) {
        auto name = env.readMachineString(key + ZT("\\") + instance + ZT("\\Device Parameters"), ZT("PortName"), 16);
        int port = name ? comPortNumber(*name) : 0;
        if (port == 0)
            continue;
        // Set before probing, since Open uses whatever port is named here.
        currentPort = port;
        if (Probe())
            return true;
    }
    return false;
}

bool CQuadelCommsSerial::Detect(bool autoDetect)
{
    // The general port search goes first; the ports registered for the USB serial device are tried
    // only if it fails.
    bool found = ProbePorts(autoDetect, QDL_SERIAL_PORTS);
    if (!found)
        found = FindUsbSerialPort();
    if (!found)
        return false;
    // The saved port changes only after success, so a failed search keeps the earlier choice.
    savedPort = currentPort;
    driver.environment().writeDword(ZT("port"), uint32_t(savedPort));
    return true;
}

// ---------------------------------------------------------------- the driver

CBrailliantBiDriver::CBrailliantBiDriver(DriverEnvironment& env) : CZelDriver(env, ZT("Quadel"))
{
    auto h = std::make_unique<CQuadelCommsUSB>(*this);
    auto s = std::make_unique<CQuadelCommsSerial>(*this);
    // Plain pointers taken before ownership moves into connections. They stay valid as long as the
    // entries there do, and comparing with them is how the driver tells the two protocols apart.
    hid_ = h.get();
    serial_ = s.get();
    connections.push_back(std::move(h));
    connections.push_back(std::move(s));
}

// Closed here, while the device's WriteDisplay still exists.
CBrailliantBiDriver::~CBrailliantBiDriver() { CloseAll(); }

bool CBrailliantBiDriver::OpenSettingsKey() { return env_.openMachineSettingsKey(settingsKeyPath); }

void CBrailliantBiDriver::LoadDeviceSettings()
{
    if (auto cells = env_.readDword(ZT("cells")))
        cellCount = *cells;
    Connect(false);
    // The second pass runs only if the first left no connection.
    if (connection == -1)
        Connect(true);
}

bool CBrailliantBiDriver::SerialIdentity()
{
    int good = 0;
    // Ends after two complete writes, or after four tries; a partial write does not count. Two
    // queries may bring two replies, of which one is read here. The other stays in the reply
    // queue, where key polling does not see it.
    for (uint32_t i = 0; i < QDL_IDENTITY_WRITES && good < int(QDL_IDENTITY_GOOD_WRITES); ++i) {
        if (serial_->Write(IDENTITY_QUERY, sizeof IDENTITY_QUERY, QDL_WRITE_WAIT_MS) == sizeof IDENTITY_QUERY)
            ++good;
        pause(100);
    }
    uint8_t reply[50] = {};
    size_t n = serial_->ReadReply(reply, sizeof reply, QDL_IDENTITY_WAIT_MS);
    // For example 1B 01 03 00 10 20: six bytes with a zero at offset 3, then type 16, a note
    // touch, and 32 cells.
    if (n != QDL_IDENTITY_REPLY_BYTES || reply[3] != 0)
        return false;
    modelType = reply[4];
    cellCount = reply[5];
    isNoteTouch = modelType == QDL_TYPE_NOTE_TOUCH;
    return true;
}

bool CBrailliantBiDriver::StartSession(CZelComms* c)
{
    // HID needs no handshake, only an open device. The serial line must answer the identity query,
    // which also fills the model type and cell count.
    if (c == hid_)
        return hid_->IsOpen() || hid_->Open();
    return c == serial_ && SerialIdentity();
}

bool CBrailliantBiDriver::IdentifyDevice(CZelComms* c)
{
    cellCount = 0;
    for (int attempt = 0; attempt < 2 && cellCount == 0; ++attempt)
        StartSession(c);
    env_.writeDword(ZT("type"), modelType);
    env_.writeDword(ZT("cells"), cellCount);
    return cellCount != 0;
}

void CBrailliantBiDriver::CreateBrailleUnit(int index, CZelComms* c)
{
    QuadelFlags flags{isNoteTouch, isMantis};
    // For HID the count and flags were gathered by the connection and are copied here. For serial
    // the driver's own fields already hold them.
    if (c == hid_) {
        cellCount = hid_->cellCount;
        flags = hid_->flags;
        isNoteTouch = flags.noteTouch;
        isMantis = flags.mantis;
    }
    const QuadelModel& m = chooseModel(cellCount, flags);
    // Kept because ParseHid needs them to map key codes.
    isBi14 = m.bi14;
    isChameleon = m.chameleon;
    auto* unit = new CBrailleUnit(*this, index, c, ZT("bbi"), toWide(m.name), m.modelId, QDL_STRIP_COUNT);
    unit->FindLanguages();
    // With status cells, 40 cells split into 2 status and 37 display cells; the one left over
    // belongs to neither strip.
    uint32_t status = StatusCellsShown() ? 1 : 0;
    unit->SetupStrip(QDL_STRIP_DISPLAY, ZT("Display Cells"), STRIP_TYPE_DISPLAY, cellCount - QDL_STATUS_CARVED * status,
                     1, 0, 1, STRIP_FLAGS_DISPLAY);
    unit->SetupStrip(QDL_STRIP_STATUS, ZT("Status Cells"), STRIP_TYPE_STATUS, QDL_STATUS_CELLS * status, status, 0, 1,
                     STRIP_FLAGS_STATUS_WITH_CELLS * status);
    unit->SetupStrip(QDL_STRIP_BUTTONS, toWide(m.buttonsStrip), STRIP_TYPE_BUTTONS, m.keys, 1, 0, 1, 0);
    AddCombinations(*unit, QDL_STRIP_BUTTONS, m.combinations);
    unit->SetDotOrder(0, 3, 1, 4, 2, 5, 6, 7);
    outputBuffer.assign(size_t(cellCount) + 5, 0);
    AddUnit(index, unit);
}

std::vector<uint8_t> CBrailliantBiDriver::Cells(const CBrailleUnit& unit) const
{
    return statusAndDisplayCells(unit, StatusCellsShown());
}

void CBrailliantBiDriver::WriteDisplay(CBrailleUnit* unit)
{
    if (!unit || !unit->connection)
        return;
    // Both strips are compared every time: a change of both is one frame.
    bool display = unit->CellsChanged(QDL_STRIP_DISPLAY);
    bool status = unit->CellsChanged(QDL_STRIP_STATUS);
    // A refresh is asked for only when neither strip has changed.
    if (!display && !status && !unit->connection->ForceRefresh())
        return;
    std::vector<uint8_t> cells = Cells(*unit);
    if (unit->connection == hid_)
        outputBuffer = {QDL_OUTPUT_CELLS, 0x01, 0x00, uint8_t(cellCount)};
    else
        outputBuffer = {QDL_ESC, QDL_PKT_CELLS, uint8_t(cells.size())};
    outputBuffer.insert(outputBuffer.end(), cells.begin(), cells.end());
    unit->connection->Write(outputBuffer.data(), outputBuffer.size(), QDL_WRITE_WAIT_MS);
}

void CBrailliantBiDriver::PollInput(int index)
{
    CBrailleUnit* unit = UnitAt(index);
    if (!unit || !unit->connection)
        return;
    CZelComms* c = unit->connection;
    uint8_t buffer[QDL_RECORD_BYTES];
    // The limit keeps a steady stream of input from holding up the tick.
    for (int i = 0; i < MAX_PACKETS_PER_TICK && c->IsOpen(); ++i) {
        size_t n = c->Read(buffer, sizeof buffer, 0);
        if (n == 0)
            break;
        // Shorter records cannot hold a key: a serial one needs four bytes, and HID reads arrive
        // here at full record size.
        if (n > 2)
            ParseInputPacket(index, buffer, n);
        // A key callback may have closed or replaced the unit.
        if (UnitAt(index) != unit || !unit->isOpen)
            return;
        // The pause between packets ends when the next one is there: keys
        // queued behind another wait for no timer.
        c->AwaitInput(QDL_POLL_PAUSE_MS);
    }
}

void CBrailliantBiDriver::ParseInputPacket(int index, const uint8_t* packet, size_t length)
{
    CBrailleUnit* unit = UnitAt(index);
    if (!unit || !packet)
        return;
    if (unit->connection == hid_)
        ParseHid(*unit, packet, length);
    else
        ParseSerial(*unit, packet, length);
}

void CBrailliantBiDriver::ReportRouting(CBrailleUnit& unit, int r)
{
    if (!StatusCellsShown())
        unit.ReportRouting(QDL_STRIP_DISPLAY, r, 0, 1);
    else if (r < int(QDL_STATUS_CELLS))
        unit.ReportRouting(QDL_STRIP_STATUS, r, 0, 1);
    else if (r >= int(QDL_STATUS_CARVED))
        unit.ReportRouting(QDL_STRIP_DISPLAY, r - int(QDL_STATUS_CARVED), 0, 1);
}

void CBrailliantBiDriver::ParseHid(CBrailleUnit& unit, const uint8_t* record, size_t length)
{
    if (length < 2 || record[0] != QDL_INPUT_KEYS)
        return;
    // A routing code counts only in first place and is then the whole message: 0x50 is cell 0,
    // 0x9F cell 79.
    if (record[1] >= QDL_ROUTING_FIRST && record[1] <= QDL_ROUTING_LAST) {
        ReportRouting(unit, record[1] - QDL_ROUTING_FIRST);
        return;
    }
    // On these models key codes lie 9 higher, so code 11 means what 2 means elsewhere.
    bool shifted = cellCount == 80 || (cellCount == 40 && isMantis);
    bool folded = isNoteTouch || isBi14 || isChameleon;
    for (size_t i = 1; i < length; ++i) {
        uint8_t code = record[i];
        if (code == QDL_KEY_END) {
            // Only an empty list means release. A zero further on just ends the list, and the keys
            // stay down until a flush.
            if (i == 1)
                unit.FlushKeys(QDL_STRIP_BUTTONS);   // every key is up
            return;
        }
        if (code == QDL_KEY_DROP_REST)
            return;
        // Compared with the raw code, before the shift below.
        if (std::find(std::begin(HID_CHORD_ENDS), std::end(HID_CHORD_ENDS), code) != std::end(HID_CHORD_ENDS)) {
            unit.FlushKeys(QDL_STRIP_BUTTONS);
            return;
        }
        if (code == 1)
            continue;
        int n = code - (shifted ? 9 : 0);
        // Moves 17 to 25 onto 11 to 19: code 17 lands on the same key index, 9, as code 11.
        if (folded && n >= 17 && n <= 25)
            n -= 6;
        unit.KeyDown(QDL_STRIP_BUTTONS, n - 2);
    }
}

void CBrailliantBiDriver::ParseSerial(CBrailleUnit& unit, const uint8_t* packet, size_t length)
{
    if (length < 4 || packet[0] != QDL_ESC || packet[2] < 1)
        return;
    // Drain queues only presses and releases, so whatever is not a press is a release.
    bool press = packet[1] == QDL_PKT_PRESS;
    uint8_t code = packet[3];
    if (isNoteTouch) {
        if (press) {
            // Every press decides afresh. One from 0x0A to 0x22, except the ignored 0x21, sets the
            // flag; releases of whatever code are then dropped until a press outside that range
            // clears it.
            notePressPending = false;
            if (modelType == QDL_TYPE_NOTE_TOUCH) {
                if (code == QDL_NOTE_IGNORED)
                    return;
                if (code >= QDL_NOTE_PENDING_FIRST && code <= QDL_NOTE_PENDING_LAST)
                    notePressPending = true;
            }
        } else if (notePressPending) {
            return;
        }
    }
    // Routing keys act on the press; their release is consumed here so that it does not reach the
    // key mapping.
    if (code >= QDL_ROUTING_FIRST && code <= QDL_ROUTING_LAST) {
        if (press)
            ReportRouting(unit, code - QDL_ROUTING_FIRST);
        return;
    }
    if (code < 2 || code > 25)
        return;
    // With 80 cells, code 11 becomes 2 and so key index 0, while codes 2 to 10 fall to 1 or below
    // and are dropped further down.
    int k = code - (cellCount == 80 ? 9 : 0);
    // Same fold as for HID, but here it depends on the cell count: with 14 cells, code 20 becomes
    // 14 and key index 12.
    if (cellCount == 14 && k >= 17 && k <= 25)
        k -= 6;
    if (k <= 1)
        return;
    // Unlike HID, the serial line reports the release of each key by itself, so no flush is needed
    // here.
    if (press)
        unit.KeyDown(QDL_STRIP_BUTTONS, k - 2);
    else
        unit.KeyUp(QDL_STRIP_BUTTONS, k - 2);
}

} // namespace zel::quadel
