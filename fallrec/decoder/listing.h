// Listing lines of a code window, formatted from decoded records.
#pragma once
#include <cstddef>
#include <cstdint>

#include "decoded_instruction.h"

namespace zel::fallrec {

// "%s%08x %-16s %s": the marker ("FAULT-> " or eight blanks), the address,
// the hex text and the instruction. Always NUL-terminated within outSize;
// the result is the text's length.
size_t formatListingLine(const DecodedInstruction& record, bool fault, char* out, size_t outSize);

// Decodes from code[0] until the index reaches windowSize (the bytes that
// were read); code holds size bytes (the window and zero bytes behind it).
// Calls sink(record, fault) per item, fault set for the item at faultAddress.
template <typename Sink>
void listCodeWindow(const uint8_t* code, size_t size, size_t windowSize, uint32_t address, bool markFault,
                    uint32_t faultAddress, Sink&& sink);

} // namespace zel::fallrec

#include "decoder.h"

template <typename Sink>
void zel::fallrec::listCodeWindow(const uint8_t* code, size_t size, size_t windowSize, uint32_t address,
                                  bool markFault, uint32_t faultAddress, Sink&& sink)
{
    DecodedInstruction record;
    for (size_t index = 0; index < windowSize; ++index) {
        prepareInstruction(record, address);
        decodeInstruction(record, code, size, index);
        sink(record, markFault && record.address == faultAddress);
        address += uint32_t(itemSize(record));
    }
}
