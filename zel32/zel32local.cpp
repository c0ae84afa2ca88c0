// Local capture mode: a speech driver loaded into the client process.
#include "library.h"
#include "zel/codes.h"
#include "zel/zel32.h"

ZEL_API int32_t __stdcall ZelOpenSynthCapture(int32_t, int32_t*, int32_t, int32_t)
{
    return zel::client::unservedResult(zel::RESULT_BAD_UNIT);
}
