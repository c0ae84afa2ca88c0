/*
 * Holds two rule tables as constant rows and turns each into the text form of a table on request.
 * A row gives the text to match, four one-character fields, the number of characters consumed and
 * the replacement output. Both public functions hand their rows to compose, which writes a heading
 * and then one line per row in array order. Nothing is cached or shared, so each call builds a new
 * string.
 */
#include "builtin_tables.h"

#include "rule_codes.h"
#include "rule_table.h"

namespace pinx {
namespace {

// The four char16_t fields go into the text unchanged, while consumed is encoded as one character.
// In the rows below, consumed equals the length of match, so a row whose match is edited needs its
// count edited too.
struct Row {
    const char16_t* match;
    char16_t before, after, condition, code;
    int consumed;
    const char16_t* output;
};

// These characters themselves end up in the composed lines, so they belong to the text format and
// are not mere shorthand.
constexpr char16_t S = u'S', N = u'N', A = u'_';

// In file order: grouped by second character, longer matches first.
constexpr Row kCommandRows[] = {
    {u"$#", S, S, u'1', MODE_LITERAL, 2, u""},
    {u"$**", S, S, u'3', CMD_PASS, 3, u"$**"},
    {u"$/", A, A, u'7', CMD_SEPARATOR, 2, u""},
    {u"$/", A, A, u'1', CMD_SEPARATOR, 2, u""},
    {u"$AA", S, S, u'3', CMD_PASS, 3, u"$AA"},
    {u"$BL", S, S, u'3', CMD_ARGUMENT, 3, u"$BL"},
    {u"$BM", S, S, u'3', CMD_ARGUMENT, 3, u"$BM"},
    {u"$BP", S, S, u'3', CMD_ARGUMENT, 3, u"$BP"},
    {u"$CAP NORMAL", S, S, u'3', CMD_CAPITALS_ON, 11, u"$CN"},
    {u"$CB", S, S, u'1', MODE_LITERAL, 3, u""},
    {u"$CC", S, S, u'3', CMD_PASS, 3, u"$CC"},
    {u"$CF", S, S, u'3', CMD_CAPITALS_OFF, 3, u"$CF"},
    {u"$CN", S, S, u'3', CMD_CAPITALS_ON, 3, u"$CN"},
    {u"$CO", S, S, u'3', CMD_PASS, 3, u"$CO"},
    {u"$CS", S, S, u'3', CMD_KEEP_LINES_ON, 3, u"$CS"},
    {u"$EF", S, S, u'3', CMD_KEEP_NEXT_BREAK, 3, u"$EF"},
    {u"$EH", S, S, u'3', CMD_KEEP_NEXT_BREAK, 3, u"$EH"},
    {u"$EL", S, S, u'3', CMD_ARGUMENT, 3, u"$EL"},
    {u"$FL", S, S, u'3', CMD_LINE_BREAKS_OFF, 3, u"$FL"},
    {u"$FM", S, S, u'3', CMD_ARGUMENT, 3, u"$FM"},
    {u"$FT", S, S, u'3', CMD_KEEP_NEXT_BREAK, 3, u"$FT"},
    {u"$GA", S, S, u'1', CMD_LETTER_RULES_OFF, 3, u""},
    {u"$GB", S, S, u'1', CMD_LETTER_RULES_ON, 3, u""},
    {u"$HE", S, S, u'3', CMD_KEEP_NEXT_BREAK, 3, u"$HE"},
    {u"$HM", S, S, u'3', CMD_ARGUMENT, 3, u"$HM"},
    {u"$IN", S, S, u'3', CMD_ARGUMENT, 3, u"$IN"},
    {u"$LF", S, S, u'3', CMD_LINE_BREAKS_ON, 3, u"$LF"},
    {u"$LLS", S, S, u'3', CMD_KEEP_NEXT_BREAK, 4, u"$HE"},
    {u"$LL", S, S, u'3', CMD_ARGUMENT, 3, u"$LL"},
    {u"$LM", S, S, u'3', CMD_ARGUMENT, 3, u"$LM"},
    {u"$LS", S, S, u'3', CMD_ARGUMENT, 3, u"$LS"},
    {u"$L", S, S, u'3', CMD_PASS, 2, u"$NL"},
    {u"$NL", S, S, u'3', CMD_PASS, 3, u"$NL"},
    {u"$OF", S, S, u'3', CMD_KEEP_NEXT_BREAK, 3, u"$OF"},
    {u"$OH", S, S, u'3', CMD_KEEP_NEXT_BREAK, 3, u"$OH"},
    {u"$OV", S, S, u'3', CMD_ARGUMENT, 3, u"$OV"},
    {u"$PB", S, S, u'3', CMD_PASS, 3, u"$PB"},
    {u"$PC", S, S, u'3', CMD_ARGUMENT, 3, u"$PC"},
    {u"$PF", S, S, u'3', CMD_PASS, 3, u"$PF"},
    {u"$PG", S, N, u'3', CMD_ARGUMENT, 3, u"$SP "},
    {u"$PG", S, S, u'3', CMD_ARGUMENT, 3, u"$BP"},
    {u"$PI", S, S, u'3', CMD_ARGUMENT, 3, u"$PI"},
    {u"$PL", S, S, u'3', CMD_ARGUMENT, 3, u"$PL"},
    {u"$PP", S, S, u'3', CMD_KEEP_NEXT_BREAK, 3, u"$PP"},
    {u"$PT", S, S, u'3', CMD_PASS, 3, u"$PT"},
    {u"$P", S, S, u'3', CMD_PASS, 2, u"$P"},
    {u"$RFS", S, S, u'3', CMD_KEEP_NEXT_BREAK, 4, u"$FT"},
    {u"$RJ", S, S, u'3', CMD_KEEP_LINES_ON, 3, u"$RJ"},
    {u"$RS", S, S, u'3', CMD_KEEP_LINES_OFF, 3, u"$RS"},
    {u"$SP", S, S, u'3', CMD_ARGUMENT, 3, u"$SP"},
    {u"$TB", S, S, u'3', CMD_ARGUMENT, 3, u"$TM"},
    {u"$TM", S, S, u'3', CMD_ARGUMENT, 3, u"$TM"},
    {u"$TT", S, S, u'3', CMD_SWITCH_TABLE, 3, u"$TT"},
    // The end mark of literal mode; a plain "|", not the rule separator.
    {u"$TX", S, S, u'1', MODE_3, 3, u"$|"},
    {u"$XC", S, S, u'3', CMD_CLEAR_EXCEPTIONS, 3, u"$XC"},
    {u"$XF", S, S, u'3', CMD_EXCEPTIONS_OFF, 3, u"$XF"},
    {u"$XN", S, S, u'3', CMD_EXCEPTIONS_ON, 3, u"$XN"},
    {u"$XT", S, S, u'3', CMD_ADD_EXCEPTIONS, 3, u"$XT"},
};

// The last row differs from the others: it carries a CMD_ code and puts out $BP instead of
// repeating its own match.
constexpr Row kSettingRows[] = {
    {u"$AN", S, S, u'3', SET_INDICATOR_MODE, 3, u"$AN"},
    {u"$CL", S, S, u'3', SET_CLASS, 3, u"$CL"},
    {u"$DI", S, S, u'3', SET_DIRECTION, 3, u"$DI"},
    {u"$ID", S, S, u'3', SET_ID, 3, u"$ID"},
    {u"$KB", S, S, u'3', SET_SKIP_BEFORE, 3, u"$KB"},
    {u"$KE", S, S, u'3', SET_SKIP_AFTER, 3, u"$KE"},
    {u"$LX", S, S, u'3', CMD_ARGUMENT, 3, u"$BP"},
};

// Builds the table text, the length field of each line computed here.
template <size_t N>
std::u16string compose(const Row (&rows)[N])
{
    // The heading is the one line without a length character in front.
    std::u16string text = u"[Tessel V2.01]\r\n";
    for (const Row& r : rows) {
        std::u16string body = r.match;
        body += kRuleSeparator;
        body += r.before;
        body += r.after;
        body += r.condition;
        body += r.code;
        // Counts above 9 run on through the character set instead of taking a second digit: 11 for
        // "$CAP NORMAL" becomes ';'. A reader has to subtract '0' rather than parse a decimal
        // number.
        body += char16_t(u'0' + r.consumed);
        body += r.output;
        // The length counts this character itself but not the line end, hence the + 1. With a
        // one-character separator, the "$L" row has a body of 2 + 1 + 4 + 1 + 3 = 11, so the field
        // is '0' + 12, which is '<'. It can be written only once the body is complete.
        text += char16_t(u'0' + body.size() + 1);
        text += body;
        text += u"\r\n";
    }
    return text;
}

} // namespace

// Returned by value, so the caller owns the text and may change it without affecting later calls.
std::u16string BuiltinCommandTableText() { return compose(kCommandRows); }
std::u16string BuiltinSettingsTableText() { return compose(kSettingRows); }

} // namespace pinx
