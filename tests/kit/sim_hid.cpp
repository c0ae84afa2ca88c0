/*
 * Stands in for real HID devices by passing each operation over loopback TCP to a simulator whose
 * port comes from the environment. Both directions use the same frame: a type byte, a two-byte
 * length and a payload. Listing devices uses a short connection of its own. An open device holds
 * two, one for requests with their answers and one on which input reports arrive, so a read that
 * waits for a report doesn't hold up a write.
 */
#include "zel/testkit/sim_hid.h"

#include <winsock2.h>
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <sstream>
#include <string>

#include "zel/driver/win_environment.h"

namespace zel::sim {
namespace {

using driver::HidDeviceEntry;
using driver::WString;

// The longest single wait inside a read, and so roughly how long an idle read takes to notice
// cancelReads.
constexpr DWORD CANCEL_SLICE_MS = 20;
constexpr DWORD REPLY_WAIT_MS = 5000;

// The static runs its initializer once, even with several threads calling, and later calls reuse
// the outcome.
bool startWinsock()
{
    static bool started = [] {
        WSADATA data;
        return WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    return started;
}

// Returns INVALID_SOCKET when the port variable is unset or not a positive number, so without a
// simulator there are no devices.
SOCKET connectSim()
{
    const char* port = std::getenv("ZEL_SIM_HID");
    if (!startWinsock() || !port || std::atoi(port) <= 0)
        return INVALID_SOCKET;
    SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (s == INVALID_SOCKET)
        return s;
    DWORD timeout = REPLY_WAIT_MS;
    // Limits how long a request waits for its answer; a receive that times out makes recvAll fail.
    setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&timeout), sizeof timeout);
    BOOL noDelay = TRUE;
    // Frames are small and wait for answers, so they should go out at once and not be held back to
    // be joined with later data.
    setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&noDelay), sizeof noDelay);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(u_short(std::atoi(port)));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        closesocket(s);
        return INVALID_SOCKET;
    }
    return s;
}

// A single send may take just part of the data, so this goes on until the rest is gone.
bool sendAll(SOCKET s, const char* data, int length)
{
    while (length > 0) {
        int n = ::send(s, data, length, 0);
        if (n <= 0)
            return false;
        data += n;
        length -= n;
    }
    return true;
}

// False on an error, a timeout or a closed connection, in which case data may be partly filled.
bool recvAll(SOCKET s, char* data, int length)
{
    while (length > 0) {
        int n = ::recv(s, data, length, 0);
        if (n <= 0)
            return false;
        data += n;
        length -= n;
    }
    return true;
}

// The length is stored low byte first: 300 bytes become 0x2C, 0x01. Two bytes hold at most 65535,
// which is the limit for a payload.
bool sendFrame(SOCKET s, char type, const void* payload, size_t length)
{
    std::string frame(3 + length, '\0');
    frame[0] = type;
    frame[1] = char(length & 0xFF);
    frame[2] = char(length >> 8);
    if (length)
        std::memcpy(&frame[3], payload, length);
    return sendAll(s, frame.data(), int(frame.size()));
}

bool recvFrame(SOCKET s, char& type, std::string& payload)
{
    char header[3];
    if (!recvAll(s, header, 3))
        return false;
    type = header[0];
    // The casts to uint8_t keep bytes of 0x80 and above from turning negative. 0x2C, 0x01 gives 44
    // + 256 = 300.
    payload.assign(size_t(uint8_t(header[1])) | size_t(uint8_t(header[2])) << 8, '\0');
    return payload.empty() || recvAll(s, payload.data(), int(payload.size()));
}

// The first call measures and the second converts. Passing the length explicitly keeps a
// terminator out of the result.
std::string utf8(const WString& text)
{
    int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0, nullptr, nullptr);
    std::string out(size_t(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), out.data(), n, nullptr, nullptr);
    return out;
}

WString wide(const std::string& text)
{
    int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0);
    WString out(size_t(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), out.data(), n);
    return out;
}

// A session that starts with one frame and its one-status-byte answer.
SOCKET openSession(char type, const WString& path)
{
    SOCKET s = connectSim();
    if (s == INVALID_SOCKET)
        return s;
    std::string p = utf8(path);
    char reply = 0;
    std::string status;
    // Any failure, including a status other than 1, closes the socket here, so the caller gets
    // either a session ready for use or INVALID_SOCKET.
    if (!sendFrame(s, type, p.data(), p.size()) || !recvFrame(s, reply, status) || status.empty() || status[0] != 1) {
        closesocket(s);
        return INVALID_SOCKET;
    }
    return s;
}

// Requests share the control socket under lock_, while read uses the input socket without taking
// the lock.
class SimHidTransport final : public driver::HidTransport {
public:
    ~SimHidTransport() override { close(); }

    bool open(const WString& path) override
    {
        // Releases the sessions of an earlier open before the members are overwritten.
        close();
        SOCKET control = openSession('O', path);
        SOCKET input = control == INVALID_SOCKET ? INVALID_SOCKET : openSession('R', path);
        // Both sessions or none: if the second can't be opened, the first is closed and the
        // members stay invalid.
        if (input == INVALID_SOCKET) {
            if (control != INVALID_SOCKET)
                closesocket(control);
            return false;
        }
        control_ = control;
        input_ = input;
        return true;
    }
    // Returns whether the device was open beforehand, so a second call gives false.
    bool close() override
    {
        bool was = isOpen();
        std::lock_guard<std::mutex> g(lock_);
        for (SOCKET* s : {&control_, &input_}) {
            if (*s != INVALID_SOCKET)
                closesocket(*s);
            *s = INVALID_SOCKET;
        }
        return was;
    }
    bool isOpen() const override { return control_ != INVALID_SOCKET && input_ != INVALID_SOCKET; }

    // Waits in slices until a report arrives, the time runs out or reads are cancelled. Returns
    // the bytes copied, or 0 for a timeout, cancellation, closed device or failed connection
    // alike.
    size_t read(uint8_t* buffer, size_t length, uint32_t waitMs) override
    {
        DWORD start = GetTickCount();
        for (;;) {
            SOCKET s = input_;
            if (s == INVALID_SOCKET || cancelled_)
                return 0;
            // Capping the elapsed time at waitMs keeps the unsigned subtraction from wrapping: a
            // wait of 50 with 70 elapsed leaves 0. A wait of 0 still polls the socket once.
            DWORD left = waitMs - std::min<DWORD>(waitMs, GetTickCount() - start);
            fd_set readable;
            FD_ZERO(&readable);
            FD_SET(s, &readable);
            DWORD slice = std::min(left, CANCEL_SLICE_MS);
            // A slice of 20 ms becomes 0 seconds and 20000 microseconds.
            timeval tv{LONG(slice / 1000), LONG(slice % 1000) * 1000};
            int r = select(0, &readable, nullptr, nullptr, &tv);
            if (r < 0)
                return 0;
            if (r > 0) {
                char type = 0;
                std::string report;
                if (!recvFrame(s, type, report))
                    return 0;
                // Frames of other types are dropped, and the wait goes on with whatever time is
                // left.
                if (type != 'I')
                    continue;
                // A report longer than the buffer is cut to fit, and its remainder is lost because
                // the whole frame has been received.
                size_t n = std::min(length, report.size());
                std::memcpy(buffer, report.data(), n);
                return n;
            }
            // The slice just waited covered all the remaining time. With 50 left and a slice of 20
            // the loop goes round again.
            if (left <= slice)
                return 0;
        }
    }
    // All or nothing: the full length when the simulator accepts the report, otherwise 0. The time
    // limit passed in isn't used; REPLY_WAIT_MS bounds the receives instead.
    size_t write(const uint8_t* buffer, size_t length, uint32_t) override
    {
        return request('W', buffer, length, nullptr) ? length : 0;
    }
    // Stays in force until resumeReads, so reads begun in between return 0 immediately. Opening
    // the device again doesn't clear it.
    void cancelReads() override { cancelled_ = true; }
    void resumeReads() override { cancelled_ = false; }
    bool getFeature(uint8_t* buffer, size_t length) override
    {
        if (length == 0)
            return false;
        // The first byte of the buffer is input, sent along with the wanted length, so the caller
        // must set it before the call. A length of 64 is sent as 64, 0.
        uint8_t ask[3] = {buffer[0], uint8_t(length & 0xFF), uint8_t(length >> 8)};
        std::string report;
        if (!request('G', ask, sizeof ask, &report))
            return false;
        // Clearing first leaves zeros after a report that is shorter than the buffer.
        std::memset(buffer, 0, length);
        std::memcpy(buffer, report.data(), std::min(length, report.size()));
        return true;
    }
    bool setFeature(const uint8_t* buffer, size_t length) override { return request('F', buffer, length, nullptr); }
    bool setOutputReport(const uint8_t* buffer, size_t length) override
    {
        return request('S', buffer, length, nullptr);
    }

private:
    // One request on the control session; true when answered with status 1.
    bool request(char type, const void* payload, size_t length, std::string* data)
    {
        // Held from sending to receiving, so that two threads can't take each other's answers.
        std::lock_guard<std::mutex> g(lock_);
        char reply = 0;
        std::string answer;
        if (control_ == INVALID_SOCKET || !sendFrame(control_, type, payload, length) ||
            !recvFrame(control_, reply, answer) || answer.empty() || answer[0] != 1)
            return false;
        if (data)
            *data = answer.substr(1);
        return true;
    }

    std::mutex lock_;
    SOCKET control_ = INVALID_SOCKET;
    SOCKET input_ = INVALID_SOCKET;
    // Atomic because the cancelling call comes from a thread other than the one waiting in read.
    std::atomic<bool> cancelled_{false};
};

} // namespace

// An empty result means no devices or no simulator; the two aren't told apart. Each line of the
// answer is one device: path, tab, six hexadecimal numbers, one separator, product, tab,
// manufacturer.
std::vector<HidDeviceEntry> SimHidBackend::list()
{
    std::vector<HidDeviceEntry> devices;
    SOCKET s = connectSim();
    if (s == INVALID_SOCKET)
        return devices;
    char type = 0;
    std::string text;
    if (sendFrame(s, 'L', nullptr, 0) && recvFrame(s, type, text) && type == 'l') {
        std::stringstream lines(text);
        std::string line;
        while (std::getline(lines, line)) {
            std::stringstream fields(line);
            std::string path, product, manufacturer;
            unsigned vid = 0, pid = 0, version = 0, in = 0, out = 0, feature = 0;
            // An empty line yields no path and is skipped.
            if (!std::getline(fields, path, '\t'))
                continue;
            fields >> std::hex >> vid >> pid >> version >> in >> out >> feature;
            // Extracting the last number stops in front of the separator, which would otherwise
            // end up in the product name.
            fields.ignore(1);
            std::getline(fields, product, '\t');
            std::getline(fields, manufacturer);
            HidDeviceEntry e;
            e.path = wide(path);
            e.vendorId = uint16_t(vid);
            e.productId = uint16_t(pid);
            e.version = uint16_t(version);
            e.inputReportBytes = uint16_t(in);
            e.outputReportBytes = uint16_t(out);
            e.featureReportBytes = uint16_t(feature);
            e.product = wide(product);
            e.manufacturer = wide(manufacturer);
            devices.push_back(std::move(e));
        }
    }
    closesocket(s);
    return devices;
}

// The new transport has no connection yet; its sessions begin with open.
std::shared_ptr<driver::HidTransport> SimHidBackend::create() { return std::make_shared<SimHidTransport>(); }

} // namespace zel::sim

// A test build of a driver library links this in place of the shipped backend.
zel::driver::HidBackend& zel::driver::libraryHidBackend()
{
    // Built on the first call and kept until the program ends, so the reference stays valid for
    // callers that hold on to it.
    static zel::sim::SimHidBackend backend;
    return backend;
}
