// The debug output routine shared by the server, the driver host and the
// client library: one line at a time under the cross-process mutex
// "ZEL dprintf", formatted into one 1,500-unit buffer, written to the
// debugger. A line that cannot get the mutex within 1000 ms is dropped.
//
// Formats follow C99 rules: %ls for wide text, %hs for ANSI text.
#pragma once

namespace zel {

constexpr int DEBUG_LINE_UNITS = 1500;

void dprintf(const wchar_t* format, ...);
void dprintfA(const char* format, ...);

// The program's tag that lines of shared helpers start with ("ZEL", ...).
void setDebugTag(const wchar_t* tag);
const wchar_t* debugTag();

} // namespace zel
