// Fuzz target: arbitrary text through the engine with the shipped English
// tables. The first byte picks the options, the rest is UTF-16LE input.
#include "library.h"
#include "native_host.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static pinx::test::NativeHost host;
    static pinx::Library lib(host);
    static int32_t forward = 0, back = 0;
    if (!forward) {
        lib.init();
        lib.loadTable(pinx::test::Widen(PINX_TABLE_DIR "/english-g1-back.tbl"), &back);
        lib.loadTable(pinx::test::Widen(PINX_TABLE_DIR "/english-g1.tbl"), &forward);
    }
    if (size < 1)
        return 0;
    // Progress and back-translation bits come from the byte; the table follows.
    uint32_t options = data[0] & 0x7E;
    lib.selectTable(options & 0x02 ? back : forward);
    std::u16string text;
    for (size_t k = 1; k + 1 < size; k += 2)
        text.push_back(char16_t(data[k] | (data[k + 1] << 8)));
    for (char16_t& c : text)
        if (c == 0)
            c = u' ';
    pinx::TranslateRequest rq;
    rq.options = options;
    rq.inputW = text.c_str();
    rq.wantPositionMap = true;
    lib.translate(rq);
    return 0;
}
