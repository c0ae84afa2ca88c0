// The one driver object of a driver library, defined by the device's library
// source; every exported entry point reaches the driver through it.
#pragma once
#include "zel/driver/driver.h"

namespace zel::driver {

CZelDriver& driverObject();

} // namespace zel::driver
