// A driver the server found: its description, settings and state, loading
// through its link (in process or in a driver host, driver_link.h), and one
// wrapper per entry point that hides which of the two it is.
#pragma once
#include <windows.h>

#include <array>
#include <memory>
#include <string>

#include "list.h"
#include "recovery_policy.h"
#include "zel/braille.h"
#include "zel/driver_share.h"
#include "zel/client_share.h"
#include "zel/common/entry_table.h"
#include "zel/entry_points.h"
#include "zel/speech.h"

namespace zel::server {

class Driver;
class DriverLink;

// What a driver needs from its owner, the program that loads it.
class DriverOwner {
public:
    virtual ~DriverOwner() = default;
    virtual HWND serverWindow() const = 0;          // receives WM_HARDWARE_CHANGE
    virtual bool logon() const = 0;
    virtual const std::wstring& programFolder() const = 0;
    virtual const std::wstring& driverLogPath() const = 0;
    virtual LoadStatistics& statistics() = 0;
    // After a host restart: reopen what was open on this driver's units.
    virtual void reopenUnits(Driver& driver) = 0;
    // The server's key callback and whether `context` is one of the driver's units.
    virtual KeyCallback keyCallback() const = 0;
    virtual bool isUnitOf(const Driver& driver, uintptr_t context) const = 0;
    // How often a hosted driver's host is restarted and how long it is waited for.
    virtual RecoveryLimits recoveryLimits() const { return {}; }
};

// What a description file says, after its rules were applied.
struct DriverDescriptionValues {
    std::wstring name;
    std::wstring dllPath;
    std::wstring readme = L"!";
    int closeTimeSeconds = 0;
    bool external = true;
    bool enabled = true;
    int type = 0;
};

class Driver : public List {
public:
    Driver(DriverOwner& env, List** head, const DriverDescriptionValues& values, bool noHosts,
           bool noDrivers, const std::wstring& settingsPath);
    ~Driver() override;

    bool load(bool forcedDetection);
    void unload();
    void writeLog(const wchar_t* format, ...);

    bool has(EntryPoint e) const { return kept_[size_t(e)]; }
    bool isClassic() const { return has(EntryPoint::BrldQueryBraille); }
    bool isStrip() const { return has(EntryPoint::BrldQueryBrailleEx); }
    bool isSpeech() const { return type & 1; }
    bool isBraille() const { return type & 2; }

    // Entry wrappers: in process they call the entry point; hosted they carry
    // the command through the shared block. A driver that is not loaded gives
    // RESULT_DRIVER_UNAVAILABLE (the Initialise and CloseDown wrappers do
    // nothing, the Control wrappers answer 0).
    int syndInitialise();
    int syndCloseDown();
    int syndControl(int code);
    int getCharSet(int unit, int kind, void* entries, int* count, int language);
    int append(int unit, const WChar* text, int length, int value, const int* voice, int voiceCount, int flags);
    int mute(int unit);
    int index(int unit, int* index, int* flags);
    int speak(int unit, int value1, int value2);
    int openSynth(int unit);
    int closeSynth(int unit);
    int querySynth(int unit, SynthDescription* description, int language);
    int queryParam(int unit, int parameter, ParamDescription* description);
    int queryParamDesc(int unit, int parameter, int language, WChar* text, int capacity, int* length);
    int queryParamValue(int unit, int parameter, int valueIndex, int* value);
    int queryParamChoice(int unit, int parameter, int choice, int language, WChar* text, int capacity, int* length);
    int getLangId(int unit, int index, int* language);
    int getVoice(int unit, int voice, int* values, int valueCount);
    int getDefaultVoice(int unit, int value, int* values, int valueCount);
    int getAudioFormat(int unit, AudioFormat* format);

    int brldInitialise();
    int brldCloseDown();
    int brldControl(int code);
    int brldGetLangId(int unit, int index, int* language);
    int openBraille(int unit, KeyCallback callback, void* user);
    int closeBraille(int unit);
    int queryBraille(int unit, BrailleInfo* info, int language);
    int setDisplay(int unit, const DisplayCell* cells, int cellCount, const DisplayCell* status, int statusCount);
    int clearDisplay(int unit);
    int setCursor(int unit, int position, int shape, int blinkRate);
    int queryButton(int unit, int key, WChar* text, int capacity, int* length, int language);
    int isKeyValid(int unit, int keyValue);
    int getButtonCombination(int unit, int function, int* keyValue);
    int queryBrailleEx(int unit, BrailleInfoEx* info, int* size, int language);
    int queryStrip(int unit, int strip, StripInfo* info, int* size, int language);
    int setDisplayStrip(int unit, int strip, const DisplayCell* cells, int cellCount);
    int clearDisplayStrip(int unit, int strip);
    int setCursorStrip(int unit, int strip, int position, int shape, int blinkRate);
    int queryButtonStrip(int unit, int strip, int key, WChar* text, int capacity, int* length, int language);
    int isKeyValidStrip(int unit, int strip, const void* keyData, int keySize);
    int getButtonCombinationStrip(int unit, int function, int* strip, void* keyData, int keyCapacity);
    int setNotify();

    // Description, settings and state.
    int type = 0;
    int enabled = 0;
    int savedType = 0;
    int savedEnabled = 0;
    bool external = true;
    bool loaded = false;
    int failureCount = 0;
    std::wstring name;
    std::wstring baseName;
    std::wstring dllPath;
    std::wstring readme;
    std::string settingsKeyPath;
    bool configuring = false;
    bool loading = false;
    int closeTimeMs = 0;
    bool hostFailed = false;
    bool logon = false;

    // The driver host's window; none in process.
    HWND hostWindow() const;
    // A driver host's WM_DRIVER_NOTIFY or WM_DRIVER_KEY to our callback window.
    void onHostCallback(UINT message);
    DriverOwner& owner() const { return env_; }

private:
    // Keeps the complete entry sets; false (and logged) when none is complete.
    bool keepEntries(const EntryResolution& resolution);
    // One command through the link, after the checks every wrapper makes.
    template <class C, class... A> int call(A&&... arguments);

    DriverOwner& env_;
    EntryPresence kept_{};
    std::unique_ptr<DriverLink> link_;
};

// The class of the server's per-driver callback windows.
bool registerDriverWindowClass(HINSTANCE instance);
// The notification callback given to in-process drivers.
int ZEL_STDCALL DriverNotifyCallback(void* context, int code, int value);

} // namespace zel::server
