// The server's application object: its state for the life of the process.
#pragma once
#include <windows.h>
#include <commctrl.h>
#include <shellapi.h>

#include <memory>
#include <string>
#include <vector>

#include "busy_state.h"
#include "client_table.h"
#include "driver.h"
#include "unit.h"
#include "usb_detection.h"
#include "options.h"
#include "prompt_table.h"
#include "zel/client_share.h"
#include "zel/common/scoped_handle.h"
#include "zel/install_record.h"

namespace zel::server {

// Holds the state of the server process and joins its parts: the memory shared with clients, the
// driver and unit lists, the hidden window, the tray icon and the configuration dialog. Requests
// and system events enter through windowProc, which hands them to the private handlers. Drivers
// reach the server through DriverOwner, while USB detection acts through UsbActions, inherited
// privately so that outside code cannot use the server that way. Code that runs a nested message
// loop holds a BusyScope; hardware work that arrives meanwhile is kept in busy_ and replayed by
// runDeferred.
class Server final : public DriverOwner, private UsbActions {
public:
    bool start(HINSTANCE instance, const wchar_t* commandLine);
    void stop();
    int runMessageLoop();

    LRESULT windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

    // The array is indexed without a range check, so p must be below PROMPT_COUNT. The reference
    // is to the stored string itself and shows any later change to it.
    const std::wstring& prompt(Prompt p) const { return prompts_[size_t(p)]; }

    // What units use of the server.
    ClientShare* clientShare() const { return share_.as<ClientShare>(); }
    ClientTable& clientTable() { return clients_; }
    // The server keeps ownership: callers may wait on the handle and release it, but must not
    // close it.
    HANDLE clientSemaphore() const { return clientSemaphore_.get(); }
    int language() const { return installRecord_.language; }
    bool silent() const { return options_.silent; }
    HINSTANCE instance() const { return instance_; }
    Unit* findUnit(const void* unit) const;
    HMENU monitorMenu() const { return monitorMenu_; }
    // Monitor windows need both their window class and the rich edit library; createTray tries to
    // get each, and either can fail on its own.
    bool monitorsAvailable() const { return monitorClass_ && richEdit_; }

    // The configuration dialog (its window procedure calls these).
    INT_PTR configurationDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
    int compareDriverItems(LPARAM a, LPARAM b) const;

    // Busy while a nested message loop runs on the server thread (BusyScope):
    // hardware-change work that comes meanwhile waits until it has ended.
    bool busy() const { return busy_.busy(); }
    // Each enterBusy needs exactly one leaveBusy, which is why callers use BusyScope rather than
    // this pair.
    void enterBusy() { busy_.enter(); }
    void leaveBusy();

    // DriverOwner
    HWND serverWindow() const override { return window_; }
    bool logon() const override { return options_.logon; }
    const std::wstring& programFolder() const override { return programFolder_; }
    const std::wstring& driverLogPath() const override { return driverLogPath_; }
    // The figures live in the shared mapping, so this may be called only while share_ is mapped.
    LoadStatistics& statistics() override { return share_.as<ClientShare>()->loadStatistics; }
    void reopenUnits(Driver& driver) override;
    KeyCallback keyCallback() const override;
    bool isUnitOf(const Driver& driver, uintptr_t context) const override;

private:
    // Start-up steps.
    void locateProgram();
    bool checkSingleInstance();
    void createSharedMemory();
    void releaseSharedMemory();
    void readRegistryEntries();
    void locateSettings();
    void searchDrivers();
    void writeSettings();
    void deleteDrivers();
    static void quitStaleDriverWindows();
    void installAllUnits(bool countUnits = true);
    void createUnits(Driver& driver, bool countUnits);
    void indexUnits();
    void deleteUnits();
    void reinstallAllUnits();
    void closeDownDriver(Driver& driver);
    void initialiseDriver(Driver& driver);
    void loadPrompts();
    bool createServerWindow();
    void registerDeviceNotifications();
    void unregisterDeviceNotifications();

    // USB detection: a walk of the bus, then the driver changes it implies.
    size_t enumerateUsbDevices();
    void applyUsbChanges(bool notifyFirst);
    void usbTimerTick();
    // UsbActions
    void notifyClients(int code) override;
    void enableDriver(Driver& driver) override;
    void disableDriver(Driver& driver) override;
    int detectUnits(Driver& driver) override;
    void rebuildUnits() override;
    void retryNote(int counter) override;
    void dialogConnecting(Driver& driver) override;
    void dialogIntro() override;
    void dialogFailed() override;
    void dialogClose() override;
    void retryTimer(unsigned ms) override;

    // Requests.
    LRESULT onConfigurationRequest(WPARAM code, LPARAM value);
    LRESULT loadDriverRequest(int32_t offset);
    LRESULT driverInfoRequest(int32_t offset);
    void onHardwareChangeRequest(WPARAM code, LPARAM driver);
    void hardwareChange();
    void autoDetect();
    void onTimer(UINT_PTR id);
    LRESULT onPowerEvent(WPARAM event, LPARAM data);
    LRESULT onDeviceChange(WPARAM event);
    void onQuitCommand(LPARAM silent);
    void startQuitting();
    void closeConfigurationDialog();
    void openConfigurationDialog();

    // Tray icon and menu.
    void createTray();
    void removeTray();
    void showTrayMenu();

    // The configuration dialog.
    void initConfigurationDialog(HWND dialog);
    void configurationDialogNotify(const NMHDR& header);
    void onDriverListItemChanged(const NMLISTVIEW& change);
    void configurationCommand(int id);
    void fillDriverList();
    void refreshDriverList();
    void enableReadmeButton();
    Driver* selectedDriver(int* row = nullptr) const;
    void toggleSelectedCheckBox();
    void configureDriver();
    // Unlike the one-argument override, this takes a detect flag; a deferred enable carries that
    // flag in the work item's b.
    void enableDriver(Driver& driver, bool detect);
    void openReadme();
    void showAbout();
    void openMonitors();
    int countUnitsOfDriver(const Driver& driver) const;
    bool anyUnitInUse() const;
    // Turns a pointer carried by a message or a deferred item into a driver, or null. Callers must
    // test the result, because the driver lists can change while the value waits.
    Driver* ownDriver(LPARAM value) const;

    HINSTANCE instance_ = nullptr;
    Options options_;
    std::wstring programPath_, programFolder_, programDrive_;

    ScopedKernelHandle instanceCheck_;
    SharedMapping share_;
    bool fresh_ = false;
    ScopedKernelHandle clientSemaphore_;
    ClientTable clients_;
    bool classesRegistered_ = false;

    DWORD windowsMajor_ = 0, windowsMinor_ = 0, windowsPlatform_ = 0;
    InstallRecord installRecord_{};
    bool portableMode_ = false;
    // Indexed by the Prompt enumeration, one string for each prompt.
    std::wstring prompts_[PROMPT_COUNT];

    List* drivers_ = nullptr;
    List* units_ = nullptr;
    std::wstring settingsPath_, driverLogPath_;
    UsbDetection usb_;
    int driversFoundAtStart_ = 0;
    int synthUnitCount_ = 0;
    int brailleUnitCount_ = 0;
    bool autoDetectDone_ = false;

    HWND window_ = nullptr;
    HWND configDialog_ = nullptr;
    HWND driverList_ = nullptr;
    int sortColumn_ = 1;
    int filling_ = 0;          // nested fills of the driver list
    // Factors, not dots per inch: 1.0 means 96 dots, and stays in force when the screen cannot be
    // measured.
    double dpiX_ = 1.0, dpiY_ = 1.0;
    HMENU trayMenu_ = nullptr;
    // Kept after the icon is added, because removing it takes the same window and icon number
    // again.
    NOTIFYICONDATAW trayIcon_{};
    bool trayAdded_ = false;
    HMODULE richEdit_ = nullptr;
    ATOM monitorClass_ = 0;
    HMENU monitorMenu_ = nullptr;
    HDEVNOTIFY deviceNotify_[2] = {};

    // A hardware change in progress.
    HWND progressDialog_ = nullptr;
    int changeCode_ = 0;
    Driver* changeDriver_ = nullptr;
    HWND foregroundBeforeChange_ = nullptr;
    bool stage1PromptShown_ = false;

    // True while the quit question is on screen, so that a second quit command does not open
    // another.
    bool quitConfirmShown_ = false;
    // Ticks left to wait for units in use. The quit timer and the hardware change timer both count
    // it down, so it must be set before either is started.
    int idleCountdown_ = 0;
    HWND usbRetryDialog_ = nullptr;
    // Set at suspend and cleared at the resume that follows. With the logon option, a resume that
    // finds it false is skipped.
    bool suspended_ = false;

    // Kinds of deferred work (DeferredWork::kind).
    enum : int { DEFER_HARDWARE_CHANGE = 1, DEFER_TIMER, DEFER_DEVICE_EVENT, DEFER_POWER_EVENT, DEFER_ENABLE_DRIVER };
    // What a deferred item's a and b hold depends on its kind: a timer's id, an event and its
    // data, a change code and driver, or a driver and its detect flag.
    BusyState busy_;
    void runDeferred();
};

// The one server of this process.
extern Server g_server;

// Marks the server thread busy for its lifetime: wrap every modal dialog, message
// box or driver dialog that runs on the server thread in one.
class BusyScope {
public:
    explicit BusyScope(Server& server = g_server) : server_(server) { server_.enterBusy(); }
    // Leaving in the destructor covers early returns too, so the server cannot stay busy after the
    // dialog's function has ended.
    ~BusyScope() { server_.leaveBusy(); }
    // A copy would leave twice for a single enter and end the busy state too early.
    BusyScope(const BusyScope&) = delete;
    BusyScope& operator=(const BusyScope&) = delete;

private:
    Server& server_;
};

} // namespace zel::server
