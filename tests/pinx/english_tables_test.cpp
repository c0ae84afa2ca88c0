// The shipped English tables cover the characters of ordinary English text:
// every character of Latin-1 and of general punctuation, alone and inside a
// word, comes out as braille cells and spaces only, and the back table reads
// every cell sequence the forward table writes.
#include "test_support.h"

#include "cell_map.h"

namespace pinx::test {
namespace {

class EnglishTables : public LibraryTest {
protected:
    // Wide output of one translation, its terminator dropped.
    std::u16string run(const std::u16string& text, uint32_t options)
    {
        TranslateRequest rq;
        rq.options = options;
        rq.inputW = text.c_str();
        EXPECT_EQ(lib.translate(rq), Result::Done);
        std::u16string out = lib.wideResult();
        if (!out.empty() && out.back() == 0)
            out.pop_back();
        return out;
    }
};

std::vector<char16_t> covered()
{
    std::vector<char16_t> chars;
    for (char16_t c = 0x21; c < 0x7F; ++c)
        chars.push_back(c);
    for (char16_t c = 0xA0; c <= 0xFF; ++c)
        chars.push_back(c);
    for (char16_t c = 0x2000; c <= 0x206F; ++c)
        chars.push_back(c);
    return chars;
}

bool onlyCells(const std::u16string& s)
{
    for (char16_t c : s)
        if (c != u' ' && (c < kCellBase || c > kCellBase + 63))
            return false;
    return true;
}

TEST_F(EnglishTables, EveryCharacterBecomesBraille)
{
    ASSERT_EQ(loadShipped("english-g1.tbl"), Result::Done);
    std::vector<std::pair<char16_t, std::u16string>> written;
    for (char16_t c : covered()) {
        for (std::u16string text : {std::u16string(1, c), u"Ab" + std::u16string(1, c) + u"cd"}) {
            std::u16string out = run(text, OPT_CAPITAL_INDICATORS);
            EXPECT_TRUE(onlyCells(out)) << "U+" << std::hex << unsigned(c) << " gives " << Utf8(CellsAsAscii(out));
            // Nothing is left to the unmatched rule.
            EXPECT_EQ(run(text, OPT_CAPITAL_INDICATORS | OPT_DROP_UNMATCHED), out) << "U+" << std::hex << unsigned(c);
            written.emplace_back(c, out);
        }
    }

    ASSERT_EQ(loadShipped("english-g1-back.tbl"), Result::Done);
    for (const auto& [c, cells] : written) {
        std::u16string back = run(cells, OPT_BACK_TRANSLATION);
        EXPECT_EQ(run(cells, OPT_BACK_TRANSLATION | OPT_DROP_UNMATCHED), back)
            << "U+" << std::hex << unsigned(c) << ": " << Utf8(CellsAsAscii(cells)) << " is not read back whole";
    }
}

} // namespace
} // namespace pinx::test
