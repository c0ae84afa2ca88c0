/*
 * Drives a COM port with blocking handles and builds its timeouts by polling the driver's queue
 * counts. open configures the port in steps, read and write work on the queues, and close applies
 * a last set of line settings before releasing the handle. status serves both transfers: it
 * supplies the counts and clears a line error that could block further I/O.
 */
#include "zel/driver/win_serial_port.h"

#include <algorithm>
#include <utility>

#include "zel/driver/comms_serial.h"

namespace zel::driver {

constexpr DWORD QUEUE_BYTES = 4096;
constexpr DWORD POLL_MS = 10;
constexpr DWORD READY_MS = 100;

// Overwrites the listed fields and leaves the rest, so the caller fills dcb with GetCommState
// first. Parity checking is switched on for any parity but 0.
void applyLineSettings(DCB& dcb, const LineSettings& s)
{
    dcb.DCBlength = sizeof dcb;
    dcb.BaudRate = s.baudRate;
    dcb.ByteSize = s.dataBits;
    dcb.Parity = s.parity;
    dcb.StopBits = s.stopBits;
    dcb.fBinary = s.binary;
    dcb.fParity = s.parity != 0;
    dcb.fAbortOnError = s.abortOnError;
    dcb.fOutxCtsFlow = s.outxCtsFlow;
    dcb.fOutxDsrFlow = s.outxDsrFlow;
    dcb.fOutX = s.outX;
    dcb.fInX = s.inX;
    dcb.fDtrControl = s.dtrControl;
    dcb.fRtsControl = s.rtsControl;
    dcb.fDsrSensitivity = FALSE;
    dcb.fNull = FALSE;
    dcb.XonLim = s.xonLimit;
    dcb.XoffLim = s.xoffLimit;
    dcb.XonChar = s.xonChar;
    dcb.XoffChar = s.xoffChar;
}

WinSerialPort::~WinSerialPort()
{
    if (isOpen())
        CloseHandle(handle_);
}

bool WinSerialPort::open(int port, const LineSettings& settings)
{
    if (isOpen())
        CloseHandle(std::exchange(handle_, INVALID_HANDLE_VALUE));
    WString name = portDeviceName(port);
    // Serial ports must be opened without sharing, so this fails while another program holds the
    // port.
    handle_ = CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (!isOpen())
        return false;
    // From here a failure leaves the port open; the caller closes it.
    SetCommMask(handle_, EV_TXEMPTY);
    if (!SetupComm(handle_, QUEUE_BYTES, QUEUE_BYTES))
        return false;
    COMMPROP properties{};
    if (!GetCommProperties(handle_, &properties) || properties.dwServiceMask == 0)
        return false;
    COMMTIMEOUTS timeouts{};
    // MAXDWORD here with both total read timeouts at zero makes ReadFile return at once with what
    // is queued. Writes get 20 ms per byte plus 2000 ms: 18 bytes may take 2360 ms.
    timeouts.ReadIntervalTimeout = MAXDWORD;
    timeouts.WriteTotalTimeoutMultiplier = 20;
    timeouts.WriteTotalTimeoutConstant = 2000;
    SetCommTimeouts(handle_, &timeouts);
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    if (!GetCommState(handle_, &dcb))
        return false;
    EscapeCommFunction(handle_, SETDTR);
    applyLineSettings(dcb, settings);
    if (!SetCommState(handle_, &dcb))
        return false;
    Sleep(READY_MS);
    return true;
}

bool WinSerialPort::close(const LineSettings& closing)
{
    if (!isOpen())
        return false;
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    // The closing settings are applied if possible, but a failure here does not keep the handle
    // from being closed.
    if (GetCommState(handle_, &dcb)) {
        applyLineSettings(dcb, closing);
        SetCommState(handle_, &dcb);
    }
    CloseHandle(std::exchange(handle_, INVALID_HANDLE_VALUE));
    return true;
}

COMSTAT WinSerialPort::status()
{
    // Zeroed first, so a failed call reports empty queues.
    COMSTAT stat{};
    DWORD errors = 0;
    ClearCommError(handle_, &errors, &stat);
    return stat;
}

size_t WinSerialPort::read(uint8_t* buffer, size_t length, uint32_t waitMs)
{
    if (!isOpen() || length == 0)
        return 0;
    DWORD start = GetTickCount();
    COMSTAT stat = status();
    // Waits for the full length but settles for less once the time is up: asked for 21 bytes with
    // 6 queued, it returns 6. The unsigned subtraction survives the wrap of the tick count: from
    // FFFFFFF0 to 10 is 20 hex, or 32 ms.
    while (waitMs > 0 && stat.cbInQue < length && GetTickCount() - start < waitMs) {
        Sleep(POLL_MS);
        stat = status();
    }
    DWORD wanted = DWORD(std::min<size_t>(length, stat.cbInQue));
    if (wanted == 0)
        return 0;
    DWORD got = 0;
    if (!ReadFile(handle_, buffer, wanted, &got, nullptr))
        status();   // clears the error state
    return got;
}

size_t WinSerialPort::write(const uint8_t* buffer, size_t length, uint32_t waitMs)
{
    if (!isOpen() || length == 0)
        return 0;
    DWORD written = 0;
    if (!WriteFile(handle_, buffer, DWORD(length), &written, nullptr))
        status();
    // Waits for the output queue to drain, for at most about waitMs. The result is the number of
    // bytes WriteFile took, even if some are still queued when the time runs out.
    if (waitMs > 0) {
        DWORD start = GetTickCount();
        while (status().cbOutQue > 0 && GetTickCount() - start < waitMs)
            Sleep(POLL_MS);
    }
    return written;
}

} // namespace zel::driver
