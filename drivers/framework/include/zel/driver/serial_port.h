// One COM port as the serial connection drives it: the Win32 calls behind a
// small interface, so detection and the device code test without a port.
#pragma once
#include <cstddef>
#include <cstdint>

#include "zel/driver/transport.h"

namespace zel::driver {

// The fixed line settings of a serial connection (a device-control block).
struct LineSettings {
    uint32_t baudRate = 19200;
    uint8_t dataBits = 8;
    uint8_t parity = 0;        // none
    uint8_t stopBits = 0;      // one
    bool binary = true;
    bool abortOnError = true;
    bool outxCtsFlow = false;
    bool outxDsrFlow = false;
    bool outX = false;
    bool inX = false;
    uint8_t dtrControl = 0;    // off
    uint8_t rtsControl = 0;    // off
    uint16_t xonLimit = 100;
    uint16_t xoffLimit = 100;
    char xonChar = 0x11;
    char xoffChar = 0x13;
};

// The serial backend of the transport layer.
class SerialPort : public Transport {
public:
    // Opens COMn with the settings: false on any failure (the port may then
    // still be open: isOpen tells).
    virtual bool open(int port, const LineSettings& settings) = 0;
    // Applies the closing settings (DTR drops) and closes; false when closed.
    virtual bool close(const LineSettings& closing) = 0;
};

} // namespace zel::driver
