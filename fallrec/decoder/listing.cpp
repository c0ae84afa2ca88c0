/*
 * Resets a record before decoding and turns a decoded one into a listing line, padding short hex
 * texts so that the instruction column lines up.
 */
#include "listing.h"

#include <cstring>

#include "text_format.h"

#include <cstdio>
#include <cstring>

namespace zel::fallrec {

void prepareInstruction(DecodedInstruction& record, uint32_t address)
{
    record.text[0] = record.remark[0] = record.hexText[0] = '\0';
    record.address = address;
    record.length = 1;
    record.prefixCount = 0;
}

size_t formatListingLine(const DecodedInstruction& record, bool fault, char* out, size_t outSize)
{
    if (outSize == 0)
        return 0;
    // "%s%08x %-16s %s", written directly: listings are made in bulk.
    char address[9];
    detail::hexDigits(address, record.address, 8, false);
    char padding[17] = "                ";
    size_t hexLength = std::strlen(record.hexText);
    // Cuts the blanks to fill 16 columns: 6 hex characters leave 10 blanks, and 16 or more leave
    // none.
    padding[hexLength < 16 ? 16 - hexLength : 0] = '\0';
    return detail::joinText(out, outSize,
                            {fault ? "FAULT-> " : "        ", address, " ", record.hexText, padding, " ", record.text});
}

} // namespace zel::fallrec
