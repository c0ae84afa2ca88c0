/*
 * Does the work that the opcode maps share: reads instruction bytes, turns a ModRM block into
 * operand text, groups the hex text and records the item's lengths. Reading moves pos forward,
 * while the hex text is written afterwards from saved positions and leaves pos alone. The prefix
 * flags must be set before readModRM, because the address size selects its 16-bit or 32-bit forms.
 * finish derives the lengths from pos, so it comes after the last byte of the item has been read.
 */
#include "decoder_state.h"
#include "text_format.h"

#include <cstdio>
#include <algorithm>
#include <cstring>

namespace zel::fallrec::detail {

const char* const REG8[8] = {"al", "cl", "dl", "bl", "ah", "ch", "dh", "bh"};
const char* const REG16[8] = {"ax", "cx", "dx", "bx", "sp", "bp", "si", "di"};
const char* const REG32[8] = {"eax", "ecx", "edx", "ebx", "esp", "ebp", "esi", "edi"};
const char* const MMX_REGS[8] = {"mm0", "mm1", "mm2", "mm3", "mm4", "mm5", "mm6", "mm7"};
const char* const XMM_REGS[8] = {"xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5", "xmm6", "xmm7"};
const char* const ST_REGS[8] = {"st(0)", "st(1)", "st(2)", "st(3)", "st(4)", "st(5)", "st(6)", "st(7)"};
const char* const SEGMENT_NAMES[8] = {"ES", "CS", "SS", "DS", "FS", "GS", "SEG?", "SEG?"};

namespace {
const char* const BASE16[8] = {"BX+SI", "BX+DI", "BP+SI", "BP+DI", "SI", "DI", "BP", "BX"};
const char* const SCALE_TEXT[4] = {"+", "*2+", "*4+", "*8+"};
constexpr int DS = 3, SS = 2;
} // namespace

void Field::put(const char* s)
{
    char* p = buf_ + len_;
    // One byte is held back for the terminator, so a text that is too long is cut at cap_ - 1
    // characters.
    char* const end = buf_ + cap_ - 1;
    while (*s && p < end)
        *p++ = *s++;
    *p = '\0';
    len_ = size_t(p - buf_);
}

void Field::putf(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    // The result is added to len_, so it has to be the number of characters stored, not the number
    // wanted; otherwise len_ would run past cap_.
    len_ += formatTextV(buf_ + len_, cap_ - len_, format, args);
    va_end(args);
}

void Field::putByte(uint8_t b)
{
    static const char digits[] = "0123456789ABCDEF";
    char two[3] = {digits[b >> 4], digits[b & 15], '\0'};
    put(two);
}

uint32_t Decoder::valueAt(size_t at, unsigned bytes) const
{
    // Little-endian: the bytes 34 12 give 1234 hex. At most four bytes fit the result.
    uint32_t v = 0;
    for (unsigned i = 0; i < bytes; ++i)
        v |= uint32_t(byteAt(at + i)) << (8 * i);
    return v;
}

void Decoder::hexBytes(size_t from, size_t count)
{
    for (size_t i = 0; i < count; ++i)
        hex.putByte(byteAt(from + i));
}

const char* Decoder::reg(OperandSize s, unsigned index) const
{
    // Byte registers come first because the 66 prefix does not affect them.
    if (s == OperandSize::Byte)
        return REG8[index & 7];
    return operandSize16 ? REG16[index & 7] : REG32[index & 7];
}

const char* Decoder::segmentName(int defaultSegment) const
{
    return SEGMENT_NAMES[segment >= 0 ? segment : defaultSegment];
}

void signedByte(uint8_t b, char* out, size_t outSize)
{
    // A minus, two digits and the terminator need four bytes; a smaller buffer is left untouched.
    // F8 becomes 100 - F8 = 8, written "-08".
    if (outSize < 4)
        return;
    if (b >= 0x80) {
        out[0] = '-';
        hexDigits(out + 1, 0x100u - b, 2);
    } else {
        hexDigits(out, b, 2);
    }
}

uint32_t relativeTarget(const Decoder& d, int32_t displacement)
{
    // Relative to the end of the item, so the displacement must already have been read. EB FE at
    // 1000 hex: two bytes read, displacement -2, target 1000. The unsigned sum wraps at 32 bits.
    return d.record.address + uint32_t(d.pos - d.start) + uint32_t(displacement);
}

ModRM Decoder::readModRM()
{
    ModRM m;
    m.at = pos;
    uint8_t b = next();
    m.mod = b >> 6;
    m.reg = (b >> 3) & 7;
    m.rm = b & 7;
    // Mode 3 names a register: no SIB or displacement follows and address stays empty.
    if (m.mod == 3) {
        m.end = pos;
        return m;
    }
    char disp8[8] = "";
    const char* h = twoByteMap ? "" : "h";
    if (addressSize16) {
        // This slot would be plain BP; the encoding uses it for a bare 16-bit address, which keeps
        // the DS default.
        if (m.mod == 0 && m.rm == 6) {
            m.dispSize = 2;
            formatText(m.address, sizeof m.address, "%04X", unsigned(nextValue(2)));
        } else {
            // Bases that contain BP address the stack segment by default.
            m.stackSegment = m.rm == 2 || m.rm == 3 || m.rm == 6;
            if (m.mod == 1) {
                m.dispSize = 1;
                signedByte(next(), disp8, sizeof disp8);
                formatText(m.address, sizeof m.address, "%s%s%s", BASE16[m.rm], disp8[0] == '-' ? "" : "+", disp8);
            } else if (m.mod == 2) {
                m.dispSize = 2;
                formatText(m.address, sizeof m.address, "%s+%04X", BASE16[m.rm], unsigned(nextValue(2)));
            } else {
                formatText(m.address, sizeof m.address, "%s", BASE16[m.rm]);
            }
        }
    } else if (m.rm == 4) {
        m.hasSib = true;
        uint8_t sib = next();
        unsigned scale = sib >> 6, index = (sib >> 3) & 7, base = sib & 7;
        char baseText[16];
        // Base 5 with mode 0 means no base register but a 32-bit displacement in its place.
        if (base == 5 && m.mod == 0) {
            m.dispSize = 4;
            hexDigits(baseText, nextValue(4), 8);
        } else {
            joinText(baseText, sizeof baseText, {REG32[base]});
            m.stackSegment = base == 4 || base == 5;
        }
        int n;
        // Index 4 means no index, so the scale is dropped too. SIB 88 has scale 2, index 1 and
        // base 0 and gives "ecx*4+eax".
        if (index != 4)
            n = joinText(m.address, sizeof m.address, {REG32[index], SCALE_TEXT[scale], baseText});
        else
            n = joinText(m.address, sizeof m.address, {baseText});
        if (m.mod == 1) {
            m.dispSize = 1;
            signedByte(next(), disp8, sizeof disp8);
            joinText(m.address + n, sizeof m.address - n, {disp8[0] == '-' ? "" : "+", disp8, h});
        } else if (m.mod == 2) {
            m.dispSize = 4;
            formatText(m.address + n, sizeof m.address - n, "+%08Xh", unsigned(nextValue(4)));
        }
    } else if (m.mod == 0 && m.rm == 5) {
        m.dispSize = 4;
        hexDigits(m.address, nextValue(4), 8);
    } else {
        m.stackSegment = m.rm == 5;
        if (m.mod == 1) {
            m.dispSize = 1;
            signedByte(next(), disp8, sizeof disp8);
            joinText(m.address, sizeof m.address, {REG32[m.rm], disp8[0] == '-' ? "" : "+", disp8, h});
        } else if (m.mod == 2) {
            m.dispSize = 4;
            formatText(m.address, sizeof m.address, "%s+%08X", REG32[m.rm], unsigned(nextValue(4)));
        } else {
            joinText(m.address, sizeof m.address, {REG32[m.rm]});
        }
    }
    m.end = pos;
    return m;
}

void Decoder::memoryOperand(const ModRM& m, const char* sizeWord, char* out, size_t outSize) const
{
    // The stack or data segment is just the default; a segment prefix replaces it.
    joinText(out, outSize, {sizeWord, " ptr ", segmentName(m.stackSegment ? SS : DS), ":[", m.address, "]"});
}

void Decoder::rmOperand(const ModRM& m, const char* const* registers, const char* sizeWord, char* out,
                        size_t outSize) const
{
    if (m.isRegister())
        joinText(out, outSize, {registers[m.rm]});
    else
        memoryOperand(m, sizeWord, out, outSize);
}

void Decoder::modrmHex(const ModRM& m, unsigned immSize, bool imm8Spaced)
{
    hexBytes(opcodeAt, m.at - opcodeAt);
    size_t afterSib = m.at + 1 + (m.hasSib ? 1 : 0);
    // A 32-bit displacement behind a SIB byte gets its own group: 8B 04 8D 10 20 30 40 becomes "8B
    // 048D 10203040".
    if (m.hasSib && m.dispSize == 4) {
        hex.put(" ");
        hexBytes(m.at, 2);
        hex.put(" ");
        hexBytes(afterSib, 4);
    } else if (!m.hasSib && m.mod == 2 && m.dispSize == 4) {
        hexBytes(m.at, 1);
        hex.put(" ");
        hexBytes(m.at + 1, 4);
    } else {
        hexBytes(m.at, m.end - m.at);
    }
    if (immSize == 0)
        return;
    // A lone immediate byte normally joins the block, as in "83C008"; mode 0 without SIB sets it
    // apart, as in "8038 00".
    if (immSize > 1 || imm8Spaced || (m.mod == 0 && !m.hasSib))
        hex.put(" ");
    hexBytes(m.end, immSize);
}

void Decoder::prefixWords()
{
    if (lock)
        text.put("lock ");
}

void Decoder::finish()
{
    // total includes the prefixes, so an item made of prefixes alone gets length 0 and is sized by
    // its prefix count.
    size_t total = pos - start;
    record.prefixCount = uint8_t(prefixCount);
    record.length = uint8_t(total - prefixCount);
}

} // namespace zel::fallrec::detail
