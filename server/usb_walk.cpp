/*
 * Walks the USB tree from each host controller through its root hub into the hubs below,
 * collecting distinct vendor and product ids. A controller gives its root hub's name, a hub its
 * port count, and a port with a hub on it the next name to open, so hub and ports call each other
 * down the tree. All replies pass through one retrying control, and their lengths are checked
 * before a field is read. A controller, hub or port that fails is skipped, and the walk goes on.
 */
#include "usb_walk.h"

#include <algorithm>
#include <cstring>

namespace zel::server {
namespace {

// Copying the bytes avoids an unaligned read, since fields of packed records can lie at odd
// offsets such as 31. The caller must have checked that four bytes are there.
uint32_t readU32(const std::vector<uint8_t>& b, size_t at)
{
    uint32_t v;
    std::memcpy(&v, b.data() + at, 4);
    return v;
}

uint16_t readU16(const std::vector<uint8_t>& b, size_t at)
{
    uint16_t v;
    std::memcpy(&v, b.data() + at, 2);
    return v;
}

class Walk {
public:
    explicit Walk(DeviceIo& io) : io_(io) {}

    void controller(const std::u16string& path)
    {
        DeviceIo::Handle hcd = io_.open(path);
        if (!hcd)
            return;
        std::u16string root = name(hcd, USB_GET_ROOT_HUB_NAME, 0, ROOT_HUB_NAME_FIRST_ASK, ROOT_HUB_NAME_HEADER, 0);
        // The controller is needed only for the name, so it is closed before the descent. The root
        // hub counts as depth 1.
        io_.close(hcd);
        if (!root.empty())
            hub(root, 1);
    }

    std::vector<UsbId> found;

private:
    // A control retried until it succeeds: the bytes it returned, or -1.
    long control(DeviceIo::Handle device, uint32_t code, std::vector<uint8_t>& buffer)
    {
        // The reply overwrites the request in the same buffer, so a copy is kept and put back
        // before each retry; otherwise the port number could be lost. Ten attempts with nine
        // pauses of 200 ms wait 1.8 seconds at most.
        std::vector<uint8_t> request = buffer;
        for (int attempt = 0; attempt < CONTROL_ATTEMPTS; ++attempt) {
            if (attempt > 0) {
                io_.pause(CONTROL_RETRY_MS);
                buffer = request;
            }
            long got = io_.control(device, code, buffer.data(), uint32_t(buffer.size()));
            // The reported count is cut to the buffer size, so callers can use it as a limit for
            // reading.
            if (got >= 0)
                return std::min<long>(got, long(buffer.size()));
        }
        return -1;
    }

    // The two-call name protocol: a small buffer learns the length, a second
    // call of that length brings the name. Every length is checked first.
    std::u16string name(DeviceIo::Handle device, uint32_t code, uint32_t port, uint32_t firstAsk, uint32_t header,
                        uint32_t minimum)
    {
        // The port number leads a connection control's record; a root hub
        // name's record starts with its length.
        bool withPort = header > 4;
        std::vector<uint8_t> buffer(firstAsk, 0);
        if (withPort)
            std::memcpy(buffer.data(), &port, 4);
        // The length is the last field of the header: at offset 0 in the 4-byte root hub form, and
        // at 4 in the 8-byte form where the port comes first.
        size_t lengthAt = header - 4;
        long got = control(device, code, buffer);
        if (got < long(header))
            return {};
        uint32_t actual = readU32(buffer, lengthAt);
        // The length has to cover the header and one character: 6 for a root hub name, while a
        // connection name needs 11 because its minimum is above 10. The upper limit keeps a bad
        // length from sizing the next buffer.
        if (actual < std::max(header + 2, minimum) || actual > MAX_NAME_BYTES)
            return {};
        buffer.assign(actual, 0);
        if (withPort)
            std::memcpy(buffer.data(), &port, 4);
        got = control(device, code, buffer);
        if (got < long(header) + 2)
            return {};
        std::u16string text;
        // Reads only the bytes the second call returned and stops at a zero character, so the name
        // may come with or without a terminator.
        for (size_t at = header; at + 2 <= size_t(got); at += 2) {
            char16_t c = char16_t(readU16(buffer, at));
            if (c == 0)
                break;
            text += c;
        }
        return text;
    }

    void hub(const std::u16string& hubName, int depth)
    {
        DeviceIo::Handle device = io_.open(u"\\\\.\\" + hubName);
        if (!device)
            return;
        std::vector<uint8_t> info(NODE_INFORMATION_SIZE, 0);
        // The port count is a single byte at offset 6, so at least 7 bytes must have come back.
        // The hub stays open while its ports, and the hubs below them, are walked.
        if (control(device, USB_GET_NODE_INFORMATION, info) > long(NODE_INFORMATION_PORTS))
            ports(device, info[NODE_INFORMATION_PORTS], depth);
        io_.close(device);
    }

    void ports(DeviceIo::Handle device, unsigned count, int depth)
    {
        // USB ports are numbered from 1. A port that does not answer or has nothing connected is
        // passed over without ending the loop.
        for (uint32_t port = 1; port <= count; ++port) {
            std::vector<uint8_t> info(CONNECTION_INFORMATION_SIZE, 0);
            std::memcpy(info.data(), &port, 4);
            // The status field ends at byte 35 and is the last one used, so this one check covers
            // the ids and the hub byte too.
            if (control(device, USB_GET_NODE_CONNECTION_INFORMATION, info) < long(CONNECTION_STATUS + 4))
                continue;
            if (readU32(info, CONNECTION_STATUS) != 1)
                continue;
            UsbId id{readU16(info, CONNECTION_VENDOR), readU16(info, CONNECTION_PRODUCT)};
            if (id.vendor && id.product &&
                std::none_of(found.begin(), found.end(),
                             [&](const UsbId& f) { return f.vendor == id.vendor && f.product == id.product; }))
                found.push_back(id);
            // A hub is recorded like any other device before its own ports are walked. The root is
            // depth 1, so the last hubs opened are at depth 7, which also ends a loop in the
            // names.
            if (info[CONNECTION_IS_HUB] && depth < MAX_HUB_DEPTH) {
                std::u16string below = name(device, USB_GET_NODE_CONNECTION_NAME, port, CONNECTION_NAME_FIRST_ASK,
                                            CONNECTION_NAME_HEADER, CONNECTION_NAME_MINIMUM);
                if (!below.empty())
                    hub(below, depth + 1);
            }
        }
    }

    DeviceIo& io_;
};

} // namespace

std::vector<UsbId> walkUsb(DeviceIo& io)
{
    Walk walk(io);
    for (int i = 0; i <= 9; ++i) {
        std::string path = "\\\\.\\HCD" + std::to_string(i);
        walk.controller(std::u16string(path.begin(), path.end()));
    }
    // These paths can lead to controllers already reached by number. Their devices are then met
    // again, but the check in ports keeps each id pair once.
    for (const std::u16string& path : io.hostControllerInterfaces())
        walk.controller(path);
    return walk.found;
}

} // namespace zel::server
