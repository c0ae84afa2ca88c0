// The folder of the settings file and the driver logs: "Orvanel\ZEL" below
// the user's application-data folder, created when missing.
#pragma once
#include <string>

namespace zel {

// A service account's profile lies below the system folder: such a process
// uses the common application-data folder instead.
std::wstring settingsFolder();

} // namespace zel
