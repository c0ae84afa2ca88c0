// The focus device: its displays are reached only through the maker's
// library, which reports key events as messages to a hidden window of each
// connection.
#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "focus_defs.h"
#include "focus_models.h"
#include "focus_sdk.h"
#include "zel/driver/comms_serial.h"
#include "zel/driver/driver.h"

namespace zel::focus {

class CFocusDriver;

// What both connections share: the library reference, the hidden window
// and the display handle.
class CFocusSDK {
public:
    CFocusSDK(CFocusDriver& driver, driver::CZelComms& comms);
    // Drops this connection's library reference (the last one frees it).
    virtual ~CFocusSDK();
    CFocusSDK(const CFocusSDK&) = delete;
    CFocusSDK& operator=(const CFocusSDK&) = delete;

    // A key message from the library, for the connection's unit.
    virtual void OnSdkMessage(uint32_t wParam, uint32_t lParam);

    SdkWindow sdkWindow = nullptr;
    int32_t sdkHandle = -1;

protected:
    // Takes one library reference for this connection unless it holds one.
    void LoadSdk();
    bool OpenSdk(const std::string& port);
    bool CloseSdk();
    size_t WriteSdk(const uint8_t* cells, size_t count);
    bool SdkIsOpen() const { return sdkHandle != -1; }

    CFocusDriver& focus_;
    driver::CZelComms& comms_;

private:
    bool holdsLibrary_ = false;
};

class CFocusDriver : public driver::CZelDriver {
public:
    CFocusDriver(driver::DriverEnvironment& env, FocusLibrary& library);
    ~CFocusDriver() override;

    void LoadDeviceSettings() override;
    bool IdentifyDevice(driver::CZelComms* connection) override;
    bool StartSession(driver::CZelComms* connection) override;
    void CreateBrailleUnit(int index, driver::CZelComms* connection) override;
    void WriteDisplay(driver::CBrailleUnit* unit) override;
    // Dialog 900 with the pin firmness control.
    void ConfigDialogStart(driver::DialogControls& controls) override;
    int ConfigDialogOk(driver::DialogControls& controls, const driver::ConnectionEntry* selected) override;

    // One event from the library for the unit in slot index.
    void OnKeyEvent(int index, uint32_t kind, uint32_t data);
    // The status cells, their separator, then the display cells.
    std::vector<uint8_t> DisplayBlock(const driver::CBrailleUnit& unit) const;

    // The library is shared by both connections and counted.
    bool AcquireLibrary();
    void ReleaseLibrary();
    bool LibraryLoaded() const { return libraryRefs_ > 0; }

    FocusLibrary& library;
    uint32_t modelType = 0;
    uint32_t firmness = FOC_DEFAULT_FIRMNESS;
    uint32_t idleTicks = 0;

private:
    void OnData(driver::CBrailleUnit& unit, const uint8_t* d);
    void OnKeys(driver::CBrailleUnit& unit, const uint8_t* d);
    void OnRouting(driver::CBrailleUnit& unit, const uint8_t* d);
    void OnWheel(driver::CBrailleUnit& unit, uint8_t c);
    bool StillOpen(int index, const driver::CBrailleUnit& unit) const;
    FocusFamily Family() const;

    int libraryRefs_ = 0;
};


// A connection whose display is reached through the library: everything
// but opening and settings is the library's.
template <class Base> class CFocusConnection : public Base, public CFocusSDK {
public:
    template <class... Args>
    explicit CFocusConnection(CFocusDriver& driver, Args&&... args)
        : Base(driver, std::forward<Args>(args)...), CFocusSDK(driver, *this)
    {
    }
    ~CFocusConnection() override { CloseSdk(); }

    bool Close() override { return CloseSdk(); }
    size_t Write(const uint8_t* buffer, size_t length, uint32_t) override { return WriteSdk(buffer, length); }
    size_t Read(uint8_t*, size_t, uint32_t) override { return 0; }   // input arrives as messages
    bool IsOpen() const override { return SdkIsOpen(); }
};

class CFocusCommsUsb : public CFocusConnection<driver::CZelComms> {
public:
    explicit CFocusCommsUsb(CFocusDriver& driver) : CFocusConnection(driver) {}
    void LoadSettings() override;
    bool Open() override;
    bool Detect(bool autoDetect) override;
    size_t GetName(WChar* buffer, size_t size) const override;
    // "USB" in dialog 900's list; choosing it changes the hardware only when
    // it was not the connection already.
    void AddConnectionEntries(std::vector<driver::ConnectionEntry>& list, int& selected) override;
    void ApplyConnectionChoice(const driver::ConnectionEntry* selected) override;
};

class CFocusCommsSerial : public CFocusConnection<driver::CZelCommsSerial> {
public:
    explicit CFocusCommsSerial(CFocusDriver& driver);
    void LoadSettings() override;
    bool Open() override;
};

} // namespace zel::focus
