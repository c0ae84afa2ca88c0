/*
 * Gives the text name of a rule code, for messages, from one constant table that is searched from
 * the top. The names are string literals, so a returned pointer stays valid for the whole run and
 * must not be freed.
 */
#include "rule_codes.h"

#include <iterator>

namespace pinx {
namespace {

struct CodeName {
    char16_t code;
    const char* name;
};

// A code added to the enum needs its own entry here, or its lookup gives null. Callers must test
// for null before they print a name.
constexpr CodeName kNames[] = {
    {MODE_1, "mode 1"}, {MODE_2, "mode 2"}, {MODE_3, "mode 3"}, {MODE_4, "mode 4"},
    {MODE_5, "mode 5"}, {MODE_6, "mode 6"}, {MODE_7, "mode 7"}, {MODE_LITERAL, "literal"},
    {CMD_PASS, "pass"}, {CMD_ARGUMENT, "argument"}, {CMD_KEEP_NEXT_BREAK, "keep next break"},
    {CMD_CAPS_ONE, "capital letter"}, {CMD_CAPS_WORD, "capital word"},
    {CMD_CAPS_OFF, "capitals end"}, {CMD_CAPS_PASSAGE, "capital passage"},
    {CMD_CAPS_ONE_HOLD, "capital letter, hold"}, {CMD_CAPS_WORD_HOLD, "capital word, hold"},
    {CMD_CAPS_OFF_HOLD, "capitals end, hold"}, {CMD_CAPS_PASSAGE_HOLD, "capital passage, hold"},
    {CMD_KEEP_LINES_OFF, "$RS"}, {CMD_KEEP_LINES_ON, "$CS"}, {CMD_LINE_BREAKS_OFF, "$FL"},
    {CMD_LINE_BREAKS_ON, "$LF"}, {CMD_CAPITALS_OFF, "$CF"}, {CMD_CAPITALS_ON, "$CN"},
    {CMD_LETTER_RULES_OFF, "$GA"}, {CMD_LETTER_RULES_ON, "$GB"}, {CMD_SEPARATOR, "$/"},
    {CMD_HOLD, "hold"}, {CMD_EXCEPTIONS_OFF, "$XF"}, {CMD_EXCEPTIONS_ON, "$XN"},
    {CMD_SWITCH_TABLE, "$TT"}, {CMD_CLEAR_EXCEPTIONS, "$XC"}, {CMD_ADD_EXCEPTIONS, "$XT"},
    {SET_INDICATOR_MODE, "$AN"}, {SET_SKIP_BEFORE, "$KB"}, {SET_SKIP_AFTER, "$KE"},
    {SET_DIRECTION, "$DI"}, {SET_ID, "$ID"}, {SET_CLASS, "$CL"},
};

} // namespace

const char* RuleCodeName(char16_t code)
{
    // The order of entries does not matter while each code stands once; 0xFF20, for instance, ends
    // the scan at "$TT".
    for (const CodeName& n : kNames)
        if (n.code == code)
            return n.name;
    return nullptr;
}

} // namespace pinx
