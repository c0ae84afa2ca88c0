// The maker's display library as the focus driver uses it, and the hidden
// window its events arrive at: a small interface, so the device code builds
// and tests without the library; the Windows implementation is in win/.
#pragma once
#include <cstdint>
#include <optional>
#include <string>

namespace zel::focus {

class CFocusSDK;
using SdkWindow = void*;

class FocusLibrary {
public:
    virtual ~FocusLibrary() = default;

    // Registers the hidden windows' class, loads the library and binds its
    // entry points: true only when every required one was found. A failure
    // leaves nothing registered or loaded.
    virtual bool Load() = 0;
    // Frees the library, clears the entry points, unregisters the class.
    virtual void Unload() = 0;

    // A hidden window whose key messages go to target's OnSdkMessage; null on failure.
    virtual SdkWindow CreateSdkWindow(CFocusSDK& target) = 0;
    virtual void DestroySdkWindow(SdkWindow window) = 0;

    // The library's calls; -1 is the closed handle.
    virtual int32_t Open(const std::string& port, SdkWindow window) = 0;
    virtual bool Close(int32_t handle) = 0;
    virtual bool Write(int32_t handle, const uint8_t* cells, uint32_t count) = 0;
    virtual int32_t CellCount(int32_t handle) = 0;
    virtual std::optional<std::string> DisplayName(int32_t handle) = 0;
    virtual std::optional<std::string> FirmwareVersion(int32_t handle) = 0;
    // False when the library does not offer the call.
    virtual bool SetFirmness(int32_t handle, uint32_t firmness) = 0;
    virtual bool Configure(int32_t handle) = 0;
};

} // namespace zel::focus
