// Fuzz target: table-file bytes through the decoder and the compiler, then
// a short translation with the table when it loads.
#include "library.h"
#include "native_host.h"
#include "rule_table.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::u16string text;
    if (!pinx::DecodeTableText(data, size, text))
        return 0;
    static pinx::test::NativeHost host;
    pinx::Library lib(host);
    lib.init();
    if (lib.loadTableText(text, u"fuzz.tbl", nullptr) != pinx::Result::Done)
        return 0;
    static const std::u16string sample = u"Ab 12 $P x $# y $| THE CAT a1 $TT X z\n\nq";
    for (uint32_t options : {0u, 0x08u, 0x02u, 0x0Cu}) {
        pinx::TranslateRequest rq;
        rq.options = options;
        rq.inputW = sample.c_str();
        rq.wantPositionMap = true;
        lib.translate(rq);
    }
    return 0;
}
