// The USB walk's device calls on Windows: CreateFile, DeviceIoControl and the
// host-controller interface class through SetupAPI.
#pragma once
#include "usb_walk.h"

namespace zel::server {

class WindowsDeviceIo final : public DeviceIo {
public:
    Handle open(const std::u16string& path) override;
    void close(Handle device) override;
    long control(Handle device, uint32_t code, void* buffer, uint32_t size) override;
    void pause(unsigned ms) override;
    std::vector<std::u16string> hostControllerInterfaces() override;
};

} // namespace zel::server
