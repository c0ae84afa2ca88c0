// The maker's display library "FSBrlDspAPI.DLL", loaded at run time and
// bound by its exported names, and the hidden windows its key messages reach.
#pragma once
#include <windows.h>

#include "focus_sdk.h"

namespace zel::focus {

// Registration, window creation and unregistration all use this constant, so its spelling matters
// only in being the same for all three.
constexpr const wchar_t* FOCUS_WINDOW_CLASS = L"FocusBrialle";
constexpr const char* FOCUS_LIBRARY_NAME = "FSBrlDspAPI.DLL";

// Owns the loaded module and the window class, and releases both in its destructor. It does not
// keep track of the windows it creates: whoever asked for one must hand it back to
// DestroySdkWindow.
class WinFocusLibrary final : public FocusLibrary {
public:
    ~WinFocusLibrary() override;

    bool Load() override;
    void Unload() override;
    SdkWindow CreateSdkWindow(CFocusSDK& target) override;
    void DestroySdkWindow(SdkWindow window) override;
    int32_t Open(const std::string& port, SdkWindow window) override;
    bool Close(int32_t handle) override;
    bool Write(int32_t handle, const uint8_t* cells, uint32_t count) override;
    int32_t CellCount(int32_t handle) override;
    std::optional<std::string> DisplayName(int32_t handle) override;
    std::optional<std::string> FirmwareVersion(int32_t handle) override;
    bool SetFirmness(int32_t handle, uint32_t firmness) override;
    bool Configure(int32_t handle) override;

    using OpenFn = int(__stdcall*)(const char* port, HWND window, int message);
    using HandleFn = int(__stdcall*)(int handle);
    using WriteFn = int(__stdcall*)(int handle, int offset, int count, const uint8_t* cells);
    using TextFn = int(__stdcall*)(int handle, char* buffer, int size);
    using ValueFn = int(__stdcall*)(int handle, int value);

private:
    // Static because Windows calls it without an object; the connection is found through the
    // window's user data.
    static LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    // Shared by the two text queries; nothing is returned when the entry is unbound, the size does
    // not fit or the library reports failure.
    std::optional<std::string> Text(TextFn fn, int32_t handle, int size);
    void Clear();

    HMODULE module_ = nullptr;
    // Kept apart from module_ because Load can fail after registering the class but before the
    // library is loaded.
    bool classRegistered_ = false;
    OpenFn open_ = nullptr;
    HandleFn close_ = nullptr;
    WriteFn write_ = nullptr;
    HandleFn getCellCount_ = nullptr;
    TextFn getDisplayName_ = nullptr;
    TextFn getFirmwareVersion_ = nullptr;
    // Optional, like configure_: it may be null even after a successful Load.
    ValueFn setVariBraille_ = nullptr;
    ValueFn configure_ = nullptr;
    HandleFn isCommandPending_ = nullptr;
    HandleFn didLastCommandSucceed_ = nullptr;
    HandleFn beep_ = nullptr;
};

} // namespace zel::focus
