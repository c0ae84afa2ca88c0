// The debug output routine shared by the server, the driver host and the
// client library: one line at a time under the cross-process mutex
// "ZEL dprintf", composed in a buffer of 1,500 units and written to the
// debugger. A line that cannot get the mutex within 1000 ms is dropped.
//
// Formats follow C99 rules: %ls for wide text, %hs for ANSI text.
#pragma once

namespace zel {

constexpr int DEBUG_LINE_UNITS = 1500;

void dprintf(const wchar_t* format, ...);
void dprintfA(const char* format, ...);

// A few lines that belong together, written by one thread while the group
// lives: the mutex is waited for once (at most 1000 ms) and kept until the
// group ends, so no other line comes between them; when the wait fails the
// group's lines are dropped, as single lines would be. Only for lines written
// close together: every other process's lines wait meanwhile.
class DebugLineGroup {
public:
    DebugLineGroup();
    ~DebugLineGroup();
    DebugLineGroup(const DebugLineGroup&) = delete;
    DebugLineGroup& operator=(const DebugLineGroup&) = delete;

private:
    bool owner_ = false;
};

// The program's tag that lines of shared helpers start with ("ZEL", ...).
void setDebugTag(const wchar_t* tag);
const wchar_t* debugTag();

} // namespace zel
