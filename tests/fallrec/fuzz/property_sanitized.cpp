// The property run of decoder_property_test.cpp, built with the address and
// undefined-behaviour sanitizers: every two-byte start with random tails, in
// buffers of exactly the size given.
#include <cstdio>
#include <random>
#include <vector>

#include "decoder_properties.h"

int main()
{
    std::mt19937 random(34);
    for (unsigned start = 0; start < 0x10000; ++start)
        for (size_t size = 2; size <= 16; size += 7) {
            std::vector<uint8_t> code(size);
            code[0] = uint8_t(start >> 8);
            code[1] = uint8_t(start);
            for (size_t i = 2; i < size; ++i)
                code[i] = uint8_t(random());
            std::string problem = zel::fallrec::testing::checkItem(code.data(), code.size());
            if (!problem.empty()) {
                std::fprintf(stderr, "start %04x size %zu: %s\n", start, size, problem.c_str());
                return 1;
            }
        }
    return 0;
}
