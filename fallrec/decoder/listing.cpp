#include "listing.h"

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
    return detail::formatText(out, outSize, "%s%08x %-16s %s", fault ? "FAULT-> " : "        ",
                              unsigned(record.address), record.hexText, record.text);
}

} // namespace zel::fallrec
