#pragma once
#include <windows.h>

namespace tellwick {
// The library's own module instance, for its window class and dialog.
HINSTANCE moduleInstance();
}  // namespace tellwick
