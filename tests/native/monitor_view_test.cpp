// The monitor's text: cell characters and colours, the braille block, the
// speech traffic and the cap on old text, against a sink that records every
// character with its look.
#include <gtest/gtest.h>

#include <map>

#include "monitor_view.h"
#include "recording_sink.h"

namespace zel::server {
namespace {

// Answers the view's questions about three speech parameters and the character sets from plain
// maps and arrays, which a test can look into.
class FakeSource : public MonitorSource {
public:
    std::map<int, int> types{{0, 1}, {1, 13}, {2, 7}};
    // Parameter 1 has no name on purpose: the view must then call it "P1".
    std::map<int, std::u16string> names{{0, u"Rate"}, {2, u"Lang"}};
    // The "c" stands in the first and the last set, so a test can tell which of them wins.
    std::u16string sets[3] = {u"abc", u"xyz", u"c"};
    // Counts single sets, so one refresh of the three adds 3.
    int charSetCalls = 0;
    // Looks with count first, since operator[] on a map would add an entry for an unknown
    // parameter.
    int parameterType(int p) override { return types.count(p) ? types[p] : -1; }
    std::u16string parameterName(int p) override { return names.count(p) ? names[p] : u""; }
    // The kind is used as an index without a check, so it must be 0, 1 or 2.
    std::u16string charSet(int kind) override
    {
        ++charSetCalls;
        return sets[kind];
    }
};

// The braces set the remaining fields to zero, so a test states only the type and the cell count.
StripInfo strip(uint32_t type, uint32_t count)
{
    StripInfo s{};
    s.type = type;
    s.count = count;
    return s;
}

// Builds cells from dot patterns, with the same blink mask for the whole row.
std::vector<DisplayCell> cells(std::initializer_list<int> patterns, uint8_t blink = 0)
{
    std::vector<DisplayCell> out;
    for (int p : patterns)
        out.push_back({BrailleCell(p), blink});
    return out;
}

// Checks first that none of the 256 patterns gives a null character, then single entries, among
// them those that fall back to the pattern with fewer dots.
TEST(MonitorCells, EveryCellHasACharacterAndShortEntriesFallBack)
{
    for (int c = 0; c < 256; ++c)
        EXPECT_NE(cellCharacter(BrailleCell(c)), 0) << c;
    const struct {
        int cell;
        char16_t shown;
    } cases[] = {
        {0x00, u' '}, {0x01, u'a'}, {0x41, u'A'}, {0xFF, cellCharacter(0x7F)},
        {0xC0, 0x00A0},      // no entry: the cell without dot 8
        {0x80, u' '},        // dot 8 alone: the blank
        {0x4C, u'3'},        // points at itself: the cell without dots 7 and 8 (0x0C)
        {0x60, u','},        // likewise (0x20)
        {0x7E, u')'},        // likewise (0x3E)
        {0xF4, 0x00C0}, {0x74, 0x2122},
    };
    for (const auto& c : cases)
        EXPECT_EQ(cellCharacter(BrailleCell(c.cell)), c.shown) << std::hex << c.cell;
}

// The two top bits of the pattern choose the background: 0x01, 0x41, 0x81 and 0xC1 differ only
// there and give four colours. The cursor changes the text colour and underlines, but keeps the
// background.
TEST(MonitorCells, ColoursByDotsBlinkAndCursor)
{
    const struct {
        DisplayCell cell;
        bool cursor;
        // Fields are text colour, background and underline. The low byte is red, so 0x0000FF is
        // pure red.
        TextLook look;
    } cases[] = {
        {{0x01, 0}, false, {0x000000, 0xEFEFEF, false}},
        {{0x41, 0}, false, {0x000000, 0xAFF7F7, false}},
        {{0x81, 0}, false, {0x000000, 0xEFEFBF, false}},
        {{0xC1, 0}, false, {0x000000, 0xBFEFBF, false}},
        {{0x41, 0x40}, false, {0xAFF7F7, 0x000000, false}},   // blinking: inverted
        {{0x01, 0}, true, {0x0000FF, 0xEFEFEF, true}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(cellLook(c.cell, c.cursor), c.look) << int(c.cell.pattern) << " " << c.cursor;
}

TEST(MonitorCells, SpeechColoursByFlagsAndCharacterSets)
{
    // The highest of the five low flag bits decides: 3 looks like 2, and 0x1F like 0x10. A bit
    // above them, such as 0x20, counts as no flag.
    const std::pair<int32_t, uint32_t> backgrounds[] = {
        {0, 0xF7F7F7}, {1, 0x7FFF77}, {2, 0x7FF7F7}, {3, 0x7FF7F7}, {4, 0x7FEFF7},
        {8, 0x7FCFF7}, {0x10, 0xBFBFBF}, {0x1F, 0xBFBFBF}, {0x20, 0xF7F7F7},
    };
    for (auto [flags, colour] : backgrounds)
        EXPECT_EQ(speechBackground(flags), colour) << flags;
    const std::u16string sets[3] = {u"abc", u"xyz", u"c"};
    EXPECT_EQ(speechTextColour(u'a', sets), 0x000000u);
    EXPECT_EQ(speechTextColour(u'y', sets), 0x00BF00u);
    EXPECT_EQ(speechTextColour(u'c', sets), 0xBF0000u);   // the last set that has it
    // A character in none of the sets gets a colour of its own instead of the default black.
    EXPECT_EQ(speechTextColour(u'q', sets), 0xBFBFBFu);
}

// A null name leaves its part out, and " & " appears only when both are given.
TEST(MonitorCells, TitleForADisplayASynthesiserAndBoth)
{
    std::u16string display = u"Tav 40", synth = u"Voice";
    EXPECT_EQ(monitorTitle(&display, 2, nullptr, 0), u"Braille Display: Tav 40 (2)");
    EXPECT_EQ(monitorTitle(nullptr, 0, &synth, 1), u"Synthesiser: Voice (1)");
    EXPECT_EQ(monitorTitle(&display, 0, &synth, 3), u"Braille Display: Tav 40 (0) & Synthesiser: Voice (3)");
    std::u16string longName(300, u'n');
    // The prefix and a name of 300 characters would run past the limit, so the title is cut to
    // 255.
    EXPECT_EQ(monitorTitle(&longName, 1, nullptr, 0).size(), 255u);
}

// The framework makes a new fixture for each test, so the sink starts empty and the call count at
// zero. Each test builds its own view, as some need other limits.
class MonitorViewTest : public ::testing::Test {
protected:
    RecordingSink sink;
    FakeSource source;
};

// One block is the status cells, a blank, the display cells, a blank and a line break. It is
// rewritten in place while different lines change; a second change of a line starts a new block
// below.
TEST_F(MonitorViewTest, BlockShowsStatusFirstAndReplacesItselfUntilALineChangesAgain)
{
    MonitorView view(sink);
    // The status strip is shown first though it is second here, and the buttons strip gets no
    // place in the block. Calls to showStrip still use the index in this array.
    StripInfo strips[] = {strip(STRIP_TYPE_DISPLAY, 4), strip(STRIP_TYPE_STATUS, 2), strip(STRIP_TYPE_BUTTONS, 9)};
    view.buildStrips(strips, 3);
    auto hello = cells({0x11, 0x09, 0x15, 0x15});   // k e l l
    view.showStrip(0, hello.data(), 4);
    // The status has no cells yet, so its two places are blank: 2 + 1 + 4 + 1 and the line break
    // make 9 characters.
    EXPECT_EQ(sink.text, u"   kell \n");
    EXPECT_EQ(sink.block(view), sink.text);
    auto status = cells({0x01, 0x41});
    view.showStrip(1, status.data(), 2);   // another line: the block is replaced
    EXPECT_EQ(sink.text, u"aA kell \n");
    // Index 1 is the second status cell, 0x41, whose background differs from that of 0x01.
    EXPECT_EQ(sink.looks[1].back, 0xAFF7F7u);
    view.showStrip(1, status.data(), 2);   // unchanged: nothing written
    EXPECT_EQ(sink.text, u"aA kell \n");
    auto other = cells({0x01, 0x01, 0x01, 0x01});
    view.showStrip(0, other.data(), 4);    // the same line again: a new block below
    EXPECT_EQ(sink.text, u"aA kell \naA aaaa \n");
    EXPECT_EQ(sink.block(view), u"aA aaaa \n");
}

// A caller that knows only one display and one status row passes each as one run of cells, which
// the view deals out to the strips of that type in order.
TEST_F(MonitorViewTest, ClassicRequestFillsDisplayAndStatusStripsAndSplitsTheCursor)
{
    MonitorView view(sink);
    StripInfo strips[] = {strip(STRIP_TYPE_DISPLAY, 3), strip(STRIP_TYPE_DISPLAY, 3), strip(STRIP_TYPE_STATUS, 1),
                          strip(STRIP_TYPE_STATUS, 1)};
    view.buildStrips(strips, 4);
    // The first three cells go to strip 0 and the next three to strip 1; the two status cells go
    // to strips 2 and 3.
    auto display = cells({1, 3, 9, 0x19, 0x11, 0x0B});   // a c e  d e f... by the table
    auto status = cells({4, 0x14});
    view.showDisplay(display.data(), 3, status.data(), 1);
    std::u16string expected = std::u16string(1, cellCharacter(4)) + u" " + cellCharacter(0x14) + u" " +
                              cellCharacter(1) + cellCharacter(3) + cellCharacter(9) + u" " + cellCharacter(0x19) +
                              cellCharacter(0x11) + cellCharacter(0x0B) + u" \n";
    EXPECT_EQ(sink.text, expected);
    // The cursor counts through the display strips together: 4 less the 3 cells of the first strip
    // leaves cell 1 of the second.
    view.setDisplayCursor(4);   // second display line, cell 1
    // Skips two status lines of one cell and a blank (4), the first display line of three cells
    // and a blank (4), then one cell.
    long at = view.blockStart() + 4 + 4 + 1;
    EXPECT_TRUE(sink.looks[size_t(at)].underline);
    EXPECT_EQ(sink.looks[size_t(at)].text, MONITOR_RED);
    // A negative position takes the cursor away, and the cell must get its former look back.
    view.setDisplayCursor(-1);
    EXPECT_FALSE(sink.looks[size_t(at)].underline);
    EXPECT_EQ(sink.text, expected);   // cursor moves restyle, they write nothing
}

// The first call writes every parameter, later calls only those whose value changed. The steps
// build on each other, as the view remembers the values last shown.
TEST_F(MonitorViewTest, SpeechWithParametersMarkersAndControlCharacters)
{
    MonitorView view(sink);
    view.buildParameters(source, 3);
    EXPECT_EQ(view.parameterNames(), (std::vector<std::u16string>{u"Rate", u"P1", u"Lang"}));
    // The second value packs two halves: 2 in the upper 16 bits and 3 in the lower, shown as
    // "2.3".
    int32_t voice[3] = {5, (2 << 16) | 3, 44};
    // The control character 1 is shown as "A", the letter 0x40 above it, in a look of its own so
    // it can't be taken for a typed A.
    view.showSpeech(u"ax\x01q", 4, voice, source);
    EXPECT_EQ(sink.text, u"+Rate=5,P1=2.3,Lang=44\n+axAq");
    EXPECT_TRUE(view.speechPending());
    EXPECT_EQ(sink.looks[0], (TextLook{MONITOR_WHITE, MONITOR_RED, false}));
    EXPECT_EQ(sink.looks[1], (TextLook{MONITOR_WHITE, MONITOR_BLUE, false}));
    size_t a = sink.text.find(u"axAq");
    EXPECT_EQ(sink.looks[a], (TextLook{0x000000, 0x7FEFF7, false}));
    EXPECT_EQ(sink.looks[a + 1].text, 0x00BF00u);
    EXPECT_EQ(sink.looks[a + 2], (TextLook{0xF7F7F7, 0x7F7F7F, false}));
    EXPECT_EQ(sink.looks[a + 3].text, 0xBFBFBFu);

    size_t before = sink.text.size();
    voice[0] = 6;
    // The explicit length keeps the null inside the string; without it the literal would end at
    // "b" and the case would test nothing.
    view.showSpeech(std::u16string(u"b\0zz", 4), 0, voice, source);   // stops at the terminator
    EXPECT_EQ(sink.text.substr(before), u"+Rate=6\n+b");
    before = sink.text.size();
    view.showSpeech(u"c", 0, voice, source);   // nothing changed: no parameters
    EXPECT_EQ(sink.text.substr(before), u"+c");
    view.speak();
    view.mute();
    EXPECT_EQ(sink.text.substr(before), u"+cSpeak\nMute\n");
    EXPECT_FALSE(view.speechPending());
    // Only a change of the language parameter asks for the sets again.
    int calls = source.charSetCalls;
    voice[2] = 7;
    view.showSpeech(u"d", 0, voice, source);
    // One more call for each of the three sets.
    EXPECT_EQ(source.charSetCalls, calls + 3);
}

// Speech not yet ended by speak or mute leaves its line open, so a block must first write a line
// break or it would start in the middle of that line.
TEST_F(MonitorViewTest, PendingSpeechEndsBeforeABlockAndTheBlockMovesBelowIt)
{
    MonitorView view(sink);
    StripInfo strips[] = {strip(STRIP_TYPE_DISPLAY, 2)};
    view.buildStrips(strips, 1);
    view.showSpeech(u"hi", 0, nullptr, source);
    auto c = cells({1, 1});
    view.showStrip(0, c.data(), 2);
    EXPECT_EQ(sink.text, u"+hi\naa \n");
    view.showSpeech(u"yo", 0, nullptr, source);
    view.setStripCursor(0, 1);
    // "+hi\n" takes indexes 0 to 3, so the block starts at 4 and its second cell is 5. The cursor
    // is restyled there although newer speech follows the block.
    EXPECT_TRUE(sink.looks[5].underline);   // the block's second cell, below the first line
    // Clearing changes the cells while "+yo" is pending, so the line is ended and a blank block
    // written below; the old block stays as history.
    view.clearAll();
    EXPECT_EQ(sink.block(view), u"   \n");
    EXPECT_EQ(sink.text, u"+hi\naa \n+yo\n   \n");
}

// Mixes speech, block changes and cursor moves under a cap of 300 characters. Dropping old text
// shifts what follows, so the block's stored position must shift with it.
TEST_F(MonitorViewTest, OldTextIsDroppedAboveTheCapAndTheBlockStaysRight)
{
    MonitorView view(sink, 300, 200);
    StripInfo strips[] = {strip(STRIP_TYPE_STATUS, 1), strip(STRIP_TYPE_DISPLAY, 5)};
    view.buildStrips(strips, 2);
    for (int round = 0; round < 400; ++round) {
        // Lengths from 4 to 10 make the drops fall at varying points of the text.
        std::u16string words = u"word" + std::u16string(size_t(round % 7), u'w');
        view.showSpeech(words, 0, nullptr, source);
        if (round % 3 == 0)
            view.speak();
        if (round % 11 == 0) {
            auto c = cells({round & 0x3F, 1, 2, 3, 4});
            view.showStrip(1, c.data(), 5);
        }
        if (round % 13 == 0)
            view.setStripCursor(1, round % 5);
        ASSERT_LE(sink.length(), 300) << round;
        // A negative start means the block went with the old text, and there is nothing to
        // compare.
        if (view.blockStart() >= 0) {
            std::u16string block = sink.block(view);
            // One status cell, a blank, five display cells, a blank and the line break make 9.
            ASSERT_EQ(block.size(), 9u) << round;
            EXPECT_EQ(block.substr(0, 3), u"  " + std::u16string(1, view.lines()[1].characters[0])) << round;
            EXPECT_EQ(block.back(), u'\n');
            int cursor = view.lines()[1].cursor;
            // The display cells start 2 past the block start, after the status cell and its blank.
            // Exactly the cursor's cell may be underlined, so a stale underline fails too.
            for (int i = 0; i < 5; ++i)
                EXPECT_EQ(sink.looks[size_t(view.blockStart() + 2 + i)].underline, i == cursor) << round << " " << i;
        }
    }
    // The newest text is always kept.
    EXPECT_NE(sink.text.find(u"word"), std::u16string::npos);
    // A block that went with the old text comes back whole with the next change.
    for (int i = 0; i < 100; ++i)
        view.showSpeech(u"filler text", 0, nullptr, source);
    // A hundred times 12 characters is four times the cap, so the block must be gone.
    EXPECT_EQ(view.blockStart(), -1);
    auto c = cells({1, 1, 1, 1, 1});
    view.showStrip(1, c.data(), 5);
    EXPECT_EQ(sink.block(view), u"  aaaaa \n");
}

} // namespace
} // namespace zel::server
