// How the server reaches a driver's entry points: loaded into the server
// (in process) or in a driver host of its own (hosted). A Driver holds one of
// the two and runs every command through it.
#pragma once
#include <windows.h>

#include <memory>

#include "command_call.h"
#include "zel/common/entry_table.h"

namespace zel::server {

class Driver;

class DriverLink {
public:
    virtual ~DriverLink() = default;
    // Loads the DLL or starts its host; which entry points it has, or false
    // (with the reason logged).
    virtual bool start(EntryPresence& present) = 0;
    virtual void stop() = 0;
    // Runs a command whose entry point the driver has.
    virtual int run(const Invocation& command) = 0;
    // The host's window, none in process.
    virtual HWND hostWindow() const { return nullptr; }
    // The host's WM_DRIVER_NOTIFY or WM_DRIVER_KEY to the driver's callback window.
    virtual void onHostCallback(UINT) {}
};

std::unique_ptr<DriverLink> makeInProcessLink(Driver& driver);
std::unique_ptr<DriverLink> makeHostedLink(Driver& driver);

} // namespace zel::server
