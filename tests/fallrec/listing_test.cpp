// Listing lines of a code window: the line format, the fault marker and the
// walk from an aligned start that need not fall on instruction boundaries.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "decoder/listing.h"

using namespace zel::fallrec;

namespace {

struct Line {
    uint32_t address;
    bool fault;
    std::string text;
};

std::vector<Line> list(std::vector<uint8_t> window, uint32_t address, bool markFault, uint32_t eip)
{
    size_t windowSize = window.size();
    window.resize(windowSize + 16, 0);
    std::vector<Line> lines;
    listCodeWindow(window.data(), window.size(), windowSize, address, markFault, eip,
                   [&](const DecodedInstruction& r, bool fault) {
                       char text[128];
                       formatListingLine(r, fault, text, sizeof text);
                       lines.push_back({r.address, fault, text});
                   });
    return lines;
}

} // namespace

TEST(Listing, LineFormatAndMarker)
{
    auto lines = list({0x55, 0x8B, 0xEC, 0x8B, 0x45, 0xF8, 0xC3}, 0x00401000, true, 0x00401003);
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0].text, "        00401000 55               push ebp");
    EXPECT_EQ(lines[2].text, "FAULT-> 00401003 8B45F8           mov eax,Dword ptr SS:[ebp-08h]");
    EXPECT_EQ(lines[3].text, "        00401006 C3               ret");
    for (size_t i = 0; i < lines.size(); ++i)
        EXPECT_EQ(lines[i].fault, i == 2);
}

TEST(Listing, MarkerOnlyWhereALineFallsOnTheAddress)
{
    // B8 covers 00401000-00401004: an address inside it is never marked.
    auto lines = list({0xB8, 0x90, 0x90, 0x90, 0x90, 0x90}, 0x00401000, true, 0x00401002);
    for (const auto& l : lines)
        EXPECT_FALSE(l.fault) << l.text;
    // Not the exception thread: no marker even on the address.
    lines = list({0x90, 0x90}, 0x00401000, false, 0x00401001);
    for (const auto& l : lines)
        EXPECT_FALSE(l.fault);
}

TEST(Listing, WindowEndsWhenTheIndexReachesItsSize)
{
    // The last instruction runs past the window into the zero padding.
    std::vector<uint8_t> window(64, 0x90);
    window[62] = 0xE8;
    window[63] = 0x01;
    auto lines = list(window, 0x00402000, false, 0);
    ASSERT_EQ(lines.size(), 63u);
    EXPECT_EQ(lines.back().text, "        0040203e E8 01000000      call 00402044");
}

TEST(Listing, LongLineIsCutToTheCallersBuffer)
{
    DecodedInstruction r;
    prepareInstruction(r, 0x1000);
    std::string text(200, 'x');
    text.copy(r.text, text.size());
    r.text[text.size()] = '\0';
    char out[40];
    EXPECT_EQ(formatListingLine(r, false, out, sizeof out), sizeof out - 1);
    EXPECT_EQ(std::string(out).size(), sizeof out - 1);
}
