// The x87 escape opcodes D8-DF.
#include <cstdio>

#include "decoder_state.h"
#include "text_format.h"

namespace zel::fallrec::detail {
namespace {

// One row of the memory table: the mnemonic, and the size text handed to memoryOperand. The
// mnemonic also carries validity, since decodeX87 tests its first character for '?' to decide
// whether to add the remark.
struct MemoryForm {
    const char* name;
    const char* size;
};

// Memory forms by opcode and register field; "???" fields are undefined.
const MemoryForm MEMORY[8][8] = {
    {{"fadd", "Dword"}, {"fmul", "Dword"}, {"fcom", "Dword"}, {"fcomp", "Dword"},
     {"fsub", "Dword"}, {"fsubr", "Dword"}, {"fdiv", "Dword"}, {"fdivr", "Dword"}},
    {{"fld", "Dword"}, {"???", "Dword"}, {"fst", "Dword"}, {"fstp", "Dword"},
     {"fldenv", "(28)Byte"}, {"fldcw", "Word"}, {"fstenv", "(28)Byte"}, {"fstcw", "Word"}},
    {{"fiadd", "Dword"}, {"fimul", "Dword"}, {"ficom", "Dword"}, {"ficomp", "Dword"},
     {"fisub", "Dword"}, {"fisubr", "Dword"}, {"fidiv", "Dword"}, {"fidivr", "Dword"}},
    {{"fild", "Dword"}, {"???", "Dword"}, {"fist", "Dword"}, {"fistp", "Dword"},
     {"???", "TByte"}, {"fld", "TByte"}, {"???", "TByte"}, {"fstp", "TByte"}},
    {{"fadd", "Qword"}, {"fmul", "Qword"}, {"fcom", "Qword"}, {"fcomp", "Qword"},
     {"fsub", "Qword"}, {"fsubr", "Qword"}, {"fdiv", "Qword"}, {"fdivr", "Qword"}},
    {{"fld", "Qword"}, {"???", "Qword"}, {"fst", "Qword"}, {"fstp", "Qword"},
     {"frstor", "(108)Byte"}, {"???", "(108)Byte"}, {"fsave", "(108)Byte"}, {"fstsw", "Word"}},
    {{"fiadd", "Word"}, {"fimul", "Word"}, {"ficom", "Word"}, {"ficomp", "Word"},
     {"fisub", "Word"}, {"fisubr", "Word"}, {"fidiv", "Word"}, {"fidivr", "Word"}},
    {{"fild", "Word"}, {"???", "Word"}, {"fist", "Word"}, {"fistp", "Word"},
     {"fbld", "TByte"}, {"fild", "Qword"}, {"fbstp", "TByte"}, {"fistp", "Qword"}},
};

// Register forms: a format with %s for st(i) per opcode and field.
// nullptr marks a field resolved by its full code below.
const char* const REGISTER[8][8] = {
    {"fadd st,%s", "fmul st,%s", "fcom st,%s", "fcomp %s", "fsub st,%s", "fsubr st,%s", "fdiv st,%s",
     "fdivr st,%s"},
    {"fld %s", "fxch %s", nullptr, "fstp %s", nullptr, nullptr, nullptr, nullptr},
    {"fcmovb st,%s", "fcmove st,%s", "fcmovbe st,%s", "fcmovu st,%s", "fisub %s", "fisubr %s", "fidiv %s",
     "fidivr %s"},
    {"fcmovnb st,%s", "fcmovne st,%s", "fcmovnbe st,%s", "fcmovnu st,%s", nullptr, "fucomi st,%s", "fcomi st,%s",
     "fstp %s"},
    {"fadd %s,st", "fmul %s,st", "fcom %s,st", "fcomp %s", "fsubr %s,st", "fsub %s,st", "fdivr %s,st",
     "fdiv %s,st"},
    {"ffree %s", nullptr, "fst %s", "fstp %s", "fucom %s", "fucomp %s", "fsave %s", "fstsw %s"},
    {"faddp %s,st", "fmulp %s,st", "ficom %s", nullptr, "fsubrp %s,st", "fsubp %s,st", "fdivrp %s,st",
     "fdivp %s,st"},
    {"ffreep %s", nullptr, "fist %s", "fistp %s", nullptr, "fucomip st,%s", "fcomip st,%s", "fistp %s"},
};

// One exact encoding. Both bytes must match: 0xE0 alone is ambiguous, as it means "fchs" after
// 0xD9, "feni" after 0xDB and "fnstsw ax" after 0xDF.
struct Special {
    uint8_t opcode, code;
    const char* text;  // nullptr: the field's fallback format applies
};

// Register forms named by the whole second byte.
const Special SPECIAL[] = {
    {0xD9, 0xD0, "fnop"},    {0xD9, 0xE0, "fchs"},    {0xD9, 0xE1, "fabs"},   {0xD9, 0xE4, "ftst"},
    {0xD9, 0xE5, "fxam"},    {0xD9, 0xE8, "fld1"},    {0xD9, 0xE9, "fldl2t"}, {0xD9, 0xEA, "fldl2e"},
    {0xD9, 0xEB, "fldpi"},   {0xD9, 0xEC, "fldlg2"},  {0xD9, 0xED, "fldln2"}, {0xD9, 0xEE, "fldz"},
    {0xD9, 0xF0, "f2xm1"},   {0xD9, 0xF1, "fyl2x"},   {0xD9, 0xF2, "fptan"},  {0xD9, 0xF3, "fpatan"},
    {0xD9, 0xF4, "fxtract"}, {0xD9, 0xF5, "fprem1"},  {0xD9, 0xF6, "fdecstp"}, {0xD9, 0xF7, "fincstp"},
    {0xD9, 0xF8, "fprem"},   {0xD9, 0xF9, "fyl2xp1"}, {0xD9, 0xFA, "fsqrt"},  {0xD9, 0xFB, "fsincos"},
    {0xD9, 0xFC, "frndint"}, {0xD9, 0xFD, "fscale"},  {0xD9, 0xFE, "fsin"},   {0xD9, 0xFF, "fcos"},
    {0xDB, 0xE0, "feni"},    {0xDB, 0xE1, "fdisi"},   {0xDB, 0xE2, "fclex"},  {0xDB, 0xE3, "finit"},
    {0xDE, 0xD9, "fcompp"},  {0xDF, 0xE0, "fnstsw ax"},
};

// What a field with no register form of its own writes, when no special code matched.
const char* fallback(uint8_t opcode, unsigned field, const char*& remark)
{
    // Only fields that are nullptr in REGISTER arrive here, so each case has to cover just the
    // gaps of its own row. For 0xD9 the second byte 0xD1 (field 2) gives "fst %s", 0xE2 (field 4)
    // gives "fldenv %s" and 0xEF (field 5) gives "fldcw %s"; fields 6 and 7 are fully listed in
    // SPECIAL.
    switch (opcode) {
    case 0xD9:
        return field == 2 ? "fst %s" : field == 4 ? "fldenv %s" : "fldcw %s";
    case 0xDB:
    case 0xDD:
    case 0xDF:
        // Every gap in the 0xDB row is invalid, as is field 1 of 0xDD and 0xDF. What remains is
        // field 4 of 0xDF, so DF E1 falls through to "fbld %s" while DF E0 was already matched as
        // "fnstsw ax".
        if (opcode == 0xDB || field == 1) {
            remark = "Invalid Instruction";
            return "???";
        }
        return "fbld %s";
    // The row's one gap is field 3. DE D9 is taken by "fcompp" in SPECIAL, so the other seven
    // codes from D8 to DF end here.
    case 0xDE:
        return "ficomp %s";
    // The rows for 0xD8, 0xDA and 0xDC hold no nullptr, so those opcodes do not reach the fallback
    // at all.
    default:
        return "???";
    }
}

} // namespace

// Decodes one x87 instruction into the decoder's text and remark. The opcode must lie in 0xD8 to
// 0xDF, because it indexes both tables without a check. The ModRM byte is read first since it
// chooses between the tables, and its hex output and finish() close both branches alike.
void decodeX87(Decoder& d, uint8_t opcode)
{
    // Maps the opcode to a table row from 0 to 7; 0xDD, for instance, selects row 5.
    unsigned row = opcode - 0xD8;
    ModRM m = d.readModRM();
    d.prefixWords();
    if (!m.isRegister()) {
        const MemoryForm& form = MEMORY[row][m.reg];
        char operand[96];
        d.memoryOperand(m, form.size, operand, sizeof operand);
        d.text.putf("%s %s", form.name, operand);
        // An undefined form is still printed with its operand, so the instruction keeps its full
        // length and the listing goes on after it; the remark marks it as invalid.
        if (form.name[0] == '?')
            d.remark.put("Invalid Instruction");
    } else {
        // The special forms need the whole byte, not just its reg field. D9 E8 has reg 5 and rm 0,
        // finds nullptr in REGISTER and is then matched as "fld1".
        uint8_t code = d.byteAt(m.at);
        const char* format = REGISTER[row][m.reg];
        const char* remark = nullptr;
        if (!format) {
            // No break is needed, because each pair of opcode and code occurs once in SPECIAL and
            // at most one row can match.
            for (const Special& s : SPECIAL)
                if (s.opcode == opcode && s.code == code)
                    format = s.text;
            if (!format)
                format = fallback(opcode, m.reg, remark);
        }
        // The register name is passed whatever the format is; names such as "fnop" contain no %s
        // and leave it unused.
        d.text.putf(format, ST_REGS[m.rm]);
        if (remark)
            d.remark.put(remark);
    }
    d.modrmHex(m);
    d.finish();
}

} // namespace zel::fallrec::detail
