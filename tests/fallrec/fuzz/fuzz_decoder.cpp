// libFuzzer target: any bytes, decoded item after item to the end, must give
// sound items (see decoder_properties.h) and never read past the input.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "decoder_properties.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // An exact-size heap copy, so the sanitizer sees a read past the end.
    std::vector<uint8_t> code(data, data + size);
    code.shrink_to_fit();
    for (size_t at = 0; at < size;) {
        std::string problem = zel::fallrec::testing::checkItem(code.data() + at, size - at);
        if (!problem.empty()) {
            std::fprintf(stderr, "at %zu: %s\n", at, problem.c_str());
            std::abort();
        }
        zel::fallrec::DecodedInstruction r;
        zel::fallrec::prepareInstruction(r, 0);
        size_t index = at;
        zel::fallrec::decodeInstruction(r, code.data(), size, index);
        at = index + 1;
    }
    return 0;
}
