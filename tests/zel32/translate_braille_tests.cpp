// ZelTranslateBraille against an independent table: liblouis's North
// American computer braille display table, read here and mapped to the
// BrailleCell bit order (bit 0..7 = dots 1, 4, 2, 5, 3, 6, 7, 8).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <vector>

#include "zel/codes.h"
#include "zel/zel32.h"

namespace zel {
namespace {

// The first test needs this file to exist on drive Z: and stops at its first assertion when it
// cannot be opened.
constexpr const wchar_t* NABCC = L"Z:\\usr\\share\\liblouis\\tables\\text_nabcc.dis";

// Reads dot digits until the first character outside 1 to 8, so a dots field of "0" gives the
// empty cell. For example "12" sets bits 0 and 2 and gives 0x05.
uint8_t cellOfDots(const char* dots)
{
    // Indexed by the dot number itself; entry 0 is filler, since the loop admits only '1' to '8'.
    static const int bitOfDot[9] = {-1, 0, 2, 4, 1, 3, 5, 6, 7};
    uint8_t cell = 0;
    for (const char* d = dots; *d >= '1' && *d <= '8'; ++d)
        cell |= uint8_t(1u << bitOfDot[*d - '0']);
    return cell;
}

// "display \xHHHH dots" lines: character -> cell.
std::map<uint16_t, uint8_t> readTable()
{
    // An absent file and a file without matching lines both come back as an empty map, which the
    // caller has to check.
    std::map<uint16_t, uint8_t> table;
    FILE* f = _wfopen(NABCC, L"r");
    if (!f)
        return table;
    char line[256];
    while (fgets(line, sizeof line, f)) {
        unsigned code = 0;
        char dots[16] = {};
        // Both fields must match, so comments and other directives are skipped. The width 15
        // leaves room for the terminator in dots[16]. A later line for the same character replaces
        // the earlier one.
        if (sscanf(line, "display \\x%4x %15s", &code, dots) == 2)
            table[uint16_t(code)] = cellOfDots(dots);
    }
    fclose(f);
    return table;
}

TEST(TranslateBrailleTest, PrintableAsciiIsComputerBrailleOthersTheDefault)
{
    std::map<uint16_t, uint8_t> table = readTable();
    ASSERT_FALSE(table.empty()) << "liblouis-data's text_nabcc.dis is needed";
    std::vector<uint16_t> characters;
    // The first 256 entries keep index equal to character code, which the direct lookups at the
    // end of the test rely on.
    for (uint16_t c = 0; c < 0x100; ++c)
        characters.push_back(c);
    for (uint16_t c : {0x2800, 0xFFFF, 0x0141})
        characters.push_back(c);
    // The filler differs from the default 0x00FF, so an element the call left unwritten shows up
    // as a mismatch.
    std::vector<uint16_t> cells(characters.size(), 0xEEEE);
    ASSERT_EQ(ZelTranslateBraille(characters.data(), uint32_t(characters.size()), cells.data(), 0x00FF), 0);
    for (size_t i = 0; i < characters.size(); ++i) {
        uint16_t c = characters[i];
        if (c >= 0x20 && c <= 0x7F) {
            ASSERT_TRUE(table.count(c)) << std::hex << c;
            EXPECT_EQ(cells[i], table[c]) << "character 0x" << std::hex << c;
        } else {
            EXPECT_EQ(cells[i], 0x00FF) << "character 0x" << std::hex << c;
        }
    }
    // Fixed values that do not depend on the table: 'A' is dots 1 and 7 (0x01 + 0x40), 'b' is dots
    // 1 and 2 (0x01 + 0x04), and a tab takes the default.
    EXPECT_EQ(cells[0x41], 0x0041);
    EXPECT_EQ(cells[0x62], 0x0005);
    EXPECT_EQ(cells[0x09], 0x00FF);
}

TEST(TranslateBrailleTest, LongInputsAndBadBuffers)
{
    std::vector<uint16_t> text(1000);
    for (size_t i = 0; i < text.size(); ++i)
        text[i] = uint16_t(i % 2 ? 'a' : 0x09);
    // One element more than the text, left at the filler to reveal a write past the count.
    std::vector<uint16_t> cells(text.size() + 1, 0xEEEE);
    ASSERT_EQ(ZelTranslateBraille(text.data(), uint32_t(text.size()), cells.data(), 0x1234), 0);
    for (size_t i = 0; i < text.size(); ++i)
        ASSERT_EQ(cells[i], i % 2 ? 0x0001 : 0x1234) << i;
    EXPECT_EQ(cells[text.size()], 0xEEEE);   // nothing past the count

    auto* page = static_cast<uint8_t*>(VirtualAlloc(nullptr, 8192, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
    DWORD old;
    // The first page stays usable and the second faults, so the place where an access starts to
    // fail is known exactly.
    VirtualProtect(page + 4096, 4096, PAGE_NOACCESS, &old);
    // Input that runs into a page that cannot be read; output into one that cannot be written.
    auto* lastTwo = reinterpret_cast<uint16_t*>(page + 4096 - 4);
    // These two units fill the last four readable bytes. A count of 2 therefore just fits, and a
    // count of 3 touches the closed page.
    lastTwo[0] = 'a';
    lastTwo[1] = 'b';
    EXPECT_EQ(ZelTranslateBraille(lastTwo, 2, cells.data(), 0), 0);
    EXPECT_EQ(ZelTranslateBraille(lastTwo, 3, cells.data(), 0), RESULT_BAD_BUFFER);
    EXPECT_EQ(ZelTranslateBraille(text.data(), 3, reinterpret_cast<uint16_t*>(page + 4096 - 4), 0), RESULT_BAD_BUFFER);
    // With a count of zero neither pointer may be touched, so null for both still succeeds.
    EXPECT_EQ(ZelTranslateBraille(nullptr, 0, nullptr, 0), 0);
    VirtualFree(page, 0, MEM_RELEASE);
}

} // namespace
} // namespace zel
