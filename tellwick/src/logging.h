// Log lines to the host (through the worker window, from any thread) and
// bounded lines to the debugger.
#pragma once

#include <windows.h>

#include <string>

#include "platform/platform.h"

namespace tellwick {

// Formats (wide printf rules: %s takes a wide string) and sends TWE_LOG to
// the window; returns after the worker has handled it. A null or dead window
// loses the line.
void LogToHost(HWND window, int feature, int level, const wchar_t* format, ...);

// The same for a finished text (no formatting, so '%' in it is kept).
void logText(HWND window, int feature, int level, const std::wstring& text);

// The failure line of a feature operation, at level 3 ("Error"). `comForm`
// says whether the operation tells COM failures apart from the others.
void logFailure(HWND window, int feature, const std::wstring& where, const platform::Status& status,
                bool comForm);

// One line to the debugger, formatted like LogToHost and cut to
// kDebugLineUnits.
void DebugPrint(const wchar_t* format, ...);

}  // namespace tellwick
