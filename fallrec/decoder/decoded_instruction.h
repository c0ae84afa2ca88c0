// One item of a fault listing: an instruction, or prefix bytes that cannot
// stand where they are. Plain record, filled by decodeInstruction.
#pragma once
#include <cstddef>
#include <cstdint>

namespace zel::fallrec {

// The longest hex text: five prefixes ("66:67:F0:F3:2E:", 15 characters) in
// front of a 12-byte instruction written with up to four blanks, plus NUL.
constexpr size_t HEX_TEXT_SIZE = 48;
constexpr size_t TEXT_SIZE = 256;

struct DecodedInstruction {
    char text[TEXT_SIZE];      // prefix words, mnemonic, operands
    char remark[TEXT_SIZE];    // operand description or warning; not listed
    char hexText[HEX_TEXT_SIZE];
    uint32_t address;          // first byte of the item
    uint8_t length;            // bytes of the instruction proper
    uint8_t prefixCount;       // prefix bytes in front of it
};

// Empty texts, the given address, length 1 and no prefixes: the state the
// decoder expects before each call.
void prepareInstruction(DecodedInstruction& record, uint32_t address);

// Bytes the item covers: length plus prefix count, never 0.
inline size_t itemSize(const DecodedInstruction& record) { return size_t(record.length) + record.prefixCount; }

} // namespace zel::fallrec
