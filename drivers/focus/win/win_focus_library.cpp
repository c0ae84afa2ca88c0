/*
 * Reaches the display library through entry points looked up at run time, and turns its window
 * messages into calls on a connection. Load must succeed before the other calls do anything
 * useful: until then, and after Unload, the entry points are null and each wrapper returns its
 * failure value. A window made by CreateSdkWindow carries its connection's address, which
 * windowProc uses to deliver key messages. Windows should be destroyed before Unload, since their
 * class is unregistered there.
 */
#include "win_focus_library.h"

#include "focus_defs.h"
#include "focus_driver.h"
#include "zel/driver/win_environment.h"

namespace zel::focus {

using zel::driver::g_module;

WinFocusLibrary::~WinFocusLibrary() { Unload(); }

bool WinFocusLibrary::Load()
{
    // Loading again starts from nothing; otherwise registering the same class a second time would
    // fail.
    Unload();
    WNDCLASSW wc{};
    wc.lpfnWndProc = windowProc;
    wc.hInstance = g_module;
    wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
    wc.lpszClassName = FOCUS_WINDOW_CLASS;
    if (!RegisterClassW(&wc))
        return false;
    // Recorded at once, so that the Unload on a later failure also removes the class.
    classRegistered_ = true;
    module_ = LoadLibraryA(FOCUS_LIBRARY_NAME);
    if (!module_) {
        Unload();
        return false;
    }
    struct Binding {
        const char* name;
        FARPROC* slot;
        bool required;
    };
    // The names carry the 32-bit stdcall decoration, where the number after @ is the size of the
    // arguments in bytes: _fbOpen@12 takes three of 4 bytes each. A pointer type must match its
    // name's number.
    const Binding bindings[] = {
        {"_fbOpen@12", reinterpret_cast<FARPROC*>(&open_), true},
        {"_fbClose@4", reinterpret_cast<FARPROC*>(&close_), true},
        {"_fbWrite@16", reinterpret_cast<FARPROC*>(&write_), true},
        {"_fbGetCellCount@4", reinterpret_cast<FARPROC*>(&getCellCount_), true},
        {"_fbGetDisplayName@12", reinterpret_cast<FARPROC*>(&getDisplayName_), true},
        {"_fbGetFirmwareVersion@12", reinterpret_cast<FARPROC*>(&getFirmwareVersion_), true},
        {"_fbSetVariBraille@8", reinterpret_cast<FARPROC*>(&setVariBraille_), false},
        {"_fbConfigure@8", reinterpret_cast<FARPROC*>(&configure_), false},
        {"_fbIsCommandPending@4", reinterpret_cast<FARPROC*>(&isCommandPending_), true},
        {"_fbDidLastCommandSucceed@4", reinterpret_cast<FARPROC*>(&didLastCommandSucceed_), true},
        {"_fbBeep@4", reinterpret_cast<FARPROC*>(&beep_), true},
    };
    bool complete = true;
    for (const Binding& b : bindings) {
        *b.slot = GetProcAddress(module_, b.name);
        // A missing optional entry stays null and only its own wrapper fails; a missing required
        // one undoes the whole load below.
        complete = complete && (*b.slot || !b.required);
    }
    if (!complete)
        Unload();
    return complete;
}

void WinFocusLibrary::Clear()
{
    open_ = nullptr;
    close_ = getCellCount_ = isCommandPending_ = didLastCommandSucceed_ = beep_ = nullptr;
    write_ = nullptr;
    getDisplayName_ = getFirmwareVersion_ = nullptr;
    setVariBraille_ = configure_ = nullptr;
}

void WinFocusLibrary::Unload()
{
    // The pointers go first, so none is left pointing into a library that has been freed. Each
    // step checks its own state, so this also serves a half-finished Load and repeated calls.
    Clear();
    if (module_) {
        FreeLibrary(module_);
        module_ = nullptr;
    }
    // Classes a library registers outlive it: a driver loaded again in this
    // process could register its window procedure only once this is gone.
    if (classRegistered_) {
        UnregisterClassW(FOCUS_WINDOW_CLASS, g_module);
        classRegistered_ = false;
    }
}

LRESULT CALLBACK WinFocusLibrary::windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message != FOCUS_KEY_MESSAGE)
        return DefWindowProcW(window, message, wParam, lParam);
    auto* target = reinterpret_cast<CFocusSDK*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    try {
        // The address is null for a message that arrives before CreateSdkWindow has stored it or
        // after DestroySdkWindow has cleared it; such a message is dropped.
        if (target)
            target->OnSdkMessage(uint32_t(wParam), uint32_t(lParam));
    } catch (...) {
        // Nothing thrown may leave a window procedure.
    }
    return 0;
}

SdkWindow WinFocusLibrary::CreateSdkWindow(CFocusSDK& target)
{
    // Created without the visible style, so it never appears; it exists only to receive messages.
    HWND window = CreateWindowExW(0, FOCUS_WINDOW_CLASS, L"", 0, 0, 0, 100, 100, nullptr, nullptr, g_module, nullptr);
    if (window)
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&target));
    return window;
}

void WinFocusLibrary::DestroySdkWindow(SdkWindow window)
{
    if (!window)
        return;
    HWND hwnd = static_cast<HWND>(window);
    // Detached before it is destroyed, so a key message handled during destruction no longer
    // reaches the connection.
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
    DestroyWindow(hwnd);
}

int32_t WinFocusLibrary::Open(const std::string& port, SdkWindow window)
{
    return open_ ? open_(port.c_str(), static_cast<HWND>(window), int(FOCUS_KEY_MESSAGE)) : -1;
}

bool WinFocusLibrary::Close(int32_t handle) { return close_ && close_(handle) != 0; }

bool WinFocusLibrary::Write(int32_t handle, const uint8_t* cells, uint32_t count)
{
    // The offset is always 0: each write starts at the first cell.
    return write_ && write_(handle, 0, int(count), cells) != 0;
}

// An unbound library gives 0 cells, which matches no model.
int32_t WinFocusLibrary::CellCount(int32_t handle) { return getCellCount_ ? getCellCount_(handle) : 0; }

std::optional<std::string> WinFocusLibrary::Text(TextFn fn, int32_t handle, int size)
{
    char buffer[128] = {};
    // The size must stay below the buffer's 128 bytes, because the terminator is put at index
    // size: 127 is the largest accepted.
    if (!fn || size >= int(sizeof buffer) || !fn(handle, buffer, size))
        return std::nullopt;
    buffer[size] = 0;   // a library that fills the whole buffer is cut, never over-read
    return std::string(buffer);
}

std::optional<std::string> WinFocusLibrary::DisplayName(int32_t handle)
{
    return Text(getDisplayName_, handle, int(FOC_NAME_BUFFER));
}

std::optional<std::string> WinFocusLibrary::FirmwareVersion(int32_t handle)
{
    return Text(getFirmwareVersion_, handle, int(FOC_VERSION_BUFFER));
}

bool WinFocusLibrary::SetFirmness(int32_t handle, uint32_t firmness)
{
    return setVariBraille_ && setVariBraille_(handle, int(firmness)) != 0;
}

bool WinFocusLibrary::Configure(int32_t handle)
{
    return configure_ && configure_(handle, FOC_CONFIGURE_MODE) != 0;
}

} // namespace zel::focus
