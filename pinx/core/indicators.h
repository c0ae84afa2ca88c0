// The indicator pass: turns a unit into the upper-cased work line, with
// markers for capitals and the letter sign that the rule tables translate
// like any other text.
#pragma once
#include "line_buffer.h"

namespace pinx {

// Markers inserted into the work line.
inline constexpr char16_t kCapitalLetter[] = u"~^";
inline constexpr char16_t kCapitalWord[] = u"~^^";
inline constexpr char16_t kCapitalPassage[] = u"~^^^";
inline constexpr char16_t kCapitalEnd[] = u"~#^";
inline constexpr char16_t kLetterSign[] = u"~=";

struct IndicatorOptions {
    int mode = 1;                 // $AN, 0 to 4
    bool copyOnly = false;        // a command word or its argument: copied as read
    bool literal = false;
    bool backTranslation = false;
    bool capitals = false;        // capital markers on
    bool keepLeadingSpaces = false;
};

// `unit` begins with a space entry and ends with a NUL entry.
void InsertIndicators(const LineBuffer& unit, const IndicatorOptions& options, LineBuffer& work);

} // namespace pinx
