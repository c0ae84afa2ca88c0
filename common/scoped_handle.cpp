/*
 * Sends failed handle releases to the debug output, prefixed with the debug tag; the caller
 * carries on.
 */
#include "zel/common/scoped_handle.h"

#include "zel/common/debug_output.h"

namespace zel {

void reportReleaseFailure(const char* call, unsigned long error)
{
    dprintf(L"%ls: %hs failed (%lu)\n", debugTag(), call, error);
}

} // namespace zel
