// The one-byte opcode map and the prefixes in front of it.
#include <array>
#include <cstdio>

#include "decoder.h"
#include "decoder_state.h"
#include "text_format.h"

namespace zel::fallrec {
namespace detail {
namespace {

// One value per operand layout, not per mnemonic: decodeOneByte switches on it to learn which
// bytes follow the opcode and how they are written. Opcodes that differ just in name share a value
// and take the name from their table entry or from a group name table.
enum class Kind : uint8_t {
    Unused,
    Prefix,
    TwoByte,
    X87,
    Plain,         // name alone
    PlainSized,    // 32-bit name, 16-bit name with 66
    AluModRM,      // 00-3B two-operand forms: name from bits 3-5
    ModRM2,        // 84-8B: the same forms, name given
    AluAl,         // 04, 0C ...: al, imm8
    AluEax,        // 05, 0D ...: eax, imm32
    RegLow,        // 40-5F: name and the register of bits 0-2
    PushImm,       // 68
    PushImm8,      // 6A
    Imul3,         // 69, 6B
    Bound,         // 62
    Arpl,          // 63
    Jcc8,          // 70-7F, E0-E3, EB
    Group1,        // 80-83
    MovSeg,        // 8C, 8E
    Lea,           // 8D
    Pop,           // 8F
    XchgEax,       // 91-97
    FarPtr,        // 9A, EA
    MoveOffset,    // A0-A3
    String,        // A4-A7, AA-AF
    InsOuts,       // 6C-6F
    MovRegImm8,    // B0-B7
    MovRegImm,     // B8-BF
    ShiftImm,      // C0, C1
    RetImm,        // C2, CA
    LoadFar,       // C4, C5
    MovImm,        // C6, C7
    Enter,         // C8
    IntImm,        // CD
    Shift1,        // D0, D1
    ShiftCl,       // D2, D3
    Imm8,          // D4, D5: name, imm8
    InImm,         // E4, E5
    OutImm,        // E6, E7
    Rel32,         // E8, E9
    InDx,          // EC, ED
    OutDx,         // EE, EF
    Group3,        // F6, F7
    Group4,        // FE
    Group5,        // FF
};

// A null name means the mnemonic is worked out from opcode or ModRM bits. name16 replaces name
// under the 66 prefix, or under 67 for the short jumps, and a remark is added to whatever the
// decoding step wrote itself.
struct Entry {
    Kind kind = Kind::Unused;
    const char* name = nullptr;
    const char* name16 = nullptr;
    const char* remark = nullptr;
};

// The range includes both ends.
struct Row {
    uint8_t first, last;
    Entry entry;
};

// Together the rows cover every opcode from 00 to FF. Order matters where they overlap: the wide
// ALU row has to come first, or it would overwrite the segment pushes, prefixes and decimal
// adjustments inside its range.
const Row ROWS[] = {
    {0x00, 0x3F, {Kind::AluModRM}},
    {0x06, 0x06, {Kind::Plain, "push es", nullptr, "Push ES register to the stack"}},
    {0x07, 0x07, {Kind::Plain, "pop es", nullptr, "Pop top stack to ES"}},
    {0x0E, 0x0E, {Kind::Plain, "push cs", nullptr, "Push CS register to the stack"}},
    {0x0F, 0x0F, {Kind::TwoByte}},
    {0x16, 0x16, {Kind::Plain, "push ss", nullptr, "Push SS register to the stack"}},
    {0x17, 0x17, {Kind::Plain, "pop ss", nullptr, "Pop top stack to SS"}},
    {0x1E, 0x1E, {Kind::Plain, "push ds", nullptr, "Push DS register to the stack"}},
    {0x1F, 0x1F, {Kind::Plain, "pop ds", nullptr, "Pop top stack to DS"}},
    {0x26, 0x26, {Kind::Prefix}},
    {0x27, 0x27, {Kind::Plain, "daa"}},
    {0x2E, 0x2E, {Kind::Prefix}},
    {0x2F, 0x2F, {Kind::Plain, "das"}},
    {0x36, 0x36, {Kind::Prefix}},
    {0x37, 0x37, {Kind::Plain, "aaa"}},
    {0x3E, 0x3E, {Kind::Prefix}},
    {0x3F, 0x3F, {Kind::Plain, "aas"}},
    {0x40, 0x47, {Kind::RegLow, "inc"}},
    {0x48, 0x4F, {Kind::RegLow, "dec"}},
    {0x50, 0x57, {Kind::RegLow, "push"}},
    {0x58, 0x5F, {Kind::RegLow, "pop"}},
    {0x60, 0x60, {Kind::PlainSized, "pushad", "pushaw"}},
    {0x61, 0x61, {Kind::PlainSized, "popad", "popaw"}},
    {0x62, 0x62, {Kind::Bound, "bound"}},
    {0x63, 0x63, {Kind::Arpl, "arpl"}},
    {0x64, 0x67, {Kind::Prefix}},
    {0x68, 0x68, {Kind::PushImm, "push"}},
    {0x69, 0x69, {Kind::Imul3, "imul"}},
    {0x6A, 0x6A, {Kind::PushImm8, "push"}},
    {0x6B, 0x6B, {Kind::Imul3, "imul"}},
    {0x6C, 0x6C, {Kind::InsOuts, "insb"}},
    {0x6D, 0x6D, {Kind::InsOuts, "insd", "insw"}},
    {0x6E, 0x6E, {Kind::InsOuts, "outsb"}},
    {0x6F, 0x6F, {Kind::InsOuts, "outsd", "outsw"}},
    {0x70, 0x70, {Kind::Jcc8, "jo"}},
    {0x71, 0x71, {Kind::Jcc8, "jno"}},
    {0x72, 0x72, {Kind::Jcc8, "jb"}},
    {0x73, 0x73, {Kind::Jcc8, "jnb"}},
    {0x74, 0x74, {Kind::Jcc8, "jz"}},
    {0x75, 0x75, {Kind::Jcc8, "jnz"}},
    {0x76, 0x76, {Kind::Jcc8, "jbe"}},
    {0x77, 0x77, {Kind::Jcc8, "ja"}},
    {0x78, 0x78, {Kind::Jcc8, "js"}},
    {0x79, 0x79, {Kind::Jcc8, "jns"}},
    {0x7A, 0x7A, {Kind::Jcc8, "jp"}},
    {0x7B, 0x7B, {Kind::Jcc8, "jnp"}},
    {0x7C, 0x7C, {Kind::Jcc8, "jl"}},
    {0x7D, 0x7D, {Kind::Jcc8, "jge"}},
    {0x7E, 0x7E, {Kind::Jcc8, "jle"}},
    {0x7F, 0x7F, {Kind::Jcc8, "jg"}},
    {0x80, 0x83, {Kind::Group1}},
    {0x84, 0x85, {Kind::ModRM2, "test"}},
    {0x86, 0x87, {Kind::ModRM2, "xchg"}},
    {0x88, 0x8B, {Kind::ModRM2, "mov"}},
    {0x8C, 0x8C, {Kind::MovSeg, "mov"}},
    {0x8D, 0x8D, {Kind::Lea, "lea"}},
    {0x8E, 0x8E, {Kind::MovSeg, "mov"}},
    {0x8F, 0x8F, {Kind::Pop, "pop"}},
    {0x90, 0x90, {Kind::Plain, "nop"}},
    {0x91, 0x97, {Kind::XchgEax, "xchg"}},
    {0x98, 0x98, {Kind::PlainSized, "cwde", "cbw"}},
    {0x99, 0x99, {Kind::PlainSized, "cdq", "cwd"}},
    {0x9A, 0x9A, {Kind::FarPtr, "call", nullptr, "Far call"}},
    {0x9B, 0x9B, {Kind::Plain, "wait"}},
    {0x9C, 0x9C, {Kind::PlainSized, "pushfd", "pushfw"}},
    {0x9D, 0x9D, {Kind::PlainSized, "popfd", "popfw"}},
    {0x9E, 0x9E, {Kind::Plain, "sahf"}},
    {0x9F, 0x9F, {Kind::Plain, "lahf"}},
    {0xA0, 0xA3, {Kind::MoveOffset, "mov"}},
    {0xA4, 0xA5, {Kind::String, "movs"}},
    {0xA6, 0xA7, {Kind::String, "cmps"}},
    {0xA8, 0xA8, {Kind::AluAl, "test"}},
    {0xA9, 0xA9, {Kind::AluEax, "test"}},
    {0xAA, 0xAB, {Kind::String, "stos"}},
    {0xAC, 0xAD, {Kind::String, "lods"}},
    {0xAE, 0xAF, {Kind::String, "scas"}},
    {0xB0, 0xB7, {Kind::MovRegImm8, "mov"}},
    {0xB8, 0xBF, {Kind::MovRegImm, "mov"}},
    {0xC0, 0xC1, {Kind::ShiftImm}},
    {0xC2, 0xC2, {Kind::RetImm, "ret"}},
    {0xC3, 0xC3, {Kind::Plain, "ret", nullptr, "Pop IP"}},
    {0xC4, 0xC4, {Kind::LoadFar, "les"}},
    {0xC5, 0xC5, {Kind::LoadFar, "lds"}},
    {0xC6, 0xC7, {Kind::MovImm, "mov"}},
    {0xC8, 0xC8, {Kind::Enter, "enter"}},
    {0xC9, 0xC9, {Kind::Plain, "leave"}},
    {0xCA, 0xCA, {Kind::RetImm, "retf"}},
    {0xCB, 0xCB, {Kind::Plain, "retf"}},
    {0xCC, 0xCC, {Kind::Plain, "int3"}},
    {0xCD, 0xCD, {Kind::IntImm, "int"}},
    {0xCE, 0xCE, {Kind::Plain, "into"}},
    {0xCF, 0xCF, {Kind::PlainSized, "iretd", "iretw"}},
    {0xD0, 0xD1, {Kind::Shift1}},
    {0xD2, 0xD3, {Kind::ShiftCl}},
    {0xD4, 0xD4, {Kind::Imm8, "aam"}},
    {0xD5, 0xD5, {Kind::Imm8, "aad"}},
    {0xD6, 0xD6, {Kind::Plain, "salc"}},
    {0xD7, 0xD7, {Kind::Plain, "xlat"}},
    {0xD8, 0xDF, {Kind::X87}},
    {0xE0, 0xE0, {Kind::Jcc8, "loopne"}},
    {0xE1, 0xE1, {Kind::Jcc8, "loope"}},
    {0xE2, 0xE2, {Kind::Jcc8, "loop"}},
    {0xE3, 0xE3, {Kind::Jcc8, "jecxz", "jcxz"}},
    {0xE4, 0xE4, {Kind::InImm, "in"}},
    {0xE5, 0xE5, {Kind::InImm, "in", nullptr, "I/O Instruction"}},
    {0xE6, 0xE7, {Kind::OutImm, "out", nullptr, "I/O Instruction"}},
    {0xE8, 0xE8, {Kind::Rel32, "call"}},
    {0xE9, 0xE9, {Kind::Rel32, "jmp"}},
    {0xEA, 0xEA, {Kind::FarPtr, "jmp", nullptr, "Far jmp"}},
    {0xEB, 0xEB, {Kind::Jcc8, "jmp"}},
    {0xEC, 0xED, {Kind::InDx, "in", nullptr, "I/O Instruction"}},
    {0xEE, 0xEF, {Kind::OutDx, "out", nullptr, "I/O Instruction"}},
    {0xF0, 0xF0, {Kind::Prefix}},
    {0xF1, 0xF1, {Kind::Plain, "int1", nullptr, "(icebp)"}},
    {0xF2, 0xF3, {Kind::Prefix}},
    {0xF4, 0xF4, {Kind::Plain, "hlt", nullptr, "Halts CPU until RESET"}},
    {0xF5, 0xF5, {Kind::Plain, "cmc", nullptr, "inverts the Carry Flag"}},
    {0xF6, 0xF7, {Kind::Group3}},
    {0xF8, 0xF8, {Kind::Plain, "clc", nullptr, "Clears the Carry Flag"}},
    {0xF9, 0xF9, {Kind::Plain, "stc", nullptr, "Sets the Carry Flag to 1"}},
    {0xFA, 0xFA, {Kind::Plain, "cli", nullptr, "Set Interrupt flag to 0"}},
    {0xFB, 0xFB, {Kind::Plain, "sti", nullptr, "Set Interrupt flag to 1"}},
    {0xFC, 0xFC, {Kind::Plain, "cld", nullptr, "Set Direction Flag to 0"}},
    {0xFD, 0xFD, {Kind::Plain, "std", nullptr, "Set Direction Flag to 1"}},
    {0xFE, 0xFE, {Kind::Group4}},
    {0xFF, 0xFF, {Kind::Group5}},
};

// Later rows override earlier ones: the 00-3F row covers the ALU block and
// the rows after it carve out what is not ALU.
std::array<Entry, 256> buildMap()
{
    std::array<Entry, 256> map{};
    // op is wider than a byte on purpose: with an 8-bit counter a row ending at FF would wrap to 0
    // and never finish.
    for (const Row& row : ROWS)
        for (unsigned op = row.first; op <= row.last; ++op)
            map[op] = row.entry;
    // In each group of eight ALU opcodes, low bits 4 and 5 are the accumulator forms, which have
    // an immediate and no ModRM byte. 3C has low bits 4, so it becomes AluAl; its name stays null
    // and is later taken from bits 3-5, here 7, "cmp".
    for (unsigned op = 0; op < 0x40; ++op) {
        if (map[op].kind != Kind::AluModRM)
            continue;
        if ((op & 7) == 4)
            map[op].kind = Kind::AluAl;
        else if ((op & 7) == 5)
            map[op].kind = Kind::AluEax;
    }
    return map;
}

const std::array<Entry, 256> MAP = buildMap();

// Indexed by bits 3-5 of an ALU opcode, and by the reg field of the ModRM byte for opcodes 80-83.
const char* const ALU_NAMES[8] = {"add", "or", "adc", "sbb", "and", "sub", "xor", "cmp"};
const char* const SHIFT_NAMES[8] = {"rol", "ror", "rcl", "rcr", "shl", "shr", "sal", "sar"};
// The other group tables are also indexed by the ModRM reg field. Values 0 and 1 are both "test"
// here, and they are the ones followed by an immediate.
const char* const GROUP3_NAMES[8] = {"test", "test", "not", "neg", "mul", "imul", "div", "idiv"};
const char* const GROUP5_NAMES[8] = {"inc", "dec", "call", "call far", "jmp", "jmp far", "push", "???"};

// The values serve as indexes into seen and REPEATED in decodeInstruction, so their order must
// match those arrays. Segment has no REPEATED text, because its remark names the segment.
enum class PrefixKind : uint8_t { None, DataSize, AddrSize, Lock, Rep, Segment };

// Writes segment only for a segment prefix, with a number that indexes SEGMENT_NAMES. F2 and F3
// give the same kind, so one of each in front of an instruction counts as a repeat.
PrefixKind prefixKind(uint8_t b, int& segment)
{
    switch (b) {
    case 0x66: return PrefixKind::DataSize;
    case 0x67: return PrefixKind::AddrSize;
    case 0xF0: return PrefixKind::Lock;
    case 0xF2:
    case 0xF3: return PrefixKind::Rep;
    case 0x26: segment = 0; return PrefixKind::Segment;
    case 0x2E: segment = 1; return PrefixKind::Segment;
    case 0x36: segment = 2; return PrefixKind::Segment;
    case 0x3E: segment = 3; return PrefixKind::Segment;
    case 0x64: segment = 4; return PrefixKind::Segment;
    case 0x65: segment = 5; return PrefixKind::Segment;
    default: return PrefixKind::None;
    }
}

// A8 and A9 lie between the two ranges but are "test", not string instructions.
bool isStringOpcode(uint8_t op) { return (op >= 0xA4 && op <= 0xA7) || (op >= 0xAA && op <= 0xAF); }

// Second bytes of the scalar SSE forms that accept F2 or F3.
bool isScalarForm(uint8_t second)
{
    switch (second) {
    case 0x10: case 0x11: case 0x2A: case 0x2C: case 0x2D: case 0x51: case 0x52: case 0x53:
    case 0x58: case 0x59: case 0x5C: case 0x5D: case 0x5E: case 0x5F: case 0xC2:
        return true;
    default:
        return false;
    }
}

// A prefix-only item: the prefixes so far, with a remark.
void prefixItem(Decoder& d, const char* remark)
{
    // The text is emptied while the hex text keeps the prefixes already written. No opcode has
    // been read at this point, so finish records length 0 and the item covers just its prefixes.
    d.text.clear();
    d.remark.put(remark);
    d.finish();
}

// Room for the longest memory operand: five characters of size word, " ptr ", a two-letter
// segment, ":[", up to 63 characters of address, "]" and the terminator come to 79.
constexpr size_t OPERAND = 96;

// Register or memory operand of a ModRM form with general registers.
void gprOperand(const Decoder& d, const ModRM& m, OperandSize size, const char* sizeWord, char* out)
{
    // out has no size parameter and is taken to hold OPERAND bytes, so callers must pass a buffer
    // of that size.
    if (m.isRegister())
        joinText(out, OPERAND, {d.reg(size, m.rm)});
    else
        d.memoryOperand(m, sizeWord, out, OPERAND);
}

// "op a, b" in register forms, "op a,b" in memory forms.
void twoOperands(Decoder& d, const ModRM& m, const char* name, const char* first, const char* second)
{
    d.text.join({name, " ", first, m.isRegister() ? ", " : ",", second});
}

void decodeModRMForm(Decoder& d, uint8_t op, const char* name, bool toRegister, OperandSize size,
                     const char* sizeWord)
{
    // Must come first: it moves pos over the whole operand, and the texts and hex groups below
    // depend on what it returns.
    ModRM m = d.readModRM();
    char rm[OPERAND], reg[OPERAND];
    gprOperand(d, m, size, sizeWord, rm);
    joinText(reg, sizeof reg, {d.reg(size, m.reg)});
    d.prefixWords();
    if (toRegister)
        twoOperands(d, m, name, reg, rm);
    else
        twoOperands(d, m, name, rm, reg);
    d.modrmHex(m);
}

void decodeAlu(Decoder& d, uint8_t op, const char* name)
{
    // Bit 0 of the opcode selects byte or full size and bit 1 makes the register the destination.
    // For 01 D8, bit 0 is set and bit 1 clear, reg is 3 and rm is 0, which gives "add eax, ebx".
    OperandSize size = (op & 1) ? OperandSize::Full : OperandSize::Byte;
    decodeModRMForm(d, op, name, (op & 2) != 0, size, size == OperandSize::Byte ? "byte" : d.fullSizeWord());
}

void decodeGroup1(Decoder& d, uint8_t op)
{
    ModRM m = d.readModRM();
    bool byteOp = op == 0x80 || op == 0x82;
    // Just 81 has a full immediate, which shrinks to two bytes with 66; the other three opcodes
    // have one byte. Reading it after the ModRM block puts it at m.end, where modrmHex looks for
    // it.
    unsigned immSize = op == 0x81 ? d.immediateSize() : 1;
    uint32_t imm = d.nextValue(immSize);
    char dst[OPERAND], value[16];
    gprOperand(d, m, byteOp ? OperandSize::Byte : OperandSize::Full, byteOp ? "Byte" : d.fullSizeWord(), dst);
    if (op == 0x81)
        formatText(value, sizeof value, d.operandSize16 ? "%04X" : "%08X", unsigned(imm));
    else if (op == 0x80)
        formatText(value, sizeof value, m.isRegister() ? "%02X" : "%02Xh", unsigned(imm));
    else {
        // 82 and 83 show the byte as signed. 83 EC F8 has reg 5 and rm 4 and gives "sub esp, -08".
        char digits[8];
        signedByte(uint8_t(imm), digits, sizeof digits);
        formatText(value, sizeof value, m.isRegister() ? "%s" : "%sh", digits);
    }
    d.prefixWords();
    twoOperands(d, m, ALU_NAMES[m.reg], dst, value);
    d.modrmHex(m, immSize);
}

void decodeShift(Decoder& d, uint8_t op, Kind kind)
{
    ModRM m = d.readModRM();
    bool byteOp = !(op & 1);
    const char* sizeWord = byteOp ? (kind == Kind::ShiftImm ? "byte" : "Byte") : d.fullSizeWord();
    char dst[OPERAND], count[8];
    gprOperand(d, m, byteOp ? OperandSize::Byte : OperandSize::Full, sizeWord, dst);
    unsigned immSize = 0;
    // Only this form has a count byte in the code; the others shift by 1 or by cl and must not
    // read further. C1 E0 04 becomes "shl eax, 04" with the hex text "C1E0 04", the blank being
    // forced by the last argument of modrmHex.
    if (kind == Kind::ShiftImm) {
        immSize = 1;
        formatText(count, sizeof count, "%02X", unsigned(d.next()));
    } else {
        formatText(count, sizeof count, "%s", kind == Kind::Shift1 ? "1" : "cl");
    }
    d.prefixWords();
    twoOperands(d, m, SHIFT_NAMES[m.reg], dst, count);
    d.modrmHex(m, immSize, kind == Kind::ShiftImm);
}

void decodeGroup3(Decoder& d, uint8_t op)
{
    ModRM m = d.readModRM();
    bool byteOp = op == 0xF6;
    char dst[OPERAND];
    gprOperand(d, m, byteOp ? OperandSize::Byte : OperandSize::Full, byteOp ? "Byte" : d.fullSizeWord(), dst);
    d.prefixWords();
    unsigned immSize = 0;
    // The immediate exists for the two test values alone. F7 D8 has reg 3 and ends after two bytes
    // as "neg eax"; reading an immediate there would swallow the next instruction.
    if (m.reg < 2) {
        immSize = byteOp ? 1 : d.immediateSize();
        uint32_t imm = d.nextValue(immSize);
        d.text.putf(immSize == 1 ? "%s %s,%02X" : immSize == 2 ? "%s %s,%04X" : "%s %s,%08X", "test", dst,
                    unsigned(imm));
    } else {
        d.text.putf("%s %s", GROUP3_NAMES[m.reg], dst);
    }
    d.modrmHex(m, immSize);
}

void decodeGroup45(Decoder& d, uint8_t op)
{
    ModRM m = d.readModRM();
    bool byteOp = op == 0xFE;
    // Far calls and jumps read a selector together with the offset, hence the wider size word for
    // a memory operand.
    bool far = !byteOp && (m.reg == 3 || m.reg == 5);
    const char* name = byteOp ? (m.reg == 0 ? "inc" : m.reg == 1 ? "dec" : "???") : GROUP5_NAMES[m.reg];
    char dst[OPERAND];
    gprOperand(d, m, byteOp ? OperandSize::Byte : OperandSize::Full,
               byteOp ? "Byte" : far ? "Fword" : d.fullSizeWord(), dst);
    d.prefixWords();
    d.text.join({name, " ", dst});
    if (name[0] == '?')
        d.remark.put(m.isRegister() ? "Illegal Instruction" : "Invalid Instruction");
    else if (far && !m.isRegister())
        d.remark.put(m.reg == 3 ? "Far Call" : "Far Jump");
    d.modrmHex(m);
}

void decodeMovImm(Decoder& d, uint8_t op)
{
    ModRM m = d.readModRM();
    bool byteOp = op == 0xC6;
    unsigned immSize = byteOp ? 1 : d.immediateSize();
    // The immediate is read even when reg is not 0 and the instruction is invalid, so the item
    // keeps its full length and the listing continues at the right byte.
    uint32_t imm = d.nextValue(immSize);
    char dst[OPERAND], value[16];
    gprOperand(d, m, byteOp ? OperandSize::Byte : OperandSize::Full, byteOp ? "Byte" : d.fullSizeWord(), dst);
    if (byteOp)
        formatText(value, sizeof value, m.isRegister() ? "%02X" : "%02Xh", unsigned(imm));
    else
        formatText(value, sizeof value, immSize == 2 ? "%04X" : "%08X", unsigned(imm));
    d.prefixWords();
    // An invalid byte form on a register shows no operands; the other invalid forms keep their
    // text and are told apart by the remark.
    if (m.reg != 0 && byteOp && m.isRegister())
        d.text.put("???");
    else
        twoOperands(d, m, "mov", dst, value);
    if (m.reg != 0)
        d.remark.put("Invalid Instruction");
    d.modrmHex(m, immSize);
}

void decodeImul3(Decoder& d, uint8_t op)
{
    ModRM m = d.readModRM();
    unsigned immSize = op == 0x69 ? d.immediateSize() : 1;
    uint32_t imm = d.nextValue(immSize);
    char src[OPERAND];
    gprOperand(d, m, OperandSize::Full, d.fullSizeWord(), src);
    const char* dst = d.reg(OperandSize::Full, m.reg);
    d.prefixWords();
    // The reg field is the destination and the ModRM operand the source. 69 has a full immediate,
    // padded to two digits per byte, while 6B has a signed byte: 6B C0 F8 gives "imul
    // eax,eax,-08".
    if (op == 0x69) {
        d.text.putf(m.isRegister() ? "imul %s, %s, %0*X" : "imul %s, %s,%0*X", dst, src, int(immSize * 2),
                    unsigned(imm));
    } else {
        char value[8];
        signedByte(uint8_t(imm), value, sizeof value);
        d.text.putf(m.isRegister() ? "imul %s,%s,%s" : "imul %s,%s,%sh", dst, src, value);
    }
    d.modrmHex(m, immSize);
}

void decodeMovSeg(Decoder& d, uint8_t op)
{
    ModRM m = d.readModRM();
    // There are six segment registers, so reg values 6 and 7 name none.
    bool unknown = m.reg >= 6;
    char rm[OPERAND];
    // The 16-bit register name is used with or without the 66 prefix, which is why gprOperand is
    // not called here.
    if (m.isRegister())
        formatText(rm, sizeof rm, "%s", REG16[m.rm]);
    else
        d.memoryOperand(m, "Word", rm, sizeof rm);
    const char* seg = unknown ? (m.isRegister() ? "SEG ??" : "SEG?") : SEGMENT_NAMES[m.reg];
    d.prefixWords();
    if (op == 0x8C)
        twoOperands(d, m, "mov", rm, seg);
    else
        twoOperands(d, m, "mov", seg, rm);
    if (unknown)
        d.remark.put(m.isRegister() ? "Unknown Segment Used," : op == 0x8C ? ";Invalid Segment Usage" : "");
    if (op == 0x8E && m.isRegister())
        d.remark.put("Segment Is Being Modified!");
    d.modrmHex(m);
}

void decodeString(Decoder& d, uint8_t op, const char* name)
{
    bool byteOp = !(op & 1);
    const char* sizeWord = byteOp ? "Byte" : d.fullSizeWord();
    const char* di = d.addressSize16 ? "di" : "edi";
    const char* si = d.addressSize16 ? "si" : "esi";
    // A segment prefix changes the source operand alone; the destination at edi stays in ES in
    // every remark below.
    const char* source = d.segmentName(3);
    d.prefixWords();
    if (d.rep == 0xF2)
        d.text.put("repne ");
    else if (d.rep == 0xF3)
        d.text.put((name[0] == 'c' || (name[0] == 's' && name[1] == 'c')) ? "repe " : "rep ");
    d.text.put(name);
    // Clearing bit 0 joins the byte and full-size opcodes of a pair. The name has no size suffix,
    // so the remark is where the size shows. The default covers stos and scas, which use the
    // destination alone.
    switch (op & ~1) {
    case 0xA4: d.remark.putf("%s ptr ES:[%s], %s ptr %s:[%s]", sizeWord, di, sizeWord, source, si); break;
    case 0xA6: d.remark.putf("%s ptr %s:[%s], %s ptr ES:[%s]", sizeWord, source, si, sizeWord, di); break;
    case 0xAC: d.remark.putf("%s ptr %s:[%s]", sizeWord, source, si); break;
    default: d.remark.putf("%s ptr ES:[%s]", sizeWord, di); break;
    }
    d.hexBytes(d.opcodeAt, 1);
}

} // namespace

// Decodes the instruction behind the prefixes. Each case reads all of its operand bytes and writes
// text and hex text, then most break to the shared end, which adds the table remark and calls
// finish. The hex text is taken from opcodeAt rather than pos, so it can be written after the
// operands were read. The two-byte and x87 cases return at once, which leaves finish to the
// functions they call.
void decodeOneByte(Decoder& d)
{
    d.opcodeAt = d.pos;
    uint8_t op = d.next();
    const Entry& e = MAP[op];
    const char* name = d.operandSize16 && e.name16 ? e.name16 : e.name;
    char value[OPERAND];
    switch (e.kind) {
    case Kind::Unused:
    case Kind::Prefix:
        break;  // prefixes are consumed before; no opcode is unused
    case Kind::TwoByte:
        decodeTwoByte(d);
        return;
    case Kind::X87:
        decodeX87(d, op);
        return;
    case Kind::Plain:
    case Kind::PlainSized:
        d.prefixWords();
        d.text.put(name);
        d.hexBytes(d.opcodeAt, 1);
        break;
    case Kind::AluModRM:
        decodeAlu(d, op, ALU_NAMES[(op >> 3) & 7]);
        break;
    case Kind::ModRM2:
        decodeAlu(d, op, name);
        break;
    case Kind::AluAl:
        d.prefixWords();
        // "test" has its name in the table; the ALU opcodes have none and take it from bits 3-5,
        // so 04 05 gives "add al, 05".
        d.text.putf("%s al, %02X", name ? name : ALU_NAMES[(op >> 3) & 7], unsigned(d.next()));
        d.hexBytes(d.opcodeAt, 2);
        break;
    case Kind::AluEax: {
        // The 66 prefix shortens the immediate along with the register: 66 05 34 12 becomes "add
        // ax, 1234" with the hex text "66:05 3412". Reading four bytes there would take in the
        // next instruction.
        unsigned n = d.immediateSize();
        uint32_t imm = d.nextValue(n);
        d.prefixWords();
        d.text.putf("%s %s, %0*X", name ? name : ALU_NAMES[(op >> 3) & 7], d.reg(OperandSize::Full, 0), int(n * 2),
                    unsigned(imm));
        d.hexBytes(d.opcodeAt, 1);
        d.hex.put(" ");
        d.hexBytes(d.opcodeAt + 1, n);
        break;
    }
    case Kind::RegLow:
        d.prefixWords();
        d.text.join({name, " ", d.reg(OperandSize::Full, op & 7)});
        d.hexBytes(d.opcodeAt, 1);
        break;
    case Kind::PushImm: {
        unsigned n = d.immediateSize();
        d.prefixWords();
        // The width follows the immediate size, so leading zeros stay: 68 10 00 00 00 gives "push
        // 00000010".
        d.text.putf("push %0*X", int(n * 2), unsigned(d.nextValue(n)));
        d.hexBytes(d.opcodeAt, 1);
        d.hex.put(" ");
        d.hexBytes(d.opcodeAt + 1, n);
        break;
    }
    case Kind::PushImm8:
        // The processor sign-extends this byte, so it is shown signed: 6A FF gives "push -01".
        signedByte(d.next(), value, sizeof value);
        d.prefixWords();
        d.text.putf("push %s", value);
        d.hexBytes(d.opcodeAt, 2);
        break;
    case Kind::Imul3:
        decodeImul3(d, op);
        break;
    case Kind::Bound:
    case Kind::LoadFar: {
        ModRM m = d.readModRM();
        char src[OPERAND];
        // bound reads a pair of limits, so its memory operand is twice the operand size: 32 bits
        // with 66 and 64 without.
        const char* size = e.kind == Kind::LoadFar ? "Fword" : d.operandSize16 ? "Dword" : "Qword";
        gprOperand(d, m, OperandSize::Full, size, src);
        d.prefixWords();
        twoOperands(d, m, name, d.reg(OperandSize::Full, m.reg), src);
        d.modrmHex(m);
        break;
    }
    case Kind::Arpl: {
        ModRM m = d.readModRM();
        char dst[OPERAND];
        // arpl works on 16-bit selectors whatever the prefixes, so the names come from a fixed
        // table.
        d.rmOperand(m, REG16, "Word", dst, sizeof dst);
        d.prefixWords();
        twoOperands(d, m, name, dst, REG16[m.reg]);
        d.modrmHex(m);
        break;
    }
    case Kind::Jcc8: {
        // Read before the text is built, because relativeTarget counts from the end of the item.
        // 74 05 at 00401000 gives 00401000 + 2 + 5 = 00401007.
        int32_t disp = int8_t(d.next());
        d.prefixWords();
        // The 16-bit name depends on the address size here, not the operand size: 67 makes jecxz
        // test cx and read "jcxz".
        d.text.putf("%s %08X", d.addressSize16 && e.name16 ? e.name16 : e.name, unsigned(relativeTarget(d, disp)));
        d.hexBytes(d.opcodeAt, 2);
        break;
    }
    case Kind::Rel32: {
        unsigned n = d.immediateSize();
        uint32_t raw = d.nextValue(n);
        // A 16-bit displacement has to be sign-extended before the addition. E8 FB FF FF FF at
        // 00401000 has displacement -5 over five bytes, so the target is 00401000 itself.
        int32_t disp = n == 2 ? int16_t(raw) : int32_t(raw);
        // With 66 the processor cuts the new instruction pointer to 16 bits.
        uint32_t target = relativeTarget(d, disp) & (n == 2 ? 0xFFFFu : 0xFFFFFFFFu);
        d.prefixWords();
        d.text.putf("%s %08X", name, unsigned(target));
        d.hexBytes(d.opcodeAt, 1);
        d.hex.put(" ");
        d.hexBytes(d.opcodeAt + 1, n);
        break;
    }
    case Kind::Group1:
        decodeGroup1(d, op);
        break;
    case Kind::MovSeg:
        decodeMovSeg(d, op);
        break;
    case Kind::Lea: {
        ModRM m = d.readModRM();
        char src[OPERAND];
        gprOperand(d, m, OperandSize::Full, d.fullSizeWord(), src);
        d.prefixWords();
        twoOperands(d, m, name, d.reg(OperandSize::Full, m.reg), src);
        // lea needs an address, so a register operand is not a valid encoding; the item is still
        // written in full and marked.
        if (m.isRegister())
            d.remark.put("Illegal Instruction");
        d.modrmHex(m);
        break;
    }
    case Kind::Pop: {
        ModRM m = d.readModRM();
        char dst[OPERAND];
        gprOperand(d, m, OperandSize::Full, d.fullSizeWord(), dst);
        d.prefixWords();
        d.text.putf("pop %s", dst);
        // Zero is the sole defined reg value of this opcode.
        if (m.reg != 0)
            d.remark.put("Invalid Instruction");
        d.modrmHex(m);
        break;
    }
    case Kind::XchgEax:
        d.prefixWords();
        d.text.putf("%s %s, %s", name, d.reg(OperandSize::Full, 0), d.reg(OperandSize::Full, op & 7));
        d.hexBytes(d.opcodeAt, 1);
        break;
    case Kind::FarPtr: {
        unsigned n = d.immediateSize();
        // The offset is stored before the selector but written after it: 9A 78 56 34 12 08 00
        // gives "call 0008:12345678".
        uint32_t offset = d.nextValue(n);
        uint32_t selector = d.nextValue(2);
        d.prefixWords();
        d.text.putf("%s %04X:%0*X", name, unsigned(selector), int(n * 2), unsigned(offset));
        // This case adds its own remark and finishes itself, so it must not reach the shared end,
        // which would finish a second time.
        d.remark.put(e.remark);
        d.hexBytes(d.opcodeAt, 1);
        d.hex.put(" ");
        d.hexBytes(d.opcodeAt + 1, n);
        d.hex.put(" ");
        d.hexBytes(d.opcodeAt + 1 + n, 2);
        return d.finish();
    }
    case Kind::MoveOffset: {
        // The address size, not the operand size, sets how many offset bytes follow. With 66 alone
        // there are still four, although the register becomes ax.
        unsigned n = d.addressSize16 ? 2 : 4;
        char memory[OPERAND];
        bool byteOp = !(op & 1);
        formatText(memory, sizeof memory, "%s ptr %s:[%0*X]", byteOp ? "Byte" : d.fullSizeWord(),
                      d.segmentName(3), int(n * 2), unsigned(d.nextValue(n)));
        const char* reg = d.reg(byteOp ? OperandSize::Byte : OperandSize::Full, 0);
        d.prefixWords();
        // A0 and A1 load the accumulator; A2 and A3 store it.
        if (op < 0xA2)
            d.text.putf("mov %s, %s", reg, memory);
        else
            d.text.putf("mov %s, %s", memory, reg);
        d.hexBytes(d.opcodeAt, 1);
        d.hex.put(" ");
        d.hexBytes(d.opcodeAt + 1, n);
        break;
    }
    case Kind::String:
        decodeString(d, op, name);
        break;
    case Kind::InsOuts: {
        const char* sizeWord = op & 1 ? d.fullSizeWord() : "Byte";
        // 6C and 6D are the input forms and use the destination index; 6E and 6F are the output
        // forms and use the source index.
        const char* reg = op < 0x6E ? (d.addressSize16 ? "di" : "edi") : (d.addressSize16 ? "si" : "esi");
        d.prefixWords();
        d.text.put(name);
        if (op < 0x6E)
            d.remark.putf("%s ptr ES:[%s], DX", sizeWord, reg);
        else
            d.remark.putf("DX, %s ptr ES:[%s]", sizeWord, reg);
        d.hexBytes(d.opcodeAt, 1);
        break;
    }
    case Kind::MovRegImm8:
        d.prefixWords();
        // Bits 0-2 of the opcode pick the register, so no ModRM byte follows: B4 4C gives "mov ah,
        // 4C".
        d.text.putf("mov %s, %02X", REG8[op & 7], unsigned(d.next()));
        d.hexBytes(d.opcodeAt, 2);
        break;
    case Kind::MovRegImm: {
        unsigned n = d.immediateSize();
        d.prefixWords();
        d.text.putf("mov %s, %0*X", d.reg(OperandSize::Full, op & 7), int(n * 2), unsigned(d.nextValue(n)));
        d.hexBytes(d.opcodeAt, 1);
        d.hex.put(" ");
        d.hexBytes(d.opcodeAt + 1, n);
        break;
    }
    case Kind::ShiftImm:
    case Kind::Shift1:
    case Kind::ShiftCl:
        decodeShift(d, op, e.kind);
        break;
    case Kind::RetImm: {
        uint32_t v = d.nextValue(2);
        d.prefixWords();
        // From A000 up the first hex digit is a letter, and the fifth position puts a zero in
        // front: A000 is written "0A000", while 8 is "0008".
        d.text.putf(v >= 0xA000 ? "%s %05X" : "%s %04X", name, unsigned(v));
        if (d.lock)
            d.remark.put("<Illegal Lock Prefix>");
        d.hexBytes(d.opcodeAt, 1);
        d.hex.put(" ");
        d.hexBytes(d.opcodeAt + 1, 2);
        break;
    }
    case Kind::MovImm:
        decodeMovImm(d, op);
        break;
    case Kind::Enter: {
        // A 16-bit frame size comes first, then the nesting level byte: C8 10 00 01 gives "enter
        // 0010, 01" and the hex text "C8 1000 01".
        uint32_t frame = d.nextValue(2);
        uint32_t level = d.next();
        d.prefixWords();
        d.text.putf("enter %04X, %02X", unsigned(frame), unsigned(level));
        d.hexBytes(d.opcodeAt, 1);
        d.hex.put(" ");
        d.hexBytes(d.opcodeAt + 1, 2);
        d.hex.put(" ");
        d.hexBytes(d.opcodeAt + 3, 1);
        break;
    }
    case Kind::IntImm:
        d.prefixWords();
        d.text.putf("int %02X", unsigned(d.next()));
        d.hexBytes(d.opcodeAt, 1);
        d.hex.put(" ");
        d.hexBytes(d.opcodeAt + 1, 1);
        break;
    case Kind::Imm8:
        d.prefixWords();
        d.text.putf("%s %02X", name, unsigned(d.next()));
        d.hexBytes(d.opcodeAt, 2);
        break;
    case Kind::InImm: {
        // The port is always one byte; bit 0 of the opcode sets the size of the accumulator, not
        // of the port.
        unsigned port = d.next();
        d.prefixWords();
        d.text.putf("in %s, %02X", d.reg(op & 1 ? OperandSize::Full : OperandSize::Byte, 0), port);
        d.hexBytes(d.opcodeAt, 2);
        break;
    }
    case Kind::OutImm: {
        unsigned port = d.next();
        d.prefixWords();
        d.text.putf("out %02X, %s", port, d.reg(op & 1 ? OperandSize::Full : OperandSize::Byte, 0));
        d.hexBytes(d.opcodeAt, 2);
        break;
    }
    case Kind::InDx:
        d.prefixWords();
        d.text.putf("in %s, dx", d.reg(op & 1 ? OperandSize::Full : OperandSize::Byte, 0));
        d.hexBytes(d.opcodeAt, 1);
        break;
    case Kind::OutDx:
        d.prefixWords();
        d.text.putf("out dx, %s", d.reg(op & 1 ? OperandSize::Full : OperandSize::Byte, 0));
        d.hexBytes(d.opcodeAt, 1);
        break;
    case Kind::Group3:
        decodeGroup3(d, op);
        break;
    case Kind::Group4:
    case Kind::Group5:
        decodeGroup45(d, op);
        break;
    }
    // Added behind any remark the case wrote itself. FarPtr never gets here, and the test records
    // that its remark is already in place.
    if (e.remark && e.kind != Kind::FarPtr)
        d.remark.put(e.remark);
    // The operand of xlat depends on the segment and address size prefixes, so this remark cannot
    // be a constant in the table.
    if (op == 0xD7)
        d.remark.putf("Byte ptr %s:[%s+al]", d.segmentName(3), d.addressSize16 ? "bx" : "ebx");
    d.finish();
}

} // namespace detail

// Collects the prefixes, then decodes one instruction or ends the item early when a prefix cannot
// stand there. record.address must be set beforehand, since jump targets are computed from it.
// Each exit sets index to the last byte of the item. An early exit follows at least one consumed
// prefix, so the caller always moves forward.
void decodeInstruction(DecodedInstruction& record, const uint8_t* code, size_t size, size_t& index)
{
    using namespace detail;
    Decoder d(record, code, size, index);
    bool seen[6] = {};
    int firstSegment = -1;
    static const char* const REPEATED[] = {"", "Prefix DataSize:", "Prefix AddrSize:", "Prefix LOCK:", "Prefix REP:"};
    for (;;) {
        int segment = -1;
        // Looks at the byte without consuming it, so a repeated prefix stays in place and starts
        // the next item. Past the end the byte reads as zero, which is no prefix, so the loop
        // stops there.
        PrefixKind kind = prefixKind(d.peek(), segment);
        if (kind == PrefixKind::None)
            break;
        // 66 66 90 gives two items: the first 66 alone with a remark, then 66 90 as "nop". A
        // second segment prefix counts as a repeat even if it names another segment, and the
        // remark names the first.
        if (seen[int(kind)]) {
            if (kind == PrefixKind::Segment) {
                char remark[24];
                formatText(remark, sizeof remark, "Prefix %s:", SEGMENT_NAMES[firstSegment]);
                prefixItem(d, remark);
            } else {
                prefixItem(d, REPEATED[int(kind)]);
            }
            index = d.pos - 1;
            return;
        }
        seen[int(kind)] = true;
        uint8_t b = d.next();
        switch (kind) {
        case PrefixKind::DataSize: d.operandSize16 = true; break;
        case PrefixKind::AddrSize: d.addressSize16 = true; break;
        case PrefixKind::Lock: d.lock = true; break;
        case PrefixKind::Rep: d.rep = b; break;
        case PrefixKind::Segment: d.segment = firstSegment = segment; break;
        case PrefixKind::None: break;
        }
        // Written as each prefix is accepted, so the hex text already starts with, say, "66:F3:"
        // when the opcode's own bytes are appended.
        d.hex.putByte(b);
        d.hex.put(":");
        ++d.prefixCount;
    }
    uint8_t op = d.peek();
    // F2 and F3 are kept for string instructions and the listed scalar forms behind 0F. F3 A5
    // decodes as one "rep movs", but F3 90 gives a prefix item and then a separate "nop". For 0F
    // the next byte decides, read without moving pos.
    if (d.rep && !isStringOpcode(op) && !(op == 0x0F && isScalarForm(d.byteAt(d.pos + 1)))) {
        prefixItem(d, "Prefix REP:");
        index = d.pos - 1;
        return;
    }
    decodeOneByte(d);
    index = d.pos - 1;
}

} // namespace zel::fallrec
