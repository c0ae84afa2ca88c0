/*
 * Carries the server process from start-up to shutdown around one global object. start claims the
 * single instance, opens the memory shared with clients, loads settings, prompts and drivers,
 * installs the units and only then creates the server window; runMessageLoop dispatches until the
 * quit message, and stop takes it all down. The named share can outlive a server while clients
 * hold it open, so fresh_ tells whether there may be clients to take over. When start returns
 * false, g_exitCode holds the result for the process.
 */
#include "server.h"

#include <dbt.h>

#include "zel/codes.h"
#include "zel/common/debug_output.h"
#include "zel/common/semaphore_lock.h"
#include "zel/common/slot.h"
#include "zel/common/system_function.h"
#include "zel/names.h"
#include "server_ids.h"

namespace zel::server {

Server g_server;

namespace {

// The USB device and USB hub interface classes.
constexpr GUID USB_DEVICE_INTERFACE = {0xA5DCBF10, 0x6530, 0x11D2, {0x90, 0x1F, 0x00, 0xC0, 0x4F, 0xB9, 0x51, 0xED}};
constexpr GUID USB_HUB_INTERFACE = {0xF18A0E88, 0xC30C, 0x11D0, {0x88, 0x15, 0x00, 0xA0, 0xC9, 0x06, 0xBE, 0xD8}};

void fatalBox(const wchar_t* text, const wchar_t* caption, UINT icon = 0)
{
    MessageBoxW(nullptr, text, caption, MB_OK | icon);
}

LRESULT CALLBACK serverWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    return g_server.windowProc(window, message, wParam, lParam);
}

LRESULT CALLBACK unitWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    // Messages that arrive before the unit's pointer is stored in the window, such as those sent
    // during creation, get default handling.
    if (auto* unit = reinterpret_cast<Unit*>(GetWindowLongPtrW(window, GWLP_USERDATA)))
        return unit->handleMessage(message, wParam, lParam);
    return DefWindowProcW(window, message, wParam, lParam);
}

bool registerClass(HINSTANCE instance, const wchar_t* name, WNDPROC proc)
{
    WNDCLASSW wc{};
    wc.lpfnWndProc = proc;
    wc.hInstance = instance;
    wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
    wc.lpszClassName = name;
    return RegisterClassW(&wc) != 0;
}

} // namespace

int g_exitCode = 0;

// The order matters: options choose the names of the shared objects, and prompts need the program
// folder and the language from the registry entries.
bool Server::start(HINSTANCE instance, const wchar_t* commandLine)
{
    instance_ = instance;
    setDebugTag(L"ZEL");
    locateProgram();
    options_ = parseOptions(reinterpret_cast<const char16_t*>(commandLine ? commandLine : L""));

    if (!checkSingleInstance())
        return false;
    // Reached only when no other server holds the instance mapping, so there is nothing to quit
    // and the result is success.
    if (options_.quit) {
        g_exitCode = 0;
        return false;
    }
    dprintf(L"ZEL: Started ZEL\n");

    // Lets processes of lower integrity send the protocol messages, which Windows would otherwise
    // block if the server runs elevated.
    for (UINT m = FIRST_PROTOCOL_MESSAGE; m <= LAST_PROTOCOL_MESSAGE; ++m)
        ChangeWindowMessageFilter(m, MSGFLT_ADD);

    using SetShutdownParameters = BOOL(WINAPI*)(DWORD, DWORD);
    // Windows shuts down higher levels first. 0x101 lies below the default 0x280, so the server
    // outlasts ordinary applications.
    if (auto setShutdown = systemFunction<SetShutdownParameters>(L"kernel32.dll", "SetProcessShutdownParameters"))
        setShutdown(0x101, SHUTDOWN_NORETRY);

    createSharedMemory();
    // Both tests are needed: a failed mapping sets the exit code to 1, while a failed class
    // registration leaves it at 0 and shows only in the closed share.
    if (g_exitCode != 0 || !share_.view)
        return false;

    OSVERSIONINFOW version{};
    version.dwOSVersionInfoSize = sizeof version;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    GetVersionExW(&version);
#pragma GCC diagnostic pop
    windowsMajor_ = version.dwMajorVersion;
    windowsMinor_ = version.dwMinorVersion;
    windowsPlatform_ = version.dwPlatformId > 2 ? 2 : version.dwPlatformId;

    dprintf(L"ZEL: Reading Registry Entries\n");
    readRegistryEntries();
    dprintf(L"ZEL: Loading prompts\n");
    loadPrompts();
    dprintf(L"ZEL: Searching for .sdi files\n");
    searchDrivers();
    dprintf(L"ZEL: Finished search for drivers\n");
    // No window yet: the changes apply without retries, and the install step
    // below creates the units.
    enumerateUsbDevices();
    applyUsbChanges(false);

    dprintf(L"ZEL: Resetting clients (if any)\n");
    // Survivors are reattached before the units are installed, and told of the new server only
    // once its window exists.
    if (!fresh_)
        clients_.reattachSurvivors();
    dprintf(L"ZEL: Finished resetting clients\n");
    installAllUnits();

    if (!createServerWindow()) {
        fatalBox(L"CreateWindow() failed", L"ZEL startup problem!", MB_ICONERROR);
        releaseSharedMemory();
        g_exitCode = 1;
        return false;
    }
    registerDeviceNotifications();
    if (options_.configure)
        PostMessageW(window_, WM_CONFIGURATION_REQUEST, CTL_OPEN_CONFIGURATION, 0);
    dprintf(L"ZEL: Server started...\n");
    if (!fresh_)
        clients_.notifyAll(NOTIFY_SERVER_STARTED);
    createTray();
    return true;
}

void Server::locateProgram()
{
    wchar_t path[256] = {};
    GetModuleFileNameW(nullptr, path, 255);
    programPath_ = path;
    // For "C:\Zel\zel.exe" the folder is "C:\Zel", without a final slash, so file names appended
    // to it must bring their own. The drive is "C:", or empty for a network path.
    size_t slash = programPath_.find_last_of(L"\\/");
    programFolder_ = slash == std::wstring::npos ? std::wstring() : programPath_.substr(0, slash);
    programDrive_ = programPath_.size() >= 2 && programPath_[1] == L':' ? programPath_.substr(0, 2) : std::wstring();
}

bool Server::checkSingleInstance()
{
    const wchar_t* name = options_.logon ? names::INSTANCE_CHECK_LOGON : names::INSTANCE_CHECK;
    instanceCheck_.reset(CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                                            names::INSTANCE_CHECK_SIZE, name));
    // Must be read before another call changes it: opening an existing mapping also succeeds, and
    // only this code tells the two cases apart.
    DWORD error = GetLastError();
    if (!instanceCheck_) {
        fatalBox(L"Error creating file mapping object mapping", L"ZEL Error");
        g_exitCode = 1;
        return false;
    }
    if (error != ERROR_ALREADY_EXISTS)
        return true;

    // The mapping can exist before the other server has made its window; then no request is
    // forwarded and this process just ends.
    if (HWND running = FindWindowW(names::SERVER_CLASS, names::SERVER_TITLE)) {
        if (options_.configure)
            PostMessageW(running, WM_CONFIGURATION_REQUEST, CTL_OPEN_CONFIGURATION, 0);
        if (options_.quit) {
            PostMessageW(running, WM_COMMAND, COMMAND_TRAY_QUIT, options_.silent ? 1 : 0);
            // Polls until the other server's window is gone, for at most 31 x 300 ms = 9.3 s, then
            // gives up waiting.
            for (int i = 0; i < 31 && IsWindow(running); ++i)
                Sleep(300);
            Sleep(100);
        }
    }
    // Any second instance ends with code 1, whatever it passed on.
    g_exitCode = 1;
    return false;
}

void Server::createSharedMemory()
{
    // The lock is created first and held while a fresh share is set up, so a
    // client opening the share at the same moment never reads it half made.
    clientSemaphore_.reset(CreateSemaphoreW(nullptr, 1, 1,
        options_.logon ? names::CLIENT_SEMAPHORE_LOGON : names::CLIENT_SEMAPHORE));
    {
        SemaphoreLock lock(clientSemaphore_.get());
        if (!share_.create(options_.logon ? names::CLIENT_SHARE_LOGON : names::CLIENT_SHARE, CLIENT_SHARE_SIZE)) {
            fatalBox(L"Error creating file mapping object mapping", L"ZEL Error");
            g_exitCode = 1;
            return;
        }
        fresh_ = !share_.existed;
        ClientShare* share = share_.as<ClientShare>();
        // A share that already existed keeps its contents, because the records of running clients
        // live there.
        if (fresh_) {
            ZeroMemory(share, CLIENT_SHARE_SIZE);
            share->size = CLIENT_SHARE_SIZE;
            share->firstClient = NO_RECORD;
            share->outputOwner = NO_RECORD;
        }
        clients_.bind(share, clientSemaphore_.get());
    }
    // The driver class is tried only after the unit class succeeded. On either failure the unit
    // class is removed again and the share released.
    if (!registerClass(instance_, names::UNIT_CLASS, unitWindowProc) ||
        !registerDriverWindowClass(instance_)) {
        UnregisterClassW(names::UNIT_CLASS, instance_);
        releaseSharedMemory();
        g_exitCode = 0;
        return;
    }
    classesRegistered_ = true;
}

void Server::releaseSharedMemory()
{
    clients_.releaseAll();
    share_.close();
}

bool Server::createServerWindow()
{
    if (!registerClass(instance_, names::SERVER_CLASS, serverWindowProc))
        return false;
    window_ = CreateWindowExW(0, names::SERVER_CLASS, names::SERVER_TITLE, 0, 20, 0, 200, 20,
                              nullptr, nullptr, instance_, nullptr);
    if (!window_)
        return false;
    // Waiting clients look for this: it is written only now that start-up is complete.
    share_.as<ClientShare>()->serverWindow = toSlot(window_);
    return true;
}

// Both registrations stand or fall together: if the second fails, the first is undone, and the
// server carries on without device notifications.
void Server::registerDeviceNotifications()
{
    const GUID* classes[2] = {&USB_DEVICE_INTERFACE, &USB_HUB_INTERFACE};
    for (int i = 0; i < 2; ++i) {
        DEV_BROADCAST_DEVICEINTERFACE_W filter{};
        filter.dbcc_size = sizeof filter;
        filter.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
        filter.dbcc_classguid = *classes[i];
        deviceNotify_[i] = RegisterDeviceNotificationW(window_, &filter, DEVICE_NOTIFY_WINDOW_HANDLE);
        if (!deviceNotify_[i]) {
            unregisterDeviceNotifications();
            return;
        }
    }
}

void Server::unregisterDeviceNotifications()
{
    for (HDEVNOTIFY& n : deviceNotify_) {
        if (n)
            UnregisterDeviceNotification(n);
        // Clearing each handle makes a repeated call harmless, as when stop follows a failed
        // registration.
        n = nullptr;
    }
}

void Server::deleteDrivers()
{
    // The loop takes the list's head each time and ends only because deleting a driver moves
    // drivers_ on.
    while (drivers_) {
        auto* d = static_cast<Driver*>(drivers_);
        if (d->loaded) {
            // A driver may serve both speech and braille, so these are two separate tests and it
            // can get both calls.
            if (d->isSpeech()) {
                dprintf(L"ZEL: SyndCloseDown(%ls)\n", d->baseName.c_str());
                d->syndCloseDown();
            }
            if (d->isBraille()) {
                dprintf(L"ZEL: BrldCloseDown(%ls)\n", d->baseName.c_str());
                d->brldCloseDown();
            }
        }
        delete d;   // unloads it or stops its host, and unlinks it
    }
}

int Server::runMessageLoop()
{
    MSG msg;
    // GetMessageW returns -1 on an error, so testing for more than 0 ends the loop then too.
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        // Gives the configuration dialog its keyboard navigation; a message it has handled must
        // not be dispatched again.
        if (configDialog_ && IsDialogMessageW(configDialog_, &msg))
            continue;
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    return 0;
}

// Units go before the drivers, and the settings are written between the two, while the driver
// objects still exist.
void Server::stop()
{
    dprintf(L"ZEL: Server closing...\n");
    unregisterDeviceNotifications();
    deleteUnits();
    writeSettings();
    deleteDrivers();
    // Driver windows left by hosts of an earlier server are told to quit.
    quitStaleDriverWindows();
    removeTray();

    // The published handle is cleared before the window is destroyed, so that clients do not pick
    // up a dead one. The share may be absent here.
    if (auto* share = share_.as<ClientShare>())
        share->serverWindow = {};
    if (window_)
        DestroyWindow(window_);
    window_ = nullptr;
    // Windows refuses to unregister a class that still has windows, so this follows DestroyWindow.
    UnregisterClassW(names::SERVER_CLASS, instance_);
    if (classesRegistered_) {
        UnregisterClassW(names::UNIT_CLASS, instance_);
        UnregisterClassW(names::DRIVER_CLASS, instance_);
    }
    clientSemaphore_.reset();
    releaseSharedMemory();
    dprintf(L"ZEL: Stopped ZEL\n");
}

} // namespace zel::server
