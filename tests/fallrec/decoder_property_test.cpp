// Every two-byte start, each with random tails, gives a sound item.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "decoder_properties.h"

TEST(DecoderProperties, EveryTwoByteStartWithRandomTails)
{
    std::mt19937 random(12);
    uint8_t code[16];
    for (unsigned start = 0; start < 0x10000; ++start) {
        for (int tail = 0; tail < 4; ++tail) {
            code[0] = uint8_t(start >> 8);
            code[1] = uint8_t(start);
            for (size_t i = 2; i < sizeof code; ++i)
                code[i] = uint8_t(random());
            std::string problem = zel::fallrec::testing::checkItem(code, sizeof code);
            ASSERT_EQ(problem, "") << "start " << std::hex << start;
        }
    }
}

// A buffer that ends inside an instruction reads as zeros past its end; the
// item is still sound and nothing past the end is touched (heap copies of
// exactly the given size, so the sanitizer run sees any stray read).
TEST(DecoderProperties, ShortBuffersAreNeverReadPastTheirEnd)
{
    const std::vector<std::vector<uint8_t>> samples = {
        {0x8B, 0x84, 0x88, 0x78, 0x56, 0x34, 0x12},
        {0x66, 0x67, 0xF0, 0xF3, 0x2E, 0x0F, 0xC2, 0x84, 0x88, 0x78, 0x56, 0x34, 0x12, 0x01},
        {0xC7, 0x84, 0x88, 0x78, 0x56, 0x34, 0x12, 0xEF, 0xBE, 0xAD, 0xDE},
        {0x9A, 0x78, 0x56, 0x34, 0x12, 0x9A, 0xBC},
        {0x0F, 0x84, 0x78, 0x56, 0x34, 0x12},
        {0x66, 0x66, 0x90},
    };
    for (const auto& sample : samples)
        for (size_t size = 1; size <= sample.size(); ++size) {
            std::vector<uint8_t> exact(sample.begin(), sample.begin() + size);
            exact.shrink_to_fit();
            EXPECT_EQ(zel::fallrec::testing::checkItem(exact.data(), exact.size()), "") << size;
        }
}
