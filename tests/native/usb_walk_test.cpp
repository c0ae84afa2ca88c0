// Walking a USB tree over a simulated bus: controllers and hubs, the two-call
// name protocol, retried controls and trees that lie about themselves.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>

#include "usb_walk.h"

namespace zel::server {
namespace {

// A port holds nothing, a device, or a device that is a hub (then `hub` names it).
struct Port {
    // The defaults let the tables below write {} for an empty port, {0x1C4F, 2} for a device and a
    // third value for a hub.
    Port(uint16_t v = 0, uint16_t p = 0, std::u16string h = {}) : vendor(v), product(p), hub(std::move(h)) {}
    uint16_t vendor, product;
    std::u16string hub;
};

// A bus described as data: controller paths to root hub names, hub names to
// ports. Faults: controls that fail, and lengths that lie.
class FakeBus final : public DeviceIo {
public:
    std::map<std::u16string, std::u16string> controllers;   // path -> root hub name
    std::vector<std::u16string> interfaces;                  // interface-class paths
    std::map<std::u16string, std::vector<Port>> hubs;
    int failNext = 0;              // the next controls fail
    uint32_t claimedLength = 0;    // a name length reported instead of the true one (0: the truth)
    long overReport = 0;           // added to every returned byte count

    // opens counts refused opens too, controls counts failed ones too, and pauses is a sum of
    // milliseconds, not a number of calls.
    int opens = 0, pauses = 0, controls = 0;

    Handle open(const std::u16string& path) override
    {
        // A handle is the position in names_ plus one, which keeps 0 free to mean failure. names_
        // only grows and close() does nothing, so opening the same path twice gives two handles
        // that both stay valid.
        ++opens;
        if (controllers.count(path)) {
            names_.push_back(path);
            return Handle(names_.size());
        }
        // Hubs are opened by their name behind the four-character device prefix, while `hubs` is
        // keyed by the bare name. A hub that is named but has no entry, such as "gone", is refused
        // here.
        if (path.rfind(u"\\\\.\\", 0) == 0 && hubs.count(path.substr(4))) {
            names_.push_back(path.substr(4));
            return Handle(names_.size());
        }
        return 0;
    }
    void close(Handle) override {}
    // Adds up the time instead of sleeping, so the retry tests run at once and can still check the
    // delays.
    void pause(unsigned ms) override { pauses += int(ms); }
    std::vector<std::u16string> hostControllerInterfaces() override { return interfaces; }

    long control(Handle device, uint32_t code, void* buffer, uint32_t size) override
    {
        ++controls;
        // Planned failures come before the request is looked at, so they hit whichever controls
        // the walk issues first.
        if (failNext > 0) {
            --failNext;
            return -1;
        }
        const std::u16string& name = names_.at(size_t(device - 1));
        auto* b = static_cast<uint8_t*>(buffer);
        // A controller answers one request only, the name of its root hub; that reply has no port
        // number in front of the length.
        if (controllers.count(name)) {
            if (code != USB_GET_ROOT_HUB_NAME)
                return -1;
            return nameReply(b, size, 0, controllers[name]);
        }
        const std::vector<Port>& ports = hubs.at(name);
        // Hub requests carry the port number in the first four bytes of the buffer. Node
        // information expects 0 there, while the connection requests count ports from 1.
        uint32_t port;
        std::memcpy(&port, b, 4);
        if (code == USB_GET_NODE_INFORMATION && size >= NODE_INFORMATION_SIZE && port == 0) {
            std::memset(b, 0, size);
            b[NODE_INFORMATION_PORTS] = uint8_t(ports.size());
            return reply(NODE_INFORMATION_SIZE, size);
        }
        if (port < 1 || port > ports.size())
            return -1;
        const Port& p = ports[port - 1];
        if (code == USB_GET_NODE_CONNECTION_INFORMATION) {
            // Clearing starts after the port number, so the caller's value stays in the reply.
            std::memset(b + 4, 0, size - 4);
            // One non-zero id is enough for a connected status. The ports {0, 5} and {7, 0}
            // therefore report a device, and it is the walk that has to drop them because of the
            // zero id.
            uint32_t status = p.vendor || p.product || !p.hub.empty() ? 1 : 0;
            std::memcpy(b + CONNECTION_VENDOR, &p.vendor, 2);
            std::memcpy(b + CONNECTION_PRODUCT, &p.product, 2);
            b[CONNECTION_IS_HUB] = p.hub.empty() ? 0 : 1;
            std::memcpy(b + CONNECTION_STATUS, &status, 4);
            return reply(CONNECTION_INFORMATION_SIZE, size);
        }
        // A port without a hub has no name to give, so asking for one fails like an unknown
        // request.
        if (code == USB_GET_NODE_CONNECTION_NAME && !p.hub.empty())
            return nameReply(b, size, 4, p.hub);
        return -1;
    }

private:
    // The count is capped at the buffer size before overReport is added. With overReport set, the
    // fake claims more bytes than it wrote, but it never writes past the buffer.
    long reply(uint32_t bytes, uint32_t size) const { return long(std::min(bytes, size)) + overReport; }

    // [port] [length] name: as much of the name as fits, the length always.
    long nameReply(uint8_t* b, uint32_t size, uint32_t lengthAt, const std::u16string& text)
    {
        // lengthAt is 0 for a root hub name and 4 for a connection name, where the port number
        // comes first. For "X1" on a port, the header is 8 and the text with its NUL takes (2 + 1)
        // * 2 = 6 bytes, so the length told is 14. A first call with room for the header only
        // learns that 14, and a second with 14 bytes gets the name.
        uint32_t header = lengthAt + 4;
        uint32_t actual = header + uint32_t(text.size() + 1) * 2;
        // The lie goes into the length field only; how much is copied still follows the true
        // length and the buffer size.
        uint32_t told = claimedLength ? claimedLength : actual;
        std::memcpy(b + lengthAt, &told, 4);
        uint32_t fits = std::min(actual, size);
        // With a buffer no longer than the header there is no room for text, and the subtraction
        // below must not go under zero.
        if (fits > header)
            std::memcpy(b + header, text.c_str(), fits - header);
        return reply(fits, size);
    }

    std::vector<std::u16string> names_;
};

using Ids = std::vector<std::pair<int, int>>;

Ids walked(FakeBus& bus)
{
    Ids out;
    // Plain integer pairs can be compared with the expected list directly, and gtest can print
    // them. The order is the walk's own, so the cases check that as well.
    for (UsbId id : walkUsb(bus))
        out.push_back({id.vendor, id.product});
    return out;
}

TEST(UsbWalk, FindsDevicesOnEveryControllerAndBehindExternalHubsOnce)
{
    struct Case {
        const char* what;
        std::map<std::u16string, std::u16string> controllers;
        std::vector<std::u16string> interfaces;
        std::map<std::u16string, std::vector<Port>> hubs;
        Ids expected;
    };
    // Duplicates are judged by vendor and product together: {0x1C4F, 2} on two ports is listed
    // once and {0x1C4F, 3} stays separate. In the last but one case the same root hub is reached
    // by two paths and its device still appears once.
    const Case cases[] = {
        {"a device on the root hub", {{u"\\\\.\\HCD0", u"R0"}}, {}, {{u"R0", {{}, {0x1C4F, 2}}}}, {{0x1C4F, 2}}},
        {"a device behind an external hub, and the hub itself",
         {{u"\\\\.\\HCD0", u"R0"}}, {},
         {{u"R0", {{0x0451, 0x2046, u"X1"}}}, {u"X1", {{}, {}, {0x1C4F, 2}}}},
         {{0x0451, 0x2046}, {0x1C4F, 2}}},
        {"two devices with the same ids", {{u"\\\\.\\HCD0", u"R0"}}, {},
         {{u"R0", {{0x1C4F, 2}, {0x1C4F, 2}, {0x1C4F, 3}}}}, {{0x1C4F, 2}, {0x1C4F, 3}}},
        {"ids of zero are no device", {{u"\\\\.\\HCD0", u"R0"}}, {}, {{u"R0", {{0, 5}, {7, 0}, {7, 5}}}}, {{7, 5}}},
        {"controllers beyond HCD0 and through the interface class only",
         {{u"\\\\.\\HCD9", u"R9"}, {u"\\\\?\\pci#hc1", u"R1"}}, {u"\\\\?\\pci#hc1"},
         {{u"R9", {{1, 1}}}, {u"R1", {{2, 2}}}}, {{1, 1}, {2, 2}}},
        {"one controller seen both ways", {{u"\\\\.\\HCD0", u"R0"}, {u"\\\\?\\pci#hc0", u"R0"}}, {u"\\\\?\\pci#hc0"},
         {{u"R0", {{3, 3}}}}, {{3, 3}}},
        {"a root hub that does not open", {{u"\\\\.\\HCD0", u"gone"}}, {}, {}, {}},
    };
    for (const Case& c : cases) {
        // A new bus per case, so that handles and counters start from nothing.
        FakeBus bus;
        bus.controllers = c.controllers;
        bus.interfaces = c.interfaces;
        bus.hubs = c.hubs;
        EXPECT_EQ(walked(bus), c.expected) << c.what;
        // Refused opens, such as the absent HCD numbers or the hub "gone", must not lead to a
        // wait; waiting is for failed controls.
        EXPECT_EQ(bus.pauses, 0) << c.what;
    }
}

TEST(UsbWalk, FailingControlsAreRetriedTenTimesTwoHundredMillisecondsApart)
{
    FakeBus bus;
    bus.controllers = {{u"\\\\.\\HCD0", u"R0"}};
    bus.hubs = {{u"R0", {{0x1C4F, 2}}}};
    // Nine failures mean nine pauses between ten attempts, 1800 ms in all, and the rest of the
    // walk then runs without another pause.
    bus.failNext = 9;   // the tenth attempt of the first control succeeds
    EXPECT_EQ(walked(bus), (Ids{{0x1C4F, 2}}));
    EXPECT_EQ(bus.pauses, 9 * 200);

    FakeBus dead;
    dead.controllers = bus.controllers;
    dead.hubs = bus.hubs;
    // The count of exactly 10 controls below also shows that there is no eleventh attempt and that
    // nothing more is asked of this controller.
    dead.failNext = 10;   // the root hub's name is never learnt: that controller is skipped
    EXPECT_EQ(walked(dead), Ids{});
    EXPECT_EQ(dead.controls, 10);
}

TEST(UsbWalk, AHubThatNamesItselfEndsAtTheDepthLimit)
{
    FakeBus bus;
    bus.controllers = {{u"\\\\.\\HCD0", u"R0"}};
    // Port 1 of LOOP leads to LOOP again, so only the depth limit ends the descent. {9, 9} is met
    // on each pass through LOOP and must still be listed once.
    bus.hubs = {{u"R0", {{0x0451, 0x2046, u"LOOP"}}}, {u"LOOP", {{0x0451, 0x2046, u"LOOP"}, {9, 9}}}};
    EXPECT_EQ(walked(bus), (Ids{{0x0451, 0x2046}, {9, 9}}));
    // The root hub and six external hubs below it.
    EXPECT_EQ(bus.opens - 10, MAX_HUB_DEPTH);
}

TEST(UsbWalk, ClaimedLengthsAreCheckedBeforeAnyBufferIsMade)
{
    struct Case {
        const char* what;
        uint32_t claimed;
        long overReport;
        Ids expected;
    };
    // A false length applies to the root hub's name too, so the walk stops before it sees a port
    // and finds nothing. The value 5 is too small because a root hub reply needs 4 bytes of header
    // and 2 for the NUL. In the third case the lengths are true and only the returned counts are
    // too big, so both devices are expected.
    const Case cases[] = {
        {"a huge name length", 0x7FFFFFF0u, 0, {}},
        {"a name length below the smallest name", 5, 0, {}},
        {"byte counts beyond the buffer", 0, 4000, {{0x0451, 0x2046}, {1, 2}}},
    };
    for (const Case& c : cases) {
        FakeBus bus;
        bus.controllers = {{u"\\\\.\\HCD0", u"R0"}};
        bus.hubs = {{u"R0", {{0x0451, 0x2046, u"X1"}}}, {u"X1", {{1, 2}}}};
        bus.claimedLength = c.claimed;
        bus.overReport = c.overReport;
        EXPECT_EQ(walked(bus), c.expected) << c.what;
    }
}

} // namespace
} // namespace zel::server
