/*
 * Classifies UTF-16 code units and maps their case by expanding a list of ranges into lookup
 * tables. Code units below 256 are answered from a flat array computed at compile time, the others
 * from pages selected by the high byte and built on first use. Both builders apply the ranges in
 * list order and the overrides last, so they agree where they overlap. A code unit whose high byte
 * has no page gets default flags and no case mapping.
 */
#include "char_class.h"

#include <array>
#include <memory>

namespace pinx {
namespace {

using Page = std::array<CharEntry, 256>;

// How a range of characters is classified. A `delta` maps an upper-case
// letter to its lower case (and back); `pairs` marks blocks where upper- and
// lower-case forms alternate, the upper one first.
struct Range {
    char16_t first, last;
    uint16_t flags;
    // Distance between the two cases, positive for both directions; 0 means the range has no case
    // mapping.
    int16_t delta;
    // When set, rangeEntry works out the flags per character and ignores `flags` and `delta`.
    bool pairs;
};

constexpr uint16_t L = CC_LETTER, D = CC_DIGIT, P = CC_PUNCT, S = CC_SPACE;
// Both cased classes include CC_LETTER, so a test for letters also covers upper and lower case.
constexpr uint16_t U = CC_LETTER | CC_UPPER, W = CC_LETTER | CC_LOWER;

// Later ranges override earlier ones.
constexpr Range kRanges[] = {
    // Latin-1
    {0x09, 0x0A, S, 0, false}, {0x0D, 0x0D, S, 0, false}, {0x20, 0x20, S, 0, false},
    {0xA0, 0xA0, S, 0, false},
    {0x21, 0x2F, P, 0, false}, {0x3A, 0x40, P, 0, false}, {0x5B, 0x60, P, 0, false},
    {0x7B, 0x7E, P, 0, false}, {0xA1, 0xA9, P, 0, false}, {0xAB, 0xB1, P, 0, false},
    {0xB4, 0xB4, P, 0, false}, {0xB6, 0xB8, P, 0, false}, {0xBB, 0xBB, P, 0, false},
    {0xBF, 0xBF, P, 0, false}, {0xD7, 0xD7, P, 0, false}, {0xF7, 0xF7, P, 0, false},
    {u'0', u'9', D, 0, false}, {0xB2, 0xB3, D, 0, false}, {0xB9, 0xB9, D, 0, false},
    {0xBC, 0xBE, D, 0, false},
    {u'A', u'Z', U, 0x20, false}, {0xC0, 0xD6, U, 0x20, false}, {0xD8, 0xDE, U, 0x20, false},
    {u'a', u'z', W, 0x20, false}, {0xE0, 0xF6, W, 0x20, false}, {0xF8, 0xFE, W, 0x20, false},
    {0xAA, 0xAA, W, 0, false}, {0xBA, 0xBA, W, 0, false}, {0xDF, 0xDF, W, 0, false},
    // Latin Extended-A and -B
    {0x0100, 0x0137, U, 0, true}, {0x0138, 0x0138, W, 0, false}, {0x0139, 0x0148, U, 0, true},
    {0x0149, 0x0149, W, 0, false}, {0x014A, 0x0177, U, 0, true}, {0x0179, 0x017E, U, 0, true},
    {0x017F, 0x017F, W, 0, false}, {0x0180, 0x024F, L, 0, false},
    {0x01CD, 0x01DC, U, 0, true}, {0x01DE, 0x01EF, U, 0, true}, {0x01F8, 0x021F, U, 0, true},
    {0x0222, 0x0233, U, 0, true},
    {0x0250, 0x02AF, W, 0, false}, {0x02B0, 0x02FF, P, 0, false},
    // Greek and Coptic
    {0x0370, 0x0373, U, 0, true}, {0x037E, 0x037E, P, 0, false}, {0x0387, 0x0387, P, 0, false},
    {0x0391, 0x03A1, U, 0x20, false}, {0x03A3, 0x03AB, U, 0x20, false},
    {0x03B1, 0x03C1, W, 0x20, false}, {0x03C2, 0x03C2, W, 0, false},
    {0x03C3, 0x03CB, W, 0x20, false}, {0x03D8, 0x03EF, U, 0, true},
    // Cyrillic
    {0x0400, 0x040F, U, 0x50, false}, {0x0410, 0x042F, U, 0x20, false},
    {0x0430, 0x044F, W, 0x20, false}, {0x0450, 0x045F, W, 0x50, false},
    {0x0460, 0x0481, U, 0, true}, {0x048A, 0x04BF, U, 0, true}, {0x04D0, 0x052F, U, 0, true},
    // Armenian
    {0x0531, 0x0556, U, 0x30, false}, {0x0561, 0x0586, W, 0x30, false},
    {0x0589, 0x058A, P, 0, false},
    // Hebrew and Arabic
    {0x05BE, 0x05BE, P, 0, false}, {0x05D0, 0x05EA, L, 0, false}, {0x05F3, 0x05F4, P, 0, false},
    {0x060C, 0x060D, P, 0, false}, {0x061B, 0x061F, P, 0, false}, {0x0621, 0x064A, L, 0, false},
    {0x0660, 0x0669, D, 0, false}, {0x066A, 0x066D, P, 0, false}, {0x0671, 0x06D3, L, 0, false},
    {0x06D4, 0x06D4, P, 0, false}, {0x06F0, 0x06F9, D, 0, false},
    // Indic scripts: letters and digits of each block
    {0x0904, 0x0939, L, 0, false}, {0x0964, 0x0965, P, 0, false}, {0x0966, 0x096F, D, 0, false},
    {0x0985, 0x09B9, L, 0, false}, {0x09E6, 0x09EF, D, 0, false},
    {0x0A05, 0x0A39, L, 0, false}, {0x0A66, 0x0A6F, D, 0, false},
    {0x0A85, 0x0AB9, L, 0, false}, {0x0AE6, 0x0AEF, D, 0, false},
    {0x0B05, 0x0B39, L, 0, false}, {0x0B66, 0x0B6F, D, 0, false},
    {0x0B85, 0x0BB9, L, 0, false}, {0x0BE6, 0x0BEF, D, 0, false},
    {0x0C05, 0x0C39, L, 0, false}, {0x0C66, 0x0C6F, D, 0, false},
    {0x0C85, 0x0CB9, L, 0, false}, {0x0CE6, 0x0CEF, D, 0, false},
    {0x0D05, 0x0D39, L, 0, false}, {0x0D66, 0x0D6F, D, 0, false},
    {0x0D85, 0x0DC6, L, 0, false}, {0x0E01, 0x0E30, L, 0, false}, {0x0E50, 0x0E59, D, 0, false},
    {0x0E81, 0x0EB0, L, 0, false}, {0x0ED0, 0x0ED9, D, 0, false}, {0x0F40, 0x0F6C, L, 0, false},
    {0x0F20, 0x0F29, D, 0, false}, {0x1000, 0x102A, L, 0, false}, {0x1040, 0x1049, D, 0, false},
    {0x10A0, 0x10C5, U, 0, false}, {0x10D0, 0x10FA, L, 0, false},
    {0x1100, 0x11FF, L, 0, false}, {0x1200, 0x135A, L, 0, false}, {0x1361, 0x1368, P, 0, false},
    {0x13A0, 0x13F5, L, 0, false}, {0x1401, 0x14FF, L, 0, false},
    {0x1680, 0x1680, S, 0, false}, {0x1681, 0x169A, L, 0, false}, {0x16A0, 0x16EA, L, 0, false},
    {0x1780, 0x17B3, L, 0, false}, {0x17E0, 0x17E9, D, 0, false}, {0x1810, 0x1819, D, 0, false},
    {0x1820, 0x1878, L, 0, false},
    // Latin Extended Additional, Greek Extended
    {0x1E00, 0x1E95, U, 0, true}, {0x1E96, 0x1E9D, W, 0, false}, {0x1E9E, 0x1E9E, U, 0, false},
    {0x1EA0, 0x1EFF, U, 0, true}, {0x1F00, 0x1FFF, L, 0, false},
    // General punctuation and the symbol blocks
    {0x2000, 0x200A, S, 0, false}, {0x2010, 0x2027, P, 0, false}, {0x2028, 0x2029, S, 0, false},
    {0x202F, 0x202F, S, 0, false}, {0x2030, 0x205E, P, 0, false}, {0x205F, 0x205F, S, 0, false},
    {0x2070, 0x2070, D, 0, false}, {0x2074, 0x2079, D, 0, false}, {0x2080, 0x2089, D, 0, false},
    {0x207A, 0x207E, P, 0, false}, {0x208A, 0x208E, P, 0, false}, {0x20A0, 0x20C0, P, 0, false},
    {0x2100, 0x214F, P, 0, false}, {0x2150, 0x215F, D, 0, false},
    {0x2160, 0x216F, U, 0x10, false}, {0x2170, 0x217F, W, 0x10, false},
    {0x2190, 0x27FF, P, 0, false},
    // Supplemental punctuation, CJK symbols, kana, Bopomofo, compatibility jamo
    {0x2E00, 0x2E7F, P, 0, false}, {0x2E80, 0x2FDF, L, 0, false},
    {0x3000, 0x3000, S, 0, false}, {0x3001, 0x3003, P, 0, false}, {0x3008, 0x3020, P, 0, false},
    {0x3041, 0x3096, L, 0, false}, {0x30A1, 0x30FA, L, 0, false}, {0x30FB, 0x30FB, P, 0, false},
    {0x3105, 0x312F, L, 0, false}, {0x3131, 0x318E, L, 0, false}, {0x3190, 0x33FF, P, 0, false},
    // Yi radicals, alphabetic presentation forms
    {0xA490, 0xA4C6, P, 0, false}, {0xFB00, 0xFB06, W, 0, false}, {0xFB1D, 0xFB4F, L, 0, false},
    // Arabic presentation forms, half- and full-width forms
    {0xFD3E, 0xFD3F, P, 0, false}, {0xFD50, 0xFDFB, L, 0, false}, {0xFE10, 0xFE19, P, 0, false},
    {0xFE30, 0xFE6B, P, 0, false}, {0xFE70, 0xFEFC, L, 0, false},
    {0xFF01, 0xFF0F, P, 0, false}, {0xFF10, 0xFF19, D, 0, false}, {0xFF1A, 0xFF20, P, 0, false},
    {0xFF21, 0xFF3A, U, 0x20, false}, {0xFF3B, 0xFF40, P, 0, false},
    {0xFF41, 0xFF5A, W, 0x20, false}, {0xFF5B, 0xFF65, P, 0, false}, {0xFF66, 0xFFDC, L, 0, false},
};

// High bytes that have a page; all others take the directory default.
constexpr bool hasPage(unsigned hi)
{
    // A range added to kRanges under a high byte that is not listed here has no effect, because
    // ClassTable writes only to pages that exist.
    return hi <= 0x07 || (hi >= 0x09 && hi <= 0x14) || (hi >= 0x16 && hi <= 0x18) ||
           (hi >= 0x1E && hi <= 0x27) || (hi >= 0x2E && hi <= 0x33) || hi == 0xA4 ||
           hi == 0xFB || hi >= 0xFD;
}

constexpr uint16_t defaultFlags(unsigned hi)
{
    // These blocks are uniform enough to do without a page: 0x1512 has high byte 0x15 and is
    // simply a letter.
    if (hi == 0x15 || (hi >= 0xA0 && hi <= 0xA3) || hi == 0xFC)
        return CC_LETTER;
    if (hi == 0x28)  // braille patterns
        return CC_PUNCT;
    // Everything else is in no class at all, for example 0x4E00, so it is neither letter nor
    // punctuation to the callers.
    return 0;
}

// The entry of character c (within r) as range r sets it.
constexpr CharEntry rangeEntry(const Range& r, unsigned c)
{
    CharEntry e{r.flags, 0, 0};
    if (r.pairs) {
        // Parity counts from the start of the range, not from the code value, so blocks may start
        // on an odd code: in the range from 0x0139, 0x0139 is upper with lower case 0x013A, and
        // 0x013A maps back. A pair range needs an even number of characters, or its last one would
        // map to a character beyond it.
        bool upper = ((c - r.first) & 1) == 0;
        e.flags = upper ? U : W;
        if (upper)
            e.lower = char16_t(c + 1);
        else
            e.upper = char16_t(c - 1);
    } else if (r.delta && (r.flags & CC_UPPER)) {
        // For example 0x0401 + 0x50 gives 0x0451. An upper-case range with delta 0, such as
        // 0x1E9E, keeps its flags but gets no mapping.
        e.lower = char16_t(c + r.delta);
    } else if (r.delta && (r.flags & CC_LOWER)) {
        e.upper = char16_t(c - r.delta);
    }
    return e;
}

// Case pairs no range expresses.
struct Override {
    char16_t c;
    // Replaces the whole entry, flags included; the initialisers give flags, upper, lower in that
    // order.
    CharEntry e;
};
// 0x00FF and 0x0178 map to each other across the page border, and no range covers either of them.
// 0x00B5 maps one way only: the lower case of 0x039C comes from its Greek range and is 0x03BC.
constexpr Override kOverrides[] = {
    {0x00B5, {W, 0x039C, 0}},
    {0x00FF, {W, 0x0178, 0}},
    {0x0178, {U, 0, 0x00FF}},
};

// Starts from zeroed entries, so a character that no range covers has no flags and no mappings.
// Only the part of each range below 256 is used.
constexpr std::array<CharEntry, 256> buildLatin1()
{
    std::array<CharEntry, 256> page{};
    for (const Range& r : kRanges)
        for (unsigned c = r.first; c <= r.last && c < 256; ++c)
            page[c] = rangeEntry(r, c);
    for (const Override& o : kOverrides)
        if (o.c < 256)
            page[o.c] = o.e;
    return page;
}

// Holds one pointer per high byte, null where defaultFlags answers instead. The constructor fills
// the pages and nothing changes them afterwards.
class ClassTable {
public:
    ClassTable()
    {
        // make_unique zeroes the page, so gaps between ranges read as no class and no mapping.
        for (unsigned hi = 0; hi < 256; ++hi)
            if (hasPage(hi))
                pages_[hi] = std::make_unique<Page>();
        // The order matters: 0x01CD is first set as a plain letter by 0x0180-0x024F, then as an
        // upper-case letter by the pair range that starts there. The counter is wider than
        // char16_t, so that a range ending at 0xFFFF would still end the loop.
        for (const Range& r : kRanges)
            for (unsigned c = r.first; c <= r.last; ++c)
                if (Page* page = pages_[c >> 8].get())
                    (*page)[c & 0xFF] = rangeEntry(r, c);
        // The page pointer is not checked here, so every override needs a high byte that hasPage
        // accepts.
        for (const Override& o : kOverrides)
            (*pages_[o.c >> 8])[o.c & 0xFF] = o.e;
    }

    const CharEntry* find(char16_t c) const
    {
        // 0x0416 is looked up in page 0x04 at entry 0x16.
        const Page* page = pages_[c >> 8].get();
        return page ? &(*page)[c & 0xFF] : nullptr;
    }

private:
    std::unique_ptr<Page> pages_[256];
};

const ClassTable& table()
{
    // Built by the first lookup that needs it; the language makes this initialisation happen once
    // even when several threads arrive together.
    static const ClassTable t;
    return t;
}

} // namespace

// Constant initialisation makes the table usable from static initialisers elsewhere, whatever
// their order.
constinit const std::array<CharEntry, 256> kLatin1Chars = buildLatin1();

uint16_t CharFlagsPaged(char16_t c)
{
    const CharEntry* e = table().find(c);
    // Falls back only when the page is missing; a zero entry in an existing page stays zero.
    return e ? e->flags : defaultFlags(c >> 8);
}

char16_t CharUpperPaged(char16_t c)
{
    const CharEntry* e = table().find(c);
    // A zero mapping returns the character itself, so callers need not check for a letter first.
    // 0x0451 gives 0x0401.
    return e && e->upper ? e->upper : c;
}

char16_t CharLowerPaged(char16_t c)
{
    const CharEntry* e = table().find(c);
    // The result may leave the paged range: 0x0178 gives 0x00FF.
    return e && e->lower ? e->lower : c;
}

} // namespace pinx
