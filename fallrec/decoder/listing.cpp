#include "listing.h"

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
    int n = std::snprintf(out, outSize, "%s%08x %-16s %s", fault ? "FAULT-> " : "        ", unsigned(record.address),
                          record.hexText, record.text);
    if (n < 0) {
        out[0] = '\0';
        return 0;
    }
    return size_t(n) < outSize ? size_t(n) : outSize - 1;
}

} // namespace zel::fallrec
