// The focus plug-in library: its one driver object, built when the library
// loads and destroyed when it unloads.
#include "focus_driver.h"
#include "win/win_focus_library.h"
#include "zel/driver/driver_object.h"
#include "zel/driver/win_environment.h"

namespace {

// Declared in this order so the driver goes before what it uses.
zel::driver::WinDriverEnvironment g_environment;
zel::focus::WinFocusLibrary g_library;
zel::focus::CFocusDriver g_focus(g_environment, g_library);

} // namespace

zel::driver::CZelDriver& zel::driver::driverObject() { return g_focus; }
