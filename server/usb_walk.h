// Walking the USB tree: host controllers, their root hubs and every external
// hub below them, collecting the vendor and product ids of the connected
// devices. Platform-free: the device calls go through DeviceIo.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "driver_description.h"

namespace zel::server {

// The hub controls (device type 0x22, buffered, any access).
constexpr uint32_t usbControl(uint32_t function) { return (0x22u << 16) | (function << 2); }
constexpr uint32_t USB_GET_ROOT_HUB_NAME = usbControl(258);
constexpr uint32_t USB_GET_NODE_INFORMATION = usbControl(258);
constexpr uint32_t USB_GET_NODE_CONNECTION_INFORMATION = usbControl(259);
constexpr uint32_t USB_GET_NODE_CONNECTION_NAME = usbControl(261);

// Buffer sizes of the controls, and where their fields lie (packed records).
constexpr uint32_t ROOT_HUB_NAME_HEADER = 4;        // u32 actual length, then the name
constexpr uint32_t ROOT_HUB_NAME_FIRST_ASK = 6;
constexpr uint32_t NODE_INFORMATION_SIZE = 76;
constexpr uint32_t NODE_INFORMATION_PORTS = 6;       // byte: the hub descriptor's port count
constexpr uint32_t CONNECTION_INFORMATION_SIZE = 365;
constexpr uint32_t CONNECTION_VENDOR = 12, CONNECTION_PRODUCT = 14;   // u16 each, in the device descriptor
constexpr uint32_t CONNECTION_IS_HUB = 24;            // byte
constexpr uint32_t CONNECTION_STATUS = 31;            // u32; 1: a device is connected
constexpr uint32_t CONNECTION_NAME_HEADER = 8;        // u32 port, u32 actual length, then the name
constexpr uint32_t CONNECTION_NAME_FIRST_ASK = 10;
constexpr uint32_t CONNECTION_NAME_MINIMUM = 11;

// Hubs below the root hub nest at most 5 tiers deep; a little more is allowed,
// and a tree that claims to go deeper (a hub naming itself) is cut there.
constexpr int MAX_HUB_DEPTH = 7;
// Hub and controller names are short: a longer claimed length is refused.
constexpr uint32_t MAX_NAME_BYTES = 4096;

constexpr int CONTROL_ATTEMPTS = 10;
constexpr unsigned CONTROL_RETRY_MS = 200;

class DeviceIo {
public:
    using Handle = intptr_t;   // 0: not open
    virtual ~DeviceIo() = default;
    // "\\.\HCD0", "\\.\<hub name>" or a host-controller interface path.
    virtual Handle open(const std::u16string& path) = 0;
    virtual void close(Handle device) = 0;
    // One device control, `in` and `out` the same buffer; the bytes it returned, or -1 when it failed.
    virtual long control(Handle device, uint32_t code, void* buffer, uint32_t size) = 0;
    virtual void pause(unsigned ms) = 0;
    // The device paths of the host-controller interface class.
    virtual std::vector<std::u16string> hostControllerInterfaces() = 0;
};

// The distinct connected devices with nonzero vendor and product ids, in the
// order they were found. Controllers "\\.\HCD0" to "\\.\HCD9" are walked, then
// every controller of the interface class; one seen twice is harmless.
std::vector<UsbId> walkUsb(DeviceIo& io);

} // namespace zel::server
