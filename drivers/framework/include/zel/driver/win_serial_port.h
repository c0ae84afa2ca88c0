// A COM port through the Win32 serial API: opened exclusively, reads that
// return at once, writes that time out after 2,000 ms plus 20 ms a byte.
#pragma once
#include <windows.h>

#include "zel/driver/serial_port.h"

namespace zel::driver {

class WinSerialPort final : public SerialPort {
public:
    ~WinSerialPort() override;
    bool open(int port, const LineSettings& settings) override;
    bool close(const LineSettings& closing) override;
    bool isOpen() const override { return handle_ != INVALID_HANDLE_VALUE; }
    size_t read(uint8_t* buffer, size_t length, uint32_t waitMs) override;
    size_t write(const uint8_t* buffer, size_t length, uint32_t waitMs) override;

private:
    COMSTAT status();
    HANDLE handle_ = INVALID_HANDLE_VALUE;
};

void applyLineSettings(DCB& dcb, const LineSettings& s);

} // namespace zel::driver
