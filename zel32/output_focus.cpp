// Output-focus arbitration between clients: ZelRespond and ZelPassKeyOn.
#include "library.h"
#include "zel/zel32.h"

ZEL_API void __stdcall ZelRespond() {}

ZEL_API int32_t __stdcall ZelPassKeyOn(uint32_t, int32_t)
{
    return 0;
}
