// The two-byte opcode map (0F xx): system instructions, conditional jumps,
// moves and sets, bit operations, MMX and SSE.
#include <array>
#include <cstdio>

#include "decoder_state.h"
#include "text_format.h"

namespace zel::fallrec::detail {
namespace {

// Operand kinds of the ModRM forms.
enum class Op : uint8_t {
    // Default of each operand slot in Entry. modrmForm stops writing operands at the first None,
    // so a used slot must not follow an empty one.
    None,
    Gv,   // general register of the reg field (operand size)
    Ev,   // general register or memory (operand size)
    Eb,   // 8-bit register or memory
    Ew,   // 16-bit register or memory
    Ed,   // 32-bit register or memory
    Gd,   // 32-bit register of the reg field
    Gb,   // 8-bit register of the reg field
    Rd,   // 32-bit register of the r/m field
    // operandText treats this exactly like Ev; the separate kind only documents that the
    // instruction is meant for memory.
    M,    // memory (register forms name the general register)
    P,    // MMX register of the reg field
    Q,    // MMX register or memory
    N,    // MMX register of the r/m field
    V,    // SSE register of the reg field
    W,    // SSE register or memory
    U,    // SSE register of the r/m field
    Ib,   // immediate byte
    Cl,   // "cl"
};

enum class Form : uint8_t {
    // Default form, so an opcode that no table row mentions decodes as unknown.
    Unknown,     // "???" over the two opcode bytes
    Plain,       // name alone
    ModRM,       // name and operands
    // Near conditional jump; the condition is the low four bits of the second opcode byte.
    Jcc32,
    // The register is the low three bits of the opcode, so no ModRM byte is read.
    Bswap,
    Group,       // names by the reg field (group table)
    MoveControl, // 20-23
    Prefetch0D,
    // Names come from the reg field, with four valid values.
    Prefetch18,
    ShiftGroup,  // 71, 72
    // Mixes memory operands with the fences, which are recognised by their whole ModRM byte.
    GroupAE,
    GroupBA,
    GroupC7,
    Compare,     // C2
};

// How one second opcode byte is decoded. The rows below fill the fields by position, so inserting
// or reordering a field shifts the meaning of the existing rows. The strings are literals, and
// copying an Entry copies only the pointers.
struct Entry {
    Form form = Form::Unknown;
    const char* name = nullptr;
    Op a = Op::None, b = Op::None, c = Op::None;
    const char* size = nullptr;       // size word of a memory operand
    // Null means that a repeat prefix does not change the name. For the Compare form it only has
    // to be non-null, as the name is built there.
    const char* scalar = nullptr;     // name after F2 or F3
    Op sa = Op::None, sb = Op::None;  // operands of the scalar form
    // Used when mod is 3 and no scalar name applies: 0F 12 is movlps from memory but movhlps
    // between registers.
    const char* registerName = nullptr;  // another name in register form
};

// An inclusive range of second opcode bytes that share one entry.
struct Row {
    uint8_t first, last;
    Entry entry;
};

// Size words for memory operands. A row that gives none leaves size null, and operandText then
// asks the decoder for the word that fits the current operand size.
constexpr const char* Q_ = "Qword";
constexpr const char* DQ = "DQword";
constexpr const char* DW = "Dword";

// The ranges do not overlap, so the order of rows is free; if two did, the later row would win in
// buildMap. Bytes without a row, such as 04, stay Unknown. Row 2A shows the full layout: cvtpi2ps
// takes V and Q with a Qword operand, while after a repeat prefix the name becomes cvtsi2ss and
// the operands V and Ed.
const Row ROWS[] = {
    {0x00, 0x01, {Form::Group}},
    {0x02, 0x02, {Form::ModRM, "lar", Op::Gv, Op::Ev, Op::None, "Word"}},
    {0x03, 0x03, {Form::ModRM, "lsl", Op::Gv, Op::Ev, Op::None, "Word"}},
    {0x05, 0x05, {Form::Plain, "SysCall"}},
    {0x06, 0x06, {Form::Plain, "clts"}},
    {0x07, 0x07, {Form::Plain, "sysret"}},
    {0x08, 0x08, {Form::Plain, "invd"}},
    {0x09, 0x09, {Form::Plain, "wbinvd"}},
    {0x0B, 0x0B, {Form::Plain, "ud2"}},
    {0x0D, 0x0D, {Form::Prefetch0D, "prefetch"}},
    {0x0E, 0x0E, {Form::Plain, "femms"}},
    {0x10, 0x10, {Form::ModRM, "movups", Op::V, Op::W, Op::None, DQ, "movss", Op::V, Op::W}},
    {0x11, 0x11, {Form::ModRM, "movups", Op::W, Op::V, Op::None, DQ, "movss", Op::W, Op::V}},
    {0x12, 0x12, {Form::ModRM, "movlps", Op::V, Op::W, Op::None, Q_, nullptr, Op::None, Op::None, "movhlps"}},
    {0x13, 0x13, {Form::ModRM, "movlps", Op::W, Op::V, Op::None, Q_}},
    {0x14, 0x14, {Form::ModRM, "unpcklps", Op::V, Op::W, Op::None, DQ}},
    {0x15, 0x15, {Form::ModRM, "unpckhps", Op::V, Op::W, Op::None, DQ}},
    {0x16, 0x16, {Form::ModRM, "movhps", Op::V, Op::W, Op::None, Q_, nullptr, Op::None, Op::None, "movhlhps"}},
    {0x17, 0x17, {Form::ModRM, "movhps", Op::W, Op::V, Op::None, Q_}},
    {0x18, 0x18, {Form::Prefetch18}},
    {0x20, 0x23, {Form::MoveControl, "mov"}},
    {0x28, 0x28, {Form::ModRM, "movaps", Op::V, Op::W, Op::None, DQ}},
    {0x29, 0x29, {Form::ModRM, "movaps", Op::W, Op::V, Op::None, DQ}},
    {0x2A, 0x2A, {Form::ModRM, "cvtpi2ps", Op::V, Op::Q, Op::None, Q_, "cvtsi2ss", Op::V, Op::Ed}},
    {0x2C, 0x2C, {Form::ModRM, "cvttps2pi", Op::P, Op::W, Op::None, Q_, "cvttss2si", Op::Gd, Op::W}},
    {0x2D, 0x2D, {Form::ModRM, "cvtps2pi", Op::P, Op::W, Op::None, Q_, "cvtss2si", Op::Gd, Op::W}},
    {0x2E, 0x2E, {Form::ModRM, "ucomiss", Op::V, Op::W, Op::None, DW}},
    {0x2F, 0x2F, {Form::ModRM, "comiss", Op::V, Op::W, Op::None, DW}},
    {0x30, 0x30, {Form::Plain, "wrmsr"}},
    {0x31, 0x31, {Form::Plain, "rdtsc"}},
    {0x32, 0x32, {Form::Plain, "rdmsr"}},
    {0x33, 0x33, {Form::Plain, "rdpmc"}},
    {0x34, 0x34, {Form::Plain, "sysenter"}},
    {0x35, 0x35, {Form::Plain, "sysexit"}},
    {0x40, 0x40, {Form::ModRM, "cmovo", Op::Gv, Op::Ev}},
    {0x41, 0x41, {Form::ModRM, "cmovno", Op::Gv, Op::Ev}},
    {0x42, 0x42, {Form::ModRM, "cmovb", Op::Gv, Op::Ev}},
    {0x43, 0x43, {Form::ModRM, "cmovnb", Op::Gv, Op::Ev}},
    {0x44, 0x44, {Form::ModRM, "cmove", Op::Gv, Op::Ev}},
    {0x45, 0x45, {Form::ModRM, "cmovne", Op::Gv, Op::Ev}},
    {0x46, 0x46, {Form::ModRM, "cmovbe", Op::Gv, Op::Ev}},
    {0x47, 0x47, {Form::ModRM, "cmova", Op::Gv, Op::Ev}},
    {0x48, 0x48, {Form::ModRM, "cmovs", Op::Gv, Op::Ev}},
    {0x49, 0x49, {Form::ModRM, "cmovns", Op::Gv, Op::Ev}},
    {0x4A, 0x4A, {Form::ModRM, "cmovpe", Op::Gv, Op::Ev}},
    {0x4B, 0x4B, {Form::ModRM, "cmovpo", Op::Gv, Op::Ev}},
    {0x4C, 0x4C, {Form::ModRM, "cmovl", Op::Gv, Op::Ev}},
    {0x4D, 0x4D, {Form::ModRM, "cmovge", Op::Gv, Op::Ev}},
    {0x4E, 0x4E, {Form::ModRM, "cmovle", Op::Gv, Op::Ev}},
    {0x4F, 0x4F, {Form::ModRM, "cmovg", Op::Gv, Op::Ev}},
    {0x50, 0x50, {Form::ModRM, "movmskps", Op::Gd, Op::U}},
    {0x51, 0x51, {Form::ModRM, "sqrtps", Op::V, Op::W, Op::None, DQ, "sqrtss", Op::V, Op::W}},
    {0x52, 0x52, {Form::ModRM, "rsqrtps", Op::V, Op::W, Op::None, DQ, "rsqrtss", Op::V, Op::W}},
    {0x53, 0x53, {Form::ModRM, "rcpps", Op::V, Op::W, Op::None, DQ, "rcpss", Op::V, Op::W}},
    {0x54, 0x54, {Form::ModRM, "andps", Op::V, Op::W, Op::None, DQ}},
    {0x55, 0x55, {Form::ModRM, "andnps", Op::V, Op::W, Op::None, DQ}},
    {0x56, 0x56, {Form::ModRM, "orps", Op::V, Op::W, Op::None, DQ}},
    {0x57, 0x57, {Form::ModRM, "xorps", Op::V, Op::W, Op::None, DQ}},
    {0x58, 0x58, {Form::ModRM, "addps", Op::V, Op::W, Op::None, DQ, "addss", Op::V, Op::W}},
    {0x59, 0x59, {Form::ModRM, "mulps", Op::V, Op::W, Op::None, DQ, "mulss", Op::V, Op::W}},
    {0x5C, 0x5C, {Form::ModRM, "subps", Op::V, Op::W, Op::None, DQ, "subss", Op::V, Op::W}},
    {0x5D, 0x5D, {Form::ModRM, "minps", Op::V, Op::W, Op::None, DQ, "minss", Op::V, Op::W}},
    {0x5E, 0x5E, {Form::ModRM, "divps", Op::V, Op::W, Op::None, DQ, "divss", Op::V, Op::W}},
    {0x5F, 0x5F, {Form::ModRM, "maxps", Op::V, Op::W, Op::None, DQ, "maxss", Op::V, Op::W}},
    {0x60, 0x60, {Form::ModRM, "punpcklbw", Op::P, Op::Q, Op::None, Q_}},
    {0x61, 0x61, {Form::ModRM, "punpcklwd", Op::P, Op::Q, Op::None, Q_}},
    {0x62, 0x62, {Form::ModRM, "punpckldq", Op::P, Op::Q, Op::None, Q_}},
    {0x63, 0x63, {Form::ModRM, "packsswb", Op::P, Op::Q, Op::None, Q_}},
    {0x64, 0x64, {Form::ModRM, "pcmpgtb", Op::P, Op::Q, Op::None, Q_}},
    {0x65, 0x65, {Form::ModRM, "pcmpgtw", Op::P, Op::Q, Op::None, Q_}},
    {0x66, 0x66, {Form::ModRM, "pcmpgtd", Op::P, Op::Q, Op::None, Q_}},
    {0x67, 0x67, {Form::ModRM, "packuswb", Op::P, Op::Q, Op::None, Q_}},
    {0x68, 0x68, {Form::ModRM, "punpckhbw", Op::P, Op::Q, Op::None, Q_}},
    {0x69, 0x69, {Form::ModRM, "punpckhwd", Op::P, Op::Q, Op::None, Q_}},
    {0x6A, 0x6A, {Form::ModRM, "punpckhdq", Op::P, Op::Q, Op::None, Q_}},
    {0x6B, 0x6B, {Form::ModRM, "packssdw", Op::P, Op::Q, Op::None, Q_}},
    {0x6E, 0x6E, {Form::ModRM, "movd", Op::P, Op::Ed, Op::None, DW}},
    {0x6F, 0x6F, {Form::ModRM, "movq", Op::P, Op::Q, Op::None, Q_}},
    {0x70, 0x70, {Form::ModRM, "pshufw", Op::P, Op::Q, Op::Ib, Q_}},
    {0x71, 0x72, {Form::ShiftGroup}},
    {0x74, 0x74, {Form::ModRM, "pcmpeqb", Op::P, Op::Q, Op::None, Q_}},
    {0x75, 0x75, {Form::ModRM, "pcmpeqw", Op::P, Op::Q, Op::None, Q_}},
    {0x76, 0x76, {Form::ModRM, "pcmpeqd", Op::P, Op::Q, Op::None, Q_}},
    {0x77, 0x77, {Form::Plain, "emms"}},
    {0x7E, 0x7E, {Form::ModRM, "movd", Op::Ed, Op::P, Op::None, DW}},
    {0x7F, 0x7F, {Form::ModRM, "movq", Op::Q, Op::P, Op::None, Q_}},
    {0x80, 0x8F, {Form::Jcc32}},
    {0x90, 0x9F, {Form::ModRM, nullptr, Op::Eb, Op::None, Op::None, "Byte"}},
    {0xA0, 0xA0, {Form::Plain, "push fs"}},
    {0xA1, 0xA1, {Form::Plain, "pop fs"}},
    {0xA2, 0xA2, {Form::Plain, "cpuid"}},
    {0xA3, 0xA3, {Form::ModRM, "bt", Op::Ev, Op::Gv}},
    {0xA4, 0xA4, {Form::ModRM, "shld", Op::Ev, Op::Gv, Op::Ib}},
    {0xA5, 0xA5, {Form::ModRM, "shld", Op::Ev, Op::Gv, Op::Cl}},
    {0xA8, 0xA8, {Form::Plain, "push gs"}},
    {0xA9, 0xA9, {Form::Plain, "pop gs"}},
    {0xAA, 0xAA, {Form::Plain, "rsm"}},
    {0xAB, 0xAB, {Form::ModRM, "bts", Op::Ev, Op::Gv}},
    {0xAC, 0xAC, {Form::ModRM, "shrd", Op::Ev, Op::Gv, Op::Ib}},
    {0xAD, 0xAD, {Form::ModRM, "shrd", Op::Ev, Op::Gv, Op::Cl}},
    {0xAE, 0xAE, {Form::GroupAE}},
    {0xAF, 0xAF, {Form::ModRM, "imul", Op::Gv, Op::Ev}},
    {0xB0, 0xB0, {Form::ModRM, "cmpxchg", Op::Eb, Op::Gb, Op::None, "Byte"}},
    {0xB1, 0xB1, {Form::ModRM, "cmpxchg", Op::Ev, Op::Gv}},
    {0xB2, 0xB2, {Form::ModRM, "lss", Op::Gv, Op::M, Op::None, "Fword"}},
    {0xB3, 0xB3, {Form::ModRM, "btr", Op::Ev, Op::Gv}},
    {0xB4, 0xB4, {Form::ModRM, "lfs", Op::Gv, Op::M, Op::None, "Fword"}},
    {0xB5, 0xB5, {Form::ModRM, "lgs", Op::Gv, Op::M, Op::None, "Fword"}},
    {0xB6, 0xB6, {Form::ModRM, "movzx", Op::Gv, Op::Eb, Op::None, "Byte"}},
    {0xB7, 0xB7, {Form::ModRM, "movzx", Op::Gv, Op::Ew, Op::None, "Word"}},
    {0xBA, 0xBA, {Form::GroupBA}},
    {0xBB, 0xBB, {Form::ModRM, "btc", Op::Ev, Op::Gv}},
    {0xBC, 0xBC, {Form::ModRM, "bsf", Op::Gv, Op::Ev}},
    {0xBD, 0xBD, {Form::ModRM, "bsr", Op::Gv, Op::Ev}},
    {0xBE, 0xBE, {Form::ModRM, "movsx", Op::Gv, Op::Eb, Op::None, "Byte"}},
    {0xBF, 0xBF, {Form::ModRM, "movsx", Op::Gv, Op::Ew, Op::None, "Word"}},
    {0xC0, 0xC0, {Form::ModRM, "xadd", Op::Eb, Op::Gb, Op::None, "Byte"}},
    {0xC1, 0xC1, {Form::ModRM, "xadd", Op::Ev, Op::Gv}},
    {0xC2, 0xC2, {Form::Compare, "cmpps", Op::V, Op::W, Op::Ib, DQ, "cmpss", Op::V, Op::W}},
    {0xC4, 0xC4, {Form::ModRM, "pinsrw", Op::P, Op::Ed, Op::Ib, "Word"}},
    {0xC5, 0xC5, {Form::ModRM, "pextrw", Op::Gd, Op::N, Op::Ib}},
    {0xC6, 0xC6, {Form::ModRM, "shufps", Op::V, Op::W, Op::Ib, DQ}},
    {0xC7, 0xC7, {Form::GroupC7}},
    {0xC8, 0xCF, {Form::Bswap}},
};

// The MMX block D1-FE: names in order, nullptr where the map has a hole.
const char* const MMX_NAMES[0x2E] = {
    "psrlw", "psrld", "psrlq", nullptr, "pmullw", nullptr, "pmovmskb", "psubusb", "psubusw", "pminub", "pand",
    "paddusb", "paddusw", "pmaxub", "pandn", "pavgb", "psraw", "psrad", "pavgw", "pmulhuw", "pmulhw", nullptr,
    "movntq", "psubsb", "psubsw", "pminsw", "por", "paddsb", "paddsw", "pmaxsw", "pxor", nullptr, "psllw",
    "pslld", "psllq", nullptr, "pmaddwd", "psadbw", "maskmovq", "psubb", "psubw", "psubd", nullptr, "paddb",
    "paddw", "paddd",
};

// Builds the table in two passes over an array whose entries all start as Unknown: first the MMX
// block from its name list, then the explicit rows, which would override the block where they met.
std::array<Entry, 256> buildMap()
{
    std::array<Entry, 256> map{};
    for (unsigned op = 0xD1; op <= 0xFE; ++op) {
        // The index is the distance from D1, so the name list must keep its nulls: D7 reads
        // element 6, pmovmskb, and dropping an earlier hole would shift every name after it.
        const char* name = MMX_NAMES[op - 0xD1];
        if (!name)
            continue;
        // Three opcodes break the usual pattern of an MMX register and an MMX register or memory.
        // D7 writes a general register from an MMX register, E7 stores to memory, and F7 takes two
        // MMX registers.
        if (op == 0xD7)
            map[op] = {Form::ModRM, name, Op::Gd, Op::N};
        else if (op == 0xE7)
            map[op] = {Form::ModRM, name, Op::M, Op::P, Op::None, Q_};
        else if (op == 0xF7)
            map[op] = {Form::ModRM, name, Op::P, Op::N};
        else
            map[op] = {Form::ModRM, name, Op::P, Op::Q, Op::None, Q_};
    }
    for (const Row& row : ROWS)
        for (unsigned op = row.first; op <= row.last; ++op)
            map[op] = row.entry;
    return map;
}

// Filled during static initialisation and only read afterwards. It has to stay below ROWS and
// MMX_NAMES, because objects in one source file are initialised in the order they are defined.
const std::array<Entry, 256> MAP = buildMap();

// Suffixes for jumps, indexed by the condition code. The spellings differ from the set names
// below: code 4 prints jz but sete, and code 10 prints jp but setpe, so sharing one table would
// change the output.
const char* const CONDITIONS[16] = {"o", "no", "b", "nb", "z", "nz", "be", "a",
                                    "s", "ns", "p", "np", "l", "ge", "le", "g"};
// Names for 90 to 9F, whose single row has a null name; modrmForm gets the entry picked by the low
// four bits.
const char* const SET_NAMES[16] = {"seto", "setno", "setb", "setnb", "sete", "setne", "setbe", "seta",
                                   "sets", "setns", "setpe", "setpo", "setl", "setge", "setle", "setg"};

// One reg value of an opcode group. The size word describes the memory form, the operand kind the
// register form.
struct GroupForm {
    const char* name;
    const char* size;
    Op operandRegister;  // register naming in register form
};

// Indexed by the three-bit reg field, so all eight slots must be present. Ev lets sldt and str
// name a register of the operand size, while Ew always names a 16-bit one.
const GroupForm GROUP_00[8] = {{"sldt", "Word", Op::Ev}, {"str", "Word", Op::Ev},  {"lldt", "Word", Op::Ew},
                               {"ltr", "Word", Op::Ew},  {"verr", "Word", Op::Ew}, {"verw", "Word", Op::Ew},
                               {"???", "Word", Op::Ew},  {"???", "Word", Op::Ew}};
const GroupForm GROUP_01[8] = {{"sgdt", "Fword", Op::Ev}, {"sidt", "Fword", Op::Ev},  {"lgdt", "Fword", Op::Ev},
                               {"lidt", "Fword", Op::Ev}, {"smsw", "Word", Op::Ev},   {"???", "Fword", Op::Ev},
                               {"lmsw", "Word", Op::Ew},  {"invlpg", "Byte", Op::Ev}};
// Comparison predicates, indexed by the immediate byte when it is below 8.
const char* const CMP_NAMES[8] = {"eq", "lt", "le", "unord", "neq", "nlt", "nle", "ord"};
const char* const AE_NAMES[8] = {"fxsave", "fxrstor", "ldmxcsr", "stmxcsr", "???", "???", "???", "???"};
const char* const AE_SIZES[8] = {"(512)Byte", "(512)Byte", "Dword", "Dword", "Byte", "Byte", "Byte", "Byte"};
// The reg field selects the operation; values 0 to 3 have none and stay null.
const char* const BT_NAMES[8] = {nullptr, nullptr, nullptr, nullptr, "bt", "bts", "btr", "btc"};

// Size of every operand buffer here. operandText receives a bare pointer and writes up to this
// many bytes, so a smaller buffer must not be passed to it.
constexpr size_t OPERAND = 96;

// Writes one operand as text. Kinds taken from the reg field, and cl, are finished inside the
// switch; kinds taken from the r/m field only choose a register table there and leave the choice
// between register and memory to rmOperand. The ModRM byte must have been read already, and
// nothing more is consumed here.
void operandText(const Decoder& d, const ModRM& m, Op op, const char* size, char* out)
{
    const char* const* regs = nullptr;
    switch (op) {
    case Op::Gv: formatText(out, OPERAND, "%s", d.reg(OperandSize::Full, m.reg)); return;
    case Op::Gd: formatText(out, OPERAND, "%s", REG32[m.reg]); return;
    case Op::Gb: formatText(out, OPERAND, "%s", REG8[m.reg]); return;
    case Op::P: formatText(out, OPERAND, "%s", MMX_REGS[m.reg]); return;
    case Op::V: formatText(out, OPERAND, "%s", XMM_REGS[m.reg]); return;
    case Op::Cl: formatText(out, OPERAND, "cl"); return;
    case Op::Ev:
    // Follows the operand-size prefix, whereas Ed and Rd stay with the 32-bit names whatever the
    // prefix.
    case Op::M: regs = d.operandSize16 ? REG16 : REG32; break;
    case Op::Eb: regs = REG8; break;
    case Op::Ew: regs = REG16; break;
    case Op::Ed:
    case Op::Rd: regs = REG32; break;
    case Op::Q:
    case Op::N: regs = MMX_REGS; break;
    case Op::W:
    case Op::U: regs = XMM_REGS; break;
    case Op::None:
    // The immediate is not part of ModRM, so it yields empty text here; modrmForm reads and
    // formats it.
    case Op::Ib: out[0] = '\0'; return;
    }
    // Every case that gets here has set regs. A null size selects the word for the current operand
    // size.
    d.rmOperand(m, regs, size ? size : d.fullSizeWord(), out, OPERAND);
}

// "name a[,b[,c]]" from operand kinds; an immediate byte is read here.
void modrmForm(Decoder& d, const char* name, Op a, Op b, Op c, const char* size)
{
    // ModRM has to be read first: the operands are derived from it, and an immediate byte follows
    // the addressing bytes in the instruction.
    ModRM m = d.readModRM();
    Op ops[3] = {a, b, c};
    char texts[3][OPERAND] = {};
    unsigned immSize = 0;
    for (int i = 0; i < 3; ++i) {
        if (ops[i] == Op::Ib) {
            // Remembered for the hex column, which must show the immediate too. For shld with Ib
            // the third slot sets this to 1; with Cl it stays 0, since cl takes no byte of the
            // instruction.
            immSize = 1;
            formatText(texts[i], OPERAND, "%02X", unsigned(d.next()));
        } else {
            operandText(d, m, ops[i], size, texts[i]);
        }
    }
    d.prefixWords();
    d.text.put(name);
    // The first operand follows a space and the later ones a comma, so V, W, Ib with an immediate
    // of 1B ends in ",1B".
    for (int i = 0; i < 3 && ops[i] != Op::None; ++i) {
        d.text.put(i == 0 ? " " : ",");
        d.text.put(texts[i]);
    }
    d.modrmHex(m, immSize, true);
}

// "???" over the two opcode bytes.
void unknown(Decoder& d)
{
    // Moves the position to just behind the opcode pair, whatever was read before, so that the
    // length covers the prefixes and these two bytes only.
    d.pos = d.opcodeAt + 2;
    d.text.clear();
    d.remark.clear();
    d.hex.clear();
    // Clearing hex also dropped anything shown for the prefixes, so they are written again from
    // the start of the instruction, each followed by a colon.
    for (unsigned i = 0; i < d.prefixCount; ++i) {
        d.hex.putByte(d.byteAt(d.start + i));
        d.hex.put(":");
    }
    d.text.put("???");
    d.hexBytes(d.opcodeAt, 2);
}

// Decodes an opcode whose name depends on the reg field. forms must point to eight entries, as reg
// indexes it directly. For 0F 00 D0 the ModRM byte is 11 010 000, so reg 2 selects lldt and r/m 0
// the register.
void groupForm(Decoder& d, const GroupForm* forms)
{
    ModRM m = d.readModRM();
    const GroupForm& g = forms[m.reg];
    char operand[OPERAND];
    operandText(d, m, g.operandRegister, g.size, operand);
    d.prefixWords();
    d.text.putf("%s %s", g.name, operand);
    // The placeholder name doubles as the mark of an undefined reg value; its operand is still
    // decoded and printed, so the addressing bytes count towards the length.
    if (g.name[0] == '?')
        d.remark.put("Invalid Instruction");
    d.modrmHex(m);
}

} // namespace

// Decodes an instruction whose 0F byte has already been consumed, with opcodeAt pointing at that
// byte. The second byte selects a map entry and the form decides how the rest is read. The forms
// call prefixWords before putting their own text, except unknown, which starts the text afresh.
// Every case leaves through the finish call at the end.
void decodeTwoByte(Decoder& d)
{
    d.twoByteMap = true;
    uint8_t second = d.next();
    const Entry& e = MAP[second];
    // A repeat prefix matters only where the entry has a scalar name; otherwise the packed name is
    // used.
    bool scalar = d.rep && e.scalar;
    switch (e.form) {
    case Form::Unknown:
        unknown(d);
        break;
    case Form::Plain:
        d.prefixWords();
        d.text.put(e.name);
        d.hexBytes(d.opcodeAt, 2);
        break;
    case Form::ModRM:
        // The scalar test comes first because it replaces both the name and the operand kinds. It
        // also fixes the memory size at Dword, one single-precision value, in place of the entry's
        // size. The register test only peeks, since modrmForm reads the ModRM byte itself.
        if (scalar)
            modrmForm(d, e.scalar, e.sa, e.sb, Op::None, "Dword");
        else if (e.registerName && (d.peek() >> 6) == 3)
            modrmForm(d, e.registerName, e.a, e.b, e.c, e.size);
        else
            modrmForm(d, e.name ? e.name : SET_NAMES[second & 15], e.a, e.b, e.c, e.size);
        break;
    case Form::Jcc32: {
        // The displacement is as wide as the operand size, two or four bytes.
        unsigned n = d.immediateSize();
        uint32_t raw = d.nextValue(n);
        // A two-byte displacement needs its sign extended: FFFE must become -2, not 65534.
        int32_t disp = n == 2 ? int16_t(raw) : int32_t(raw);
        // Computed after the displacement is read, because x86 jumps count from the end of the
        // instruction. With a 16-bit operand size the target keeps only its low 16 bits.
        uint32_t target = relativeTarget(d, disp) & (n == 2 ? 0xFFFFu : 0xFFFFFFFFu);
        d.prefixWords();
        d.text.putf("j%s %08X", CONDITIONS[second & 15], unsigned(target));
        d.hexBytes(d.opcodeAt, 2);
        d.hex.put(" ");
        d.hexBytes(d.opcodeAt + 2, n);
        break;
    }
    case Form::Bswap:
        d.prefixWords();
        // 0F C9 gives index 1. The 32-bit names are used whatever the operand size.
        d.text.putf("bswap %s", REG32[second & 7]);
        d.hexBytes(d.opcodeAt, 2);
        break;
    case Form::Group:
        // The map gives this form to 00 and 01 only, so anything but zero means the second table.
        groupForm(d, second == 0 ? GROUP_00 : GROUP_01);
        break;
    case Form::MoveControl: {
        // The mod bits are ignored: both operands are registers.
        size_t at = d.pos;
        // The byte is read directly rather than with readModRM, which could take a mod below 3 as
        // a memory operand and consume further bytes.
        uint8_t modrm = d.next();
        char special[8];
        // Bit 0 of the opcode chooses debug over control registers and bit 1 the direction. For 0F
        // 22 D8 the ModRM byte is 11 011 000, so this gives cr3, and the result is a move into cr3
        // from general register 0.
        formatText(special, sizeof special, "%s%u", second & 1 ? "dr" : "cr", unsigned((modrm >> 3) & 7));
        d.prefixWords();
        if (second & 2)
            d.text.putf("mov %s,%s", special, REG32[modrm & 7]);
        else
            d.text.putf("mov %s,%s", REG32[modrm & 7], special);
        d.hexBytes(d.opcodeAt, 2);
        d.hexBytes(at, 1);
        break;
    }
    case Form::Prefetch0D: {
        uint8_t modrm = d.peek();
        unsigned field = (modrm >> 3) & 7;
        // The register form keeps one name whatever its reg field; only memory forms are named by
        // it. The byte is peeked because modrmForm reads it again.
        if ((modrm >> 6) == 3)
            modrmForm(d, "prefetch", Op::Ev, Op::None, Op::None, Q_);
        else
            modrmForm(d, field == 0 ? "prefetcht" : field == 1 ? "prefetchtW" : "???", Op::Ev, Op::None, Op::None,
                      Q_);
        break;
    }
    case Form::Prefetch18: {
        static const char* const NAMES[8] = {"prefetchnta", "prefetcht0", "prefetcht1", "prefetcht2",
                                             "???",         "???",        "???",        "???"};
        ModRM m = d.readModRM();
        char operand[OPERAND];
        operandText(d, m, Op::Ev, Q_, operand);
        d.prefixWords();
        // Only reg values 0 to 3 name a hint; the others keep their operand but are marked
        // invalid.
        if (m.reg < 4) {
            d.text.putf("%s,%s", NAMES[m.reg], operand);
        } else {
            d.text.putf("??? %s", operand);
            d.remark.put("Invalid Instruction");
        }
        d.modrmHex(m);
        break;
    }
    case Form::ShiftGroup: {
        static const char* const NAMES[2][8] = {
            {nullptr, nullptr, "psrlw", nullptr, "psraw", nullptr, "psllw", nullptr},
            {nullptr, nullptr, "psrld", nullptr, "psrad", nullptr, "pslld", nullptr}};
        ModRM m = d.readModRM();
        // The shift count follows the addressing bytes, so it is read after them, and also for
        // invalid forms, to keep the length right.
        uint8_t imm = d.next();
        // Only register forms with reg 2, 4 or 6 exist. 0F 71 D0 04 has ModRM 11 010 000: row 0,
        // reg 2 gives psrlw on MMX register 0 with a count of 04.
        const char* name = m.isRegister() ? NAMES[second - 0x71][m.reg] : nullptr;
        char operand[OPERAND];
        operandText(d, m, Op::Q, Q_, operand);
        d.prefixWords();
        if (name) {
            d.text.putf("%s %s,%02X", name, operand, unsigned(imm));
        } else {
            d.text.putf("??? %s,%02X", operand, unsigned(imm));
            d.remark.put("Invalid Instruction");
        }
        d.modrmHex(m, 1, true);
        break;
    }
    case Form::GroupAE: {
        ModRM m = d.readModRM();
        // Fetched again as a raw byte because a fence is matched on all eight bits, r/m included:
        // E8, F0 and F8 are reg 5, 6 and 7 with r/m 0. Other register forms fall through to the
        // name table.
        uint8_t code = d.byteAt(m.at);
        char operand[OPERAND];
        operandText(d, m, Op::Ev, AE_SIZES[m.reg], operand);
        d.prefixWords();
        if (m.isRegister() && (code == 0xE8 || code == 0xF0 || code == 0xF8))
            d.text.put(code == 0xE8 ? "lfence" : code == 0xF0 ? "mfence" : "sfence");
        else
            d.text.putf("%s %s", AE_NAMES[m.reg], operand);
        d.modrmHex(m);
        break;
    }
    case Form::GroupBA: {
        if ((d.peek() >> 6) != 3) {
            unknown(d);
            break;
        }
        ModRM m = d.readModRM();
        uint8_t imm = d.next();
        // Past the check above, r/m is a register. 0F BA E0 05 has ModRM 11 100 000, so reg 4
        // gives bt on register 0 with bit number 05.
        const char* name = BT_NAMES[m.reg];
        d.prefixWords();
        if (name) {
            d.text.putf("%s %s,%02X", name, d.reg(OperandSize::Full, m.rm), unsigned(imm));
        } else {
            d.text.putf("??? %s,%02X", d.reg(OperandSize::Full, m.rm), unsigned(imm));
            d.remark.put("Invalid Instruction");
        }
        d.modrmHex(m, 1, true);
        break;
    }
    case Form::GroupC7: {
        uint8_t modrm = d.peek();
        // cmpxchg8b needs a memory operand and reg 1: ModRM 0E is 00 001 110 and passes, while C8
        // has mod 3 and is unknown. Peeking leaves the byte for modrmForm.
        if ((modrm >> 6) == 3 || ((modrm >> 3) & 7) != 1)
            unknown(d);
        else
            modrmForm(d, "cmpxchg8b", Op::M, Op::None, Op::None, Q_);
        break;
    }
    case Form::Compare: {
        ModRM m = d.readModRM();
        // The predicate byte comes after the addressing bytes but is needed first in the text,
        // where it becomes part of the name.
        uint8_t code = d.next();
        char a[OPERAND], b[OPERAND];
        operandText(d, m, Op::V, nullptr, a);
        operandText(d, m, Op::W, scalar ? "Dword" : DQ, b);
        const char* suffix = scalar ? "ss" : "ps";
        d.prefixWords();
        // Predicates 0 to 7 are folded into the name, so 0F C2 C1 02 prints cmpleps with two
        // operands. Any other value has no name and is shown as a third operand: 09 gives cmpps
        // with ",09" at the end.
        if (code < 8)
            d.text.putf("cmp%s%s %s,%s", CMP_NAMES[code], suffix, a, b);
        else
            d.text.putf("cmp%s %s,%s,%02X", suffix, a, b, unsigned(code));
        d.modrmHex(m, 1, true);
        break;
    }
    }
    d.finish();
}

} // namespace zel::fallrec::detail
