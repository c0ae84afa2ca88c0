// What the decoder's maps share while one item is decoded: the bounded byte
// reader, the bounded text fields, the prefixes seen, and ModRM operands.
#pragma once
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <initializer_list>

#include "decoded_instruction.h"

namespace zel::fallrec::detail {

// Appends to a fixed buffer, always NUL-terminated; what does not fit is cut.
class Field {
public:
    Field(char* buffer, size_t capacity) : buf_(buffer), cap_(capacity) { buf_[0] = '\0'; }
    void put(const char* s);
    void putf(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void putByte(uint8_t b);
    void join(std::initializer_list<const char*> parts)
    {
        for (const char* part : parts)
            put(part);
    }
    void clear() { len_ = 0; buf_[0] = '\0'; }

private:
    char* buf_;
    size_t cap_;
    size_t len_ = 0;
};

enum class OperandSize : uint8_t { Byte, Full };  // Full: 32 bits, or 16 with 66

// One decoded ModRM operand (with SIB and displacement).
struct ModRM {
    uint8_t mod = 0, reg = 0, rm = 0;
    bool hasSib = false;
    uint8_t dispSize = 0;     // 0, 1, 2 or 4 bytes
    size_t at = 0;            // position of the ModRM byte
    size_t end = 0;           // position after the displacement
    bool stackSegment = false;
    char address[64] = {};    // text inside the brackets

    bool isRegister() const { return mod == 3; }
};

struct Decoder {
    const uint8_t* code;
    size_t size;
    size_t start;       // first byte of the item
    size_t pos;         // next byte to read
    DecodedInstruction& record;
    Field text, remark, hex;

    bool operandSize16 = false, addressSize16 = false, lock = false;
    uint8_t rep = 0;    // 0, 0xF2 or 0xF3
    int segment = -1;   // segment prefix, 0 to 5
    unsigned prefixCount = 0;
    size_t opcodeAt = 0;
    bool twoByteMap = false;  // 8-bit displacements without "h"

    Decoder(DecodedInstruction& r, const uint8_t* c, size_t n, size_t at)
        : code(c), size(n), start(at), pos(at), record(r), text(r.text, TEXT_SIZE), remark(r.remark, TEXT_SIZE),
          hex(r.hexText, HEX_TEXT_SIZE)
    {
    }

    uint8_t byteAt(size_t at) const { return at < size ? code[at] : 0; }
    uint8_t peek() const { return byteAt(pos); }
    uint8_t next() { return byteAt(pos++); }
    uint32_t valueAt(size_t at, unsigned bytes) const;
    uint32_t nextValue(unsigned bytes)
    {
        uint32_t v = valueAt(pos, bytes);
        pos += bytes;
        return v;
    }
    // Bytes [from, from + count) in hex, joined.
    void hexBytes(size_t from, size_t count);

    unsigned immediateSize() const { return operandSize16 ? 2 : 4; }
    const char* fullSizeWord() const { return operandSize16 ? "Word" : "Dword"; }
    const char* reg(OperandSize size, unsigned index) const;
    const char* segmentName(int defaultSegment) const;

    // Reads ModRM, SIB and displacement at pos.
    ModRM readModRM();
    // "size ptr SEG:[address]"
    void memoryOperand(const ModRM& m, const char* sizeWord, char* out, size_t outSize) const;
    // The operand as a register (from the given name table) or memory text.
    void rmOperand(const ModRM& m, const char* const* registers, const char* sizeWord, char* out, size_t outSize) const;
    // hexText of opcode bytes, ModRM block and an immediate of immSize bytes
    // at m.end; imm8Spaced forces the blank before an 8-bit immediate.
    void modrmHex(const ModRM& m, unsigned immSize = 0, bool imm8Spaced = false);

    void prefixWords();  // "lock ", "rep " ... at the front of the text
    void finish();       // length and prefix count from pos
};

extern const char* const REG8[8];
extern const char* const REG16[8];
extern const char* const REG32[8];
extern const char* const MMX_REGS[8];
extern const char* const XMM_REGS[8];
extern const char* const ST_REGS[8];
extern const char* const SEGMENT_NAMES[8];

// Signed 8-bit value: "-08" or "12".
void signedByte(uint8_t b, char* out, size_t outSize);
// Relative target of a jump whose displacement ends the item.
uint32_t relativeTarget(const Decoder& d, int32_t displacement);

void decodeTwoByte(Decoder& d);
void decodeX87(Decoder& d, uint8_t opcode);

} // namespace zel::fallrec::detail
