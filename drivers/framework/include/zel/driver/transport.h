// The transport layer: how a connection moves bytes and reports to its
// display, with one backend per way of attachment (a COM port, an HID
// device, the display simulator in test builds). Connections, the reader
// thread and packet assembly sit above this interface and never see which
// backend serves them.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "zel/driver/text.h"

namespace zel::driver {

class Transport {
public:
    virtual ~Transport() = default;
    virtual bool isOpen() const = 0;
    // Never blocks longer than waitMs (0: only what is already there). A
    // serial transport gives the bytes waiting; an HID transport one input
    // report (report id first), cut to length.
    virtual size_t read(uint8_t* buffer, size_t length, uint32_t waitMs) = 0;
    // A serial transport waits up to waitMs for the output to drain; an HID
    // transport writes one output report of exactly length bytes.
    virtual size_t write(const uint8_t* buffer, size_t length, uint32_t waitMs) = 0;
    // Safe from any thread: a read that is waiting returns 0 at once, and so
    // does every later read until resumeReads.
    virtual void cancelReads() {}
    virtual void resumeReads() {}
};

// One HID device interface as the device listing gives it.
struct HidDeviceEntry {
    WString path;
    uint16_t vendorId = 0;
    uint16_t productId = 0;
    uint16_t version = 0;
    WString manufacturer;
    WString product;
    WString serialNumber;
    // Report lengths with the report id byte, 0 when the device has none.
    uint16_t inputReportBytes = 0;
    uint16_t outputReportBytes = 0;
    uint16_t featureReportBytes = 0;
};

class HidTransport : public Transport {
public:
    // Opens the device shared, for overlapped reading and for writing.
    virtual bool open(const WString& path) = 0;
    virtual bool close() = 0;
    // Feature and output reports through the control pipe; buffer[0] is the
    // report id. False when the device refuses.
    virtual bool getFeature(uint8_t* buffer, size_t length) = 0;
    virtual bool setFeature(const uint8_t* buffer, size_t length) = 0;
    virtual bool setOutputReport(const uint8_t* buffer, size_t length) = 0;
};

// The HID devices a library can reach, and transports to open them.
class HidBackend {
public:
    virtual ~HidBackend() = default;
    // The present HID interfaces in enumeration order.
    virtual std::vector<HidDeviceEntry> list() = 0;
    virtual std::shared_ptr<HidTransport> create() = 0;
};

} // namespace zel::driver
