#include "caller_memory.h"

#include <iterator>

namespace zel::client {
namespace {

constexpr uintptr_t PAGE = 4096;
constexpr size_t PIECE_BYTES = 256;

} // namespace

bool measureText(const wchar_t* text, size_t limit, size_t& units)
{
    units = 0;
    wchar_t piece[PIECE_BYTES / sizeof(wchar_t)];
    auto at = reinterpret_cast<uintptr_t>(text);
    while (units < limit) {
        // A piece ends at the page end, so a readable page is all that is read
        // (a unit that straddles two pages needs both anyway).
        uintptr_t toPageEnd = PAGE - (at % PAGE);
        size_t n = std::min<size_t>({std::max<size_t>(toPageEnd / sizeof(wchar_t), 1), std::size(piece), limit - units});
        if (!guardedCopy(piece, reinterpret_cast<const void*>(at), n * sizeof(wchar_t)))
            return false;
        for (size_t i = 0; i < n; ++i)
            if (piece[i] == 0) {
                units += i;
                return true;
            }
        units += n;
        at += n * sizeof(wchar_t);
    }
    return true;
}

} // namespace zel::client
