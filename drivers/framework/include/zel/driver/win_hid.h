// The HID backend on SetupAPI and hid.dll: the present HID interfaces with
// their attributes, strings and report lengths; transports that read input
// reports overlapped, with a time-out and a cancel that works from any thread.
#pragma once
#include <windows.h>

#include "zel/driver/transport.h"

namespace zel::driver {

class WinHidTransport final : public HidTransport {
public:
    WinHidTransport();
    ~WinHidTransport() override;
    bool open(const WString& path) override;
    bool close() override;
    bool isOpen() const override;
    size_t read(uint8_t* buffer, size_t length, uint32_t waitMs) override;
    size_t write(const uint8_t* buffer, size_t length, uint32_t waitMs) override;
    void cancelReads() override;
    void resumeReads() override;
    bool getFeature(uint8_t* buffer, size_t length) override;
    bool setFeature(const uint8_t* buffer, size_t length) override;
    bool setOutputReport(const uint8_t* buffer, size_t length) override;

private:
    HANDLE read_ = INVALID_HANDLE_VALUE;    // overlapped, for input reports
    HANDLE write_ = INVALID_HANDLE_VALUE;   // output reports and the control pipe
    HANDLE readDone_ = nullptr;
    HANDLE cancel_ = nullptr;
};

class WinHidBackend final : public HidBackend {
public:
    std::vector<HidDeviceEntry> list() override;
    std::shared_ptr<HidTransport> create() override;
};

} // namespace zel::driver
