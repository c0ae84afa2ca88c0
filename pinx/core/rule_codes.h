// The values a rule's mode-or-command field can carry: engine modes ("1" to
// "7", "C" for literal) and command codes U+FFxx. One enum, with a parallel
// name table for messages and traces.
#pragma once
#include <cstdint>

namespace pinx {

enum RuleCode : char16_t {
    MODE_1 = u'1',
    MODE_2 = u'2',
    MODE_3 = u'3',
    MODE_4 = u'4',
    MODE_5 = u'5',
    MODE_6 = u'6',
    MODE_7 = u'7',
    MODE_LITERAL = u'C',

    CMD_PASS = 0xFF00,              // the tail only
    CMD_ARGUMENT = 0xFF01,          // the next word is passed through unchanged
    CMD_KEEP_NEXT_BREAK = 0xFF02,
    CMD_CAPS_ONE = 0xFF08,          // back-translation capital states
    CMD_CAPS_WORD = 0xFF09,
    CMD_CAPS_OFF = 0xFF0A,
    CMD_CAPS_PASSAGE = 0xFF0B,
    CMD_CAPS_ONE_HOLD = 0xFF0C,     // the same, entering mode 7 without the tail
    CMD_CAPS_WORD_HOLD = 0xFF0D,
    CMD_CAPS_OFF_HOLD = 0xFF0E,
    CMD_CAPS_PASSAGE_HOLD = 0xFF0F,
    CMD_KEEP_LINES_OFF = 0xFF10,
    CMD_KEEP_LINES_ON = 0xFF11,
    CMD_LINE_BREAKS_OFF = 0xFF12,
    CMD_LINE_BREAKS_ON = 0xFF13,
    CMD_CAPITALS_OFF = 0xFF14,
    CMD_CAPITALS_ON = 0xFF15,
    CMD_LETTER_RULES_OFF = 0xFF16,
    CMD_LETTER_RULES_ON = 0xFF17,
    CMD_SEPARATOR = 0xFF18,
    CMD_HOLD = 0xFF19,              // mode 7 without the tail
    CMD_EXCEPTIONS_OFF = 0xFF1A,
    CMD_EXCEPTIONS_ON = 0xFF1B,
    CMD_SWITCH_TABLE = 0xFF20,
    CMD_CLEAR_EXCEPTIONS = 0xFF21,
    CMD_ADD_EXCEPTIONS = 0xFF22,

    SET_INDICATOR_MODE = 0xFFC0,    // table settings, run only in setting lines
    SET_SKIP_BEFORE = 0xFFC1,
    SET_SKIP_AFTER = 0xFFC2,
    SET_DIRECTION = 0xFFC3,
    SET_ID = 0xFFC4,
    SET_CLASS = 0xFFC5,
};

constexpr bool IsSettingCode(char16_t c) { return c >= SET_INDICATOR_MODE && c <= SET_CLASS; }

// Name of a code for messages ("$TT", "mode 3", ...); null for codes
// that carry no meaning of the library's own.
const char* RuleCodeName(char16_t code);

} // namespace pinx
