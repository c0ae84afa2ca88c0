// Result codes and option bits of the translation calls, shared by the
// engine core and the exported interface.
#pragma once
#include <cstdint>

namespace pinx {

// What every exported call returns (small integers, 0 success).
enum class Result : int32_t {
    Done = 0,
    Aborted = 1,
    InputFile = 2,   // input file cannot be opened
    Output = 3,      // output cannot be set up or written
    Table = 4,       // no current table, direction mismatch, unknown handle, table file missing
    BadTable = 5,    // bad table text
    State = 6,       // session state error, wrong thread, no input string, out of memory
    NoSession = 7,
};

// Bits of the options word of a translation call.
enum TranslateOption : uint32_t {
    OPT_PROGRESS = 0x01,
    OPT_BACK_TRANSLATION = 0x02,
    OPT_COMMANDS_OFF = 0x04,
    OPT_CAPITAL_INDICATORS = 0x08,
    OPT_KEEP_LINE_BREAKS = 0x10,
    OPT_DROP_UNMATCHED = 0x20,
    OPT_EXCEPTIONS_OFF = 0x40,
};

// The library's build number, as answered by the version check.
constexpr int32_t kBuildNumber = 72;

} // namespace pinx
