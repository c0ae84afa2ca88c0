/*
 * Finds HID interfaces through the setup API and exchanges reports with one opened device. list
 * opens each interface briefly to describe it; open takes such a path and holds two handles, an
 * overlapped one for input reports and a synchronous one for output and feature reports. A read
 * waits on readDone_ and cancel_ together, so another thread can end it with cancelReads, and
 * reads then return 0 until resumeReads. One read at a time is the rule, since all reads share
 * readDone_.
 */
#include "zel/driver/win_hid.h"

#include <setupapi.h>

#include <utility>
#include <vector>

// The MinGW HID headers do not declare C linkage themselves.
extern "C" {
#include <hidsdi.h>
#include <hidpi.h>
}

namespace zel::driver {
namespace {

// Upper bound for the enumeration loop, which normally ends earlier when no interface is left.
constexpr DWORD MAX_INTERFACES = 256;
constexpr ULONG STRING_UNITS = 127;

// Accepts null as well as INVALID_HANDLE_VALUE, as Win32 uses both for no handle. Resetting the
// variable makes a second call harmless.
void closeHandle(HANDLE& h)
{
    if (h != INVALID_HANDLE_VALUE && h)
        CloseHandle(h);
    h = INVALID_HANDLE_VALUE;
}

WString hidString(HANDLE device, BOOLEAN(__stdcall* get)(HANDLE, PVOID, ULONG))
{
    // The call is told of 127 units, 254 bytes, while the array has 128 zeroed ones, so the text
    // ends in a NUL even when the device fills the whole length.
    wchar_t text[STRING_UNITS + 1] = {};
    if (!get(device, text, sizeof(wchar_t) * STRING_UNITS))
        return {};
    return WString(text);
}

// Attributes, strings and report lengths; the device is opened without
// access rights, which every HID device allows (keyboards included).
bool describe(const wchar_t* path, HidDeviceEntry& entry)
{
    HANDLE h = CreateFileW(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    entry.path = path;
    HIDD_ATTRIBUTES attributes{};
    attributes.Size = sizeof attributes;
    // From here on a failed query leaves its fields as they were, and the device is still listed.
    // Only a failed open drops it.
    if (HidD_GetAttributes(h, &attributes)) {
        entry.vendorId = attributes.VendorID;
        entry.productId = attributes.ProductID;
        entry.version = attributes.VersionNumber;
    }
    entry.manufacturer = hidString(h, HidD_GetManufacturerString);
    entry.product = hidString(h, HidD_GetProductString);
    entry.serialNumber = hidString(h, HidD_GetSerialNumberString);
    PHIDP_PREPARSED_DATA preparsed = nullptr;
    if (HidD_GetPreparsedData(h, &preparsed)) {
        HIDP_CAPS caps{};
        if (HidP_GetCaps(preparsed, &caps) == HIDP_STATUS_SUCCESS) {
            // These lengths are in bytes and include the leading report id byte.
            entry.inputReportBytes = caps.InputReportByteLength;
            entry.outputReportBytes = caps.OutputReportByteLength;
            entry.featureReportBytes = caps.FeatureReportByteLength;
        }
        // The parsed data is allocated by the HID library and has to be released whether or not
        // the capabilities could be read.
        HidD_FreePreparsedData(preparsed);
    }
    CloseHandle(h);
    return true;
}

} // namespace

std::vector<HidDeviceEntry> WinHidBackend::list()
{
    std::vector<HidDeviceEntry> devices;
    GUID hidClass;
    HidD_GetHidGuid(&hidClass);
    HDEVINFO set = SetupDiGetClassDevsW(&hidClass, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
    if (set == INVALID_HANDLE_VALUE)
        return devices;
    for (DWORD i = 0; i < MAX_INTERFACES; ++i) {
        SP_DEVICE_INTERFACE_DATA item{};
        // The setup API checks this size and rejects the structure if it is not set.
        item.cbSize = sizeof item;
        if (!SetupDiEnumDeviceInterfaces(set, nullptr, &hidClass, i, &item))
            break;
        DWORD size = 0;
        // This call is meant to fail for lack of a buffer; its purpose is to fill in size.
        SetupDiGetDeviceInterfaceDetailW(set, &item, nullptr, 0, &size, nullptr);
        if (size < sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W))
            continue;
        std::vector<BYTE> storage(size + sizeof(wchar_t));
        auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_W*>(storage.data());
        // This is the size of the fixed structure, not of the buffer with the path behind it. The
        // buffer length is passed separately, and the call fails if the two are mixed up.
        detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W);
        if (!SetupDiGetDeviceInterfaceDetailW(set, &item, detail, size, nullptr, nullptr))
            continue;
        HidDeviceEntry entry;
        if (describe(detail->DevicePath, entry))
            devices.push_back(std::move(entry));
    }
    SetupDiDestroyDeviceInfoList(set);
    return devices;
}

std::shared_ptr<HidTransport> WinHidBackend::create() { return std::make_shared<WinHidTransport>(); }

WinHidTransport::WinHidTransport()
    : readDone_(CreateEventW(nullptr, TRUE, TRUE, nullptr)), cancel_(CreateEventW(nullptr, TRUE, FALSE, nullptr))
{
}

WinHidTransport::~WinHidTransport()
{
    // The device handles go first, so the events are closed after the reads that signal them.
    close();
    CloseHandle(readDone_);
    CloseHandle(cancel_);
}

bool WinHidTransport::open(const WString& path)
{
    close();
    constexpr DWORD SHARE = FILE_SHARE_READ | FILE_SHARE_WRITE;
    read_ = CreateFileW(path.c_str(), GENERIC_READ, SHARE, nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
    // Read access is wanted here as well, for fetching feature reports. A device that refuses it
    // is tried again for writing alone.
    write_ = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, SHARE, nullptr, OPEN_EXISTING, 0, nullptr);
    if (write_ == INVALID_HANDLE_VALUE)
        write_ = CreateFileW(path.c_str(), GENERIC_WRITE, SHARE, nullptr, OPEN_EXISTING, 0, nullptr);
    if (isOpen())
        return true;
    // One handle without the other counts as a failed open, so the one that did open is released.
    close();
    return false;
}

bool WinHidTransport::close()
{
    bool was = isOpen();
    // CancelIo stops just the requests issued by the calling thread. A read waiting in another
    // thread is ended with cancelReads.
    if (read_ != INVALID_HANDLE_VALUE)
        CancelIo(read_);
    closeHandle(read_);
    closeHandle(write_);
    return was;
}

bool WinHidTransport::isOpen() const { return read_ != INVALID_HANDLE_VALUE && write_ != INVALID_HANDLE_VALUE; }

void WinHidTransport::cancelReads() { SetEvent(cancel_); }

void WinHidTransport::resumeReads() { ResetEvent(cancel_); }

// Returns 0 for a closed device, timeout, cancellation and error alike. With cancel_ already set,
// it returns before starting a request.
size_t WinHidTransport::read(uint8_t* buffer, size_t length, uint32_t waitMs)
{
    if (read_ == INVALID_HANDLE_VALUE || length == 0 || WaitForSingleObject(cancel_, 0) == WAIT_OBJECT_0)
        return 0;
    OVERLAPPED overlapped{};
    overlapped.hEvent = readDone_;
    ResetEvent(readDone_);
    DWORD got = 0;
    if (ReadFile(read_, buffer, DWORD(length), &got, &overlapped))
        return got;
    if (GetLastError() != ERROR_IO_PENDING)
        return 0;
    // The order matters: when both events are set, the wait reports the lowest index, so a
    // finished report is preferred to the cancellation.
    HANDLE waits[] = {readDone_, cancel_};
    DWORD r = WaitForMultipleObjects(2, waits, FALSE, waitMs);
    if (r != WAIT_OBJECT_0) {
        // Timed out or cancelled: the read must be over before the buffer and
        // the OVERLAPPED go away.
        CancelIo(read_);
    }
    // The TRUE makes this wait for the request to end, also after CancelIo. A report that arrived
    // just before the cancellation is still returned; a cancelled request fails and gives 0.
    if (!GetOverlappedResult(read_, &overlapped, &got, TRUE))
        return 0;
    return got;
}

// The handle is synchronous, so the call blocks until the write is finished; the wait time has no
// effect.
size_t WinHidTransport::write(const uint8_t* buffer, size_t length, uint32_t)
{
    if (write_ == INVALID_HANDLE_VALUE || length == 0)
        return 0;
    DWORD written = 0;
    return WriteFile(write_, buffer, DWORD(length), &written, nullptr) ? written : 0;
}

bool WinHidTransport::getFeature(uint8_t* buffer, size_t length)
{
    // The first byte must hold the wanted report id on entry, and the report overwrites the
    // buffer.
    return write_ != INVALID_HANDLE_VALUE && length > 0 && HidD_GetFeature(write_, buffer, ULONG(length));
}

bool WinHidTransport::setFeature(const uint8_t* buffer, size_t length)
{
    return write_ != INVALID_HANDLE_VALUE && length > 0 &&
           HidD_SetFeature(write_, const_cast<uint8_t*>(buffer), ULONG(length));
}

bool WinHidTransport::setOutputReport(const uint8_t* buffer, size_t length)
{
    // Sends the report as a control request, where write uses WriteFile. The cast is needed
    // because the API takes a non-const pointer.
    return write_ != INVALID_HANDLE_VALUE && length > 0 &&
           HidD_SetOutputReport(write_, const_cast<uint8_t*>(buffer), ULONG(length));
}

} // namespace zel::driver
