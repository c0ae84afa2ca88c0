// The fault-listing decoder: one 32-bit x86 instruction at a time, into the
// texts of a DecodedInstruction. It never fails: any bytes give an item of at
// least one byte.
#pragma once
#include <cstddef>
#include <cstdint>

#include "decoded_instruction.h"

namespace zel::fallrec {

// Decodes the item that starts at code[index]. Only code[0 .. size) is read;
// bytes at or past size read as zero. On return index is the item's last byte,
// so the caller's own increment moves it to the next item.
void decodeInstruction(DecodedInstruction& record, const uint8_t* code, size_t size, size_t& index);

} // namespace zel::fallrec
