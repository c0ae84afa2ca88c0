// The quadel plug-in library: its one driver object, built when the library
// loads and destroyed when it unloads.
#include "quadel_driver.h"
#include "zel/driver/driver_object.h"
#include "zel/driver/win_environment.h"

namespace {

// Declared in this order so the driver goes before the platform it uses.
zel::driver::WinDriverEnvironment g_environment(&zel::driver::libraryHidBackend());
zel::quadel::CBrailliantBiDriver g_quadel(g_environment);

} // namespace

zel::driver::CZelDriver& zel::driver::driverObject() { return g_quadel; }
