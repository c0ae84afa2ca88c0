// The monitor's text: the braille block and the speech traffic.
#include "monitor_view.h"

#include <algorithm>
#include <cstdio>

namespace zel::server {
namespace {

// The character of each cell by its low byte; 0 marks a cell shown as
// another one (see cellCharacter).
constexpr char16_t CELL_CHARACTERS[256] = {
    0x0020, 0x0061, 0x0060, 0x0063, 0x0031, 0x0062, 0x0069, 0x0066, 0x0022, 0x0065, 0x007E, 0x0064, 0x0033, 0x0068, 0x006A, 0x0067,   // 00
    0x0027, 0x006B, 0x002F, 0x006D, 0x0032, 0x006C, 0x0073, 0x0070, 0x0039, 0x006F, 0x003E, 0x006E, 0x0036, 0x0072, 0x0074, 0x0071,   // 10
    0x002C, 0x002A, 0x002E, 0x0025, 0x0035, 0x003C, 0x007B, 0x0024, 0x003B, 0x003A, 0x007F, 0x003F, 0x0034, 0x007C, 0x0077, 0x007D,   // 20
    0x002D, 0x0075, 0x002B, 0x0078, 0x0038, 0x0076, 0x0021, 0x0026, 0x0030, 0x007A, 0x0023, 0x0079, 0x0037, 0x0028, 0x0029, 0x003D,   // 30
    0x00A0, 0x0041, 0x0040, 0x0043, 0x2026, 0x0042, 0x0049, 0x0046, 0x00CC, 0x0045, 0x005E, 0x0044, 0, 0x0048, 0x004A, 0x0047,   // 40
    0x00B7, 0x004B, 0x2030, 0x004D, 0x2020, 0x004C, 0x0053, 0x0050, 0x00A7, 0x004F, 0x00C6, 0x004E, 0x00DE, 0x0052, 0x0054, 0x0051,   // 50
    0, 0x00C2, 0x00A3, 0x00CE, 0x00D5, 0x00CA, 0x005B, 0x201A, 0x00C4, 0x00DB, 0x005F, 0x00D4, 0x00D1, 0x005C, 0x0057, 0x005D,   // 60
    0x00A1, 0x0055, 0x00C3, 0x0058, 0x2122, 0x0056, 0x00C0, 0x00C7, 0x00D0, 0x005A, 0x00C5, 0x0059, 0x0160, 0x00D8, 0, 0x2039,   // 70
    0, 0x00B9, 0x00A8, 0x00B3, 0x00C1, 0x00B2, 0, 0x0192, 0x00A2, 0x00A6, 0x00AF, 0x00B6, 0x00CD, 0x00AA, 0x00BA, 0,   // 80
    0x00BF, 0, 0x00EC, 0x00B5, 0x00C9, 0x2021, 0x00D7, 0x00FE, 0x00D6, 0x00F5, 0x00E4, 0x00F1, 0x00CB, 0x00AE, 0x00F0, 0x0161,   // 90
    0x00B8, 0x00E1, 0x00A5, 0x00ED, 0x00DA, 0x00E9, 0x00F6, 0x00EB, 0x00B4, 0x00FA, 0x00B0, 0x00F3, 0x00D3, 0x00FC, 0x00FD, 0x00EF,   // A0
    0x00AD, 0x00BC, 0x00F2, 0x00BE, 0x00DC, 0x00BD, 0x00E8, 0x00A9, 0x00DD, 0x0153, 0x00DF, 0x00FF, 0x00CF, 0x00E0, 0x00F9, 0x203A,   // B0
    0, 0, 0x02DC, 0, 0, 0, 0, 0, 0x00D2, 0, 0x02C6, 0, 0x2014, 0, 0, 0,   // C0
    0x2018, 0, 0x00F7, 0, 0x201C, 0, 0, 0, 0x00C8, 0, 0x00E6, 0, 0x00B1, 0, 0, 0,   // D0
    0x2019, 0x00E2, 0x00A4, 0x00EE, 0x0152, 0x00EA, 0x00F8, 0x201E, 0x201D, 0x00FB, 0, 0x00F4, 0x00AC, 0x0178, 0, 0,   // E0
    0x2013, 0, 0x00E3, 0, 0x00C0, 0, 0, 0x00E7, 0x00D9, 0, 0x00E5, 0, 0x2022, 0x00AB, 0x00BB, 0,   // F0
};

constexpr BrailleCell DOT7 = 0x40;
constexpr BrailleCell DOT8 = 0x80;
constexpr int MAX_LINE_CELLS = 1024;   // a driver's count is not trusted further

const TextLook PLAIN{MONITOR_BLACK, MONITOR_WHITE, false};
const TextLook MARKER{MONITOR_WHITE, MONITOR_RED, false};
const TextLook PARAMETER{MONITOR_WHITE, MONITOR_BLUE, false};
const TextLook CONTROL{0xF7F7F7, 0x7F7F7F, false};

// Widens one byte to one UTF-16 unit without decoding, so it is right for plain ASCII such as the
// labels and numbers built here.
std::u16string ascii(const char* text)
{
    return std::u16string(text, text + std::char_traits<char>::length(text));
}

} // namespace

// Up to three table lookups, each with fewer dots. Cell 0x4C shows the last step: its entry is 0,
// removing dot 8 changes nothing, and removing dot 7 as well gives 0x0C, whose entry is 0x0033.
char16_t cellCharacter(BrailleCell cell)
{
    if (char16_t c = CELL_CHARACTERS[cell])
        return c;
    // Shown as the cell without dot 8; where that has no character of its
    // own either (some entries of the table point at themselves), as the
    // cell without dots 7 and 8, which always has one.
    if (char16_t c = CELL_CHARACTERS[cell & ~DOT8])
        return c;
    return CELL_CHARACTERS[cell & ~(DOT7 | DOT8)];
}

TextLook cellLook(DisplayCell cell, bool cursor)
{
    static constexpr uint32_t BACKGROUNDS[4] = {0xEFEFEF, 0xAFF7F7, 0xEFEFBF, 0xBFEFBF};
    // Dot 7 adds 1 to the index and dot 8 adds 2, so a cell with both takes entry 3, 0xBFEFBF.
    uint32_t colour = BACKGROUNDS[((cell.pattern & DOT7) ? 1 : 0) | ((cell.pattern & DOT8) ? 2 : 0)];
    TextLook look{MONITOR_BLACK, colour, false};
    if (cell.blinkMask)
        look = {colour, MONITOR_BLACK, false};
    // Applied after the blink swap, so the cursor replaces the text colour but keeps the
    // background: a blinking cell under the cursor is red on black, underlined.
    if (cursor) {
        look.text = MONITOR_RED;
        look.underline = true;
    }
    return look;
}

// The first bit found wins and the table runs from the highest bit down: flags 0x11 give 0xBFBFBF,
// the colour of 0x10, and bit 1 no longer counts.
uint32_t speechBackground(int32_t flags)
{
    static constexpr struct {
        int32_t bit;
        uint32_t colour;
    } BY_FLAG[] = {{0x10, 0xBFBFBF}, {8, 0x7FCFF7}, {4, 0x7FEFF7}, {2, 0x7FF7F7}, {1, 0x7FFF77}};
    for (const auto& f : BY_FLAG)
        if (flags & f.bit)
            return f.colour;
    return 0xF7F7F7;
}

uint32_t speechTextColour(char16_t ch, const std::u16string (&sets)[3])
{
    static constexpr uint32_t BY_SET[3] = {MONITOR_BLACK, 0x00BF00, 0xBF0000};
    uint32_t colour = 0xBFBFBF;
    // There is no early exit, so the last set holding the character decides: one found in sets 0
    // and 2 gets 0xBF0000. A character in none of them keeps the grey.
    for (int k = 0; k < 3; ++k)
        if (sets[k].find(ch) != std::u16string::npos)
            colour = BY_SET[k];
    return colour;
}

std::u16string monitorTitle(const std::u16string* display, int brailleUsers, const std::u16string* synth,
                            int synthUsers)
{
    auto part = [](const char* label, const std::u16string& name, int users) {
        // Large enough for the longest int: two characters before it, 11 for the number, the
        // bracket and the final null make 15.
        char count[16];
        std::snprintf(count, sizeof count, " (%d)", users);
        return ascii(label) + name + ascii(count);
    };
    std::u16string title;
    if (display)
        title = part("Braille Display: ", *display, brailleUsers);
    // The separator depends on the display part being there, so a synthesiser alone starts the
    // title without " & ".
    if (synth)
        title += (display ? u" & " : u"") + part("Synthesiser: ", *synth, synthUsers);
    if (title.size() > 255)
        title.resize(255);
    return title;
}

// ---------------------------------------------------------------- strips

MonitorStrip::MonitorStrip(int cellCount)
    : cells(cellCount), last(size_t(cellCount), DisplayCell{}), characters(size_t(cellCount), cellCharacter(0))
{
}

// Cells beyond the strip's own size are ignored, and when fewer are given the remaining ones keep
// their old content. `last` and `characters` change together, since the block takes its text from
// one and its colours from the other.
bool MonitorStrip::update(const DisplayCell* given, int count)
{
    bool changed = false;
    for (int i = 0; i < std::min(count, cells); ++i) {
        if (last[i].pattern == given[i].pattern && last[i].blinkMask == given[i].blinkMask)
            continue;
        last[i] = given[i];
        characters[i] = cellCharacter(given[i].pattern);
        changed = true;
    }
    return changed;
}

// Empties the cells but leaves the cursor and the dirty mark as they are.
void MonitorStrip::blank()
{
    std::fill(last.begin(), last.end(), DisplayCell{});
    std::fill(characters.begin(), characters.end(), cellCharacter(0));
}

// ---------------------------------------------------------------- view

MonitorView::MonitorView(MonitorSink& sink, long cap, long keep) : sink_(sink), cap_(cap), keep_(std::min(keep, cap))
{
}

void MonitorView::buildStrips(const StripInfo* strips, int count)
{
    lines_.clear();
    order_.clear();
    for (int s = 0; s < count; ++s) {
        // A strip without cells still gets a line, so that a strip's number is also its index in
        // `lines_` and `types_`.
        int cells = strips[s].type <= STRIP_TYPE_AUX_ROUTING ? int(std::min<uint32_t>(strips[s].count, MAX_LINE_CELLS)) : 0;
        lines_.emplace_back(cells);
    }
    // Status strips first, then display strips, then the rest, each in strip order.
    auto rank = [&](int s) { return strips[s].type == STRIP_TYPE_STATUS ? 0 : strips[s].type == STRIP_TYPE_DISPLAY ? 1 : 2; };
    // One pass for each rank keeps strip order within a rank, which gives the numbering its fixed
    // order.
    for (int r = 0; r < 3; ++r)
        for (int s = 0; s < count; ++s)
            if (rank(s) == r)
                order_.push_back(s);
    // Positions must match what writeBlock writes: a line's cells and one space. With 4 status
    // cells and 40 display cells, the status line starts at 0 and the display line at 5. Lines
    // without cells take no room.
    int position = 0;
    for (size_t n = 0; n < order_.size(); ++n) {
        MonitorStrip& line = lines_[size_t(order_[n])];
        line.number = int(n);
        line.position = position;
        if (line.cells > 0)
            position += line.cells + 1;
    }
    types_.assign(size_t(count), 0);
    for (int s = 0; s < count; ++s)
        types_[size_t(s)] = int(strips[s].type);
    // Offsets of an earlier block mean nothing for the new strips. Its text stays in the sink as
    // history, and the next redraw starts a new block.
    blockStart_ = blockEnd_ = -1;
}

void MonitorView::freeStrips()
{
    lines_.clear();
    order_.clear();
    types_.clear();
    blockStart_ = blockEnd_ = -1;
}

int MonitorView::lineOfStrip(int strip) const
{
    return strip >= 0 && strip < int(lines_.size()) ? strip : -1;
}

// Both arrays are read strip after strip, moving on by the given count whatever size the line has.
// They must therefore hold that many cells for each strip of their type. A null array leaves its
// lines as they were.
void MonitorView::showDisplay(const DisplayCell* display, int cellsPerLine, const DisplayCell* status, int statusPerLine)
{
    bool changed = false;
    for (size_t s = 0; s < lines_.size(); ++s) {
        if (types_[s] == STRIP_TYPE_DISPLAY && display) {
            changed |= lines_[s].update(display, cellsPerLine);
            display += cellsPerLine;
        } else if (types_[s] == STRIP_TYPE_STATUS && status) {
            changed |= lines_[s].update(status, statusPerLine);
            status += statusPerLine;
        }
    }
    // Several lines may have changed at once, so this is one redraw of them all, which starts a
    // new block.
    if (changed)
        redrawBraille(-1);
    trim();
}

void MonitorView::showStrip(int strip, const DisplayCell* cells, int count)
{
    int line = lineOfStrip(strip);
    if (line >= 0 && lines_[size_t(line)].update(cells, count))
        redrawBraille(line);
    trim();
}

void MonitorView::clearStrip(int strip)
{
    int line = lineOfStrip(strip);
    // lineOfStrip gives -1 for an unknown strip too. Without this check such a number would be
    // taken as "every line" and blank them all.
    if (strip != -1 && line < 0)
        return;
    for (size_t s = 0; s < lines_.size(); ++s)
        if (line < 0 || int(s) == line)
            lines_[s].blank();
    redrawBraille(line);
    trim();
}

void MonitorView::setStripCursor(int strip, int cell)
{
    int line = lineOfStrip(strip);
    if (line < 0)
        return;
    MonitorStrip& l = lines_[size_t(line)];
    int old = l.cursor;
    // A cell outside the line means no cursor.
    l.cursor = cell >= 0 && cell < l.cells ? cell : -1;
    // Without a block there is nothing to restyle. The stored cursor is used when writeBlock next
    // runs.
    if (blockStart_ < 0 || old == l.cursor)
        return;
    // The new cursor is already stored, so drawing the old cell gives it back its normal look.
    if (old >= 0)
        drawCell(l, old);
    if (l.cursor >= 0)
        drawCell(l, l.cursor);
}

// The position is used up line by line. With two display lines of 40 cells, 45 is outside the
// first, which loses its cursor, and becomes 5 in the second. After that it is negative, so later
// lines get none, just as all do for -1.
void MonitorView::setDisplayCursor(int position)
{
    for (size_t s = 0; s < lines_.size(); ++s) {
        if (types_[s] != STRIP_TYPE_DISPLAY)
            continue;
        setStripCursor(int(s), position >= 0 && position < lines_[s].cells ? position : -1);
        position -= lines_[s].cells;
    }
}

void MonitorView::redrawBraille(int line)
{
    if (lines_.empty())
        return;
    bool valid = line >= 0 && line < int(lines_.size());
    // A line that changes again, or all of them, start a new block below the
    // old one, which stays as history; a first change of another line
    // replaces the current block.
    if (!valid || lines_[size_t(line)].dirty || blockStart_ < 0) {
        // After a redraw of all lines every one counts as changed, so the next change of a single
        // line starts a new block. Otherwise the marks start afresh and just the given line is
        // marked below.
        for (MonitorStrip& l : lines_)
            l.dirty = !valid;
        endPendingLine();
    } else {
        // Speech written after the block moves up when it is removed, and the block is written
        // again at the end of the text.
        sink_.remove(blockStart_, blockEnd_);
        blockStart_ = blockEnd_ = -1;
    }
    if (valid)
        lines_[size_t(line)].dirty = true;
    writeBlock();
}

void MonitorView::writeBlock()
{
    // Must come before the start is taken: the line break adds a character, and the block has to
    // begin on a line of its own.
    endPendingLine();
    blockStart_ = sink_.length();
    for (int s : order_) {
        const MonitorStrip& l = lines_[size_t(s)];
        if (l.cells == 0)
            continue;
        // Runs of cells that look the same go out as one piece.
        int runStart = 0;
        // Runs one step past the last cell so that the final run is written too. With 5 cells of
        // equal look and the cursor at 2, the pieces are cells 0-1, 2 and 3-4.
        for (int i = 1; i <= l.cells; ++i) {
            if (i < l.cells && cellLook(l.last[size_t(i)], i == l.cursor) == cellLook(l.last[size_t(runStart)], runStart == l.cursor))
                continue;
            sink_.append(std::u16string_view(l.characters).substr(size_t(runStart), size_t(i - runStart)),
                         cellLook(l.last[size_t(runStart)], runStart == l.cursor));
            runStart = i;
        }
        // This space is the extra 1 that buildStrips counts for each line with cells.
        sink_.append(u" ", PLAIN);
    }
    sink_.append(u"\n", PLAIN);
    blockEnd_ = sink_.length();
}

// Needs a current block. It relies on one character for each cell: a block at 100, a line at 5 and
// cell 3 give the range 108 to 109.
void MonitorView::drawCell(const MonitorStrip& line, int cell)
{
    long at = blockStart_ + line.position + cell;
    sink_.restyle(at, at + 1, cellLook(line.last[size_t(cell)], cell == line.cursor));
}

// ---------------------------------------------------------------- speech

void MonitorView::buildParameters(MonitorSource& source, int count)
{
    // Fresh entries have no shown value, so the next voice given writes out all parameters once.
    parameters_.assign(size_t(std::max(count, 0)), Parameter{});
    names_.clear();
    for (int p = 0; p < count; ++p) {
        parameters_[size_t(p)].type = source.parameterType(p);
        std::u16string name = source.parameterName(p);
        if (name.empty()) {
            char fallback[16];
            std::snprintf(fallback, sizeof fallback, "P%d", p);
            name = ascii(fallback);
        }
        names_.push_back(name);
    }
    // The sets colour the text from the first line on, not only after a
    // language change.
    for (int k = 0; k < 3; ++k)
        charSets_[k] = source.charSet(k);
}

void MonitorView::freeParameters()
{
    parameters_.clear();
    names_.clear();
    for (std::u16string& set : charSets_)
        set.clear();
}

// Appends to the line still open, if there is one: several texts before a Speak follow each other,
// each with its own "+". Text of one look is collected and sent as one piece.
void MonitorView::showSpeech(std::u16string_view text, int32_t flags, const int32_t* voice, MonitorSource& source)
{
    marker(u"+");
    if (voice)
        showParameters(voice, source);
    uint32_t background = speechBackground(flags);
    std::u16string run;
    TextLook runLook;
    for (char16_t ch : text) {
        if (ch == 0)
            break;
        // Control characters are moved up by 64 into visible ones, so 10 appears as "J" and a line
        // feed in the text cannot break the line.
        TextLook look = ch < 32 ? CONTROL : TextLook{speechTextColour(ch, charSets_), background, false};
        if (!run.empty() && !(look == runLook)) {
            sink_.append(run, runLook);
            run.clear();
        }
        runLook = look;
        run += ch < 32 ? char16_t(ch + 64) : ch;
    }
    if (!run.empty())
        sink_.append(run, runLook);
    pending_ = true;
    trim();
}

// Writes the parameters that differ from what was last shown, separated by commas. `voice` must
// hold a value for each entry of `parameters_`. When anything was written, the text that follows
// starts on a new line with its own "+".
void MonitorView::showParameters(const int32_t* voice, MonitorSource& source)
{
    bool changed = false;
    for (size_t p = 0; p < parameters_.size(); ++p) {
        Parameter& parameter = parameters_[p];
        if (parameter.shown && *parameter.shown == voice[p])
            continue;
        if (changed)
            sink_.append(u",", PARAMETER);
        changed = true;
        // Read again here, before showSpeech colours the text, so that the text already uses the
        // sets of the new language.
        if (parameter.type == PARAM_TYPE_LANGUAGE)
            for (int k = 0; k < 3; ++k)
                charSets_[k] = source.charSet(k);
        char value[32];
        // The value is split into its upper 16 bits and its lowest 8: 0x00010005 is written as
        // "=1.5".
        if (parameter.type == 13)
            std::snprintf(value, sizeof value, "=%d.%d", int(voice[p] >> 16), int(voice[p] & 0xFF));
        else
            std::snprintf(value, sizeof value, "=%d", int(voice[p]));
        sink_.append(names_[p] + ascii(value), PARAMETER);
        parameter.shown = voice[p];
    }
    if (changed)
        marker(u"\n+");
}

// Ends the open speech line with the mark on it, whereas mute() closes that line first and puts
// its mark on a new one.
void MonitorView::speak()
{
    marker(u"Speak");
    lineBreak();
    trim();
}

void MonitorView::mute()
{
    endPendingLine();
    marker(u"Mute");
    lineBreak();
    trim();
}

void MonitorView::lineBreak()
{
    sink_.append(u"\n", PLAIN);
    pending_ = false;
}

void MonitorView::endPendingLine()
{
    if (pending_)
        lineBreak();
}

void MonitorView::marker(std::u16string_view text)
{
    sink_.append(text, MARKER);
}

// The sink must be empty already; this just forgets offsets into the lost text. Cells, cursors and
// shown parameter values stay, so the next change writes a full block.
void MonitorView::cleared()
{
    blockStart_ = blockEnd_ = -1;
    pending_ = false;
    for (MonitorStrip& l : lines_)
        l.dirty = false;
}

// Called at the end of the operations that add text. With the default limits, a length of 64100
// looks for a line start from 16100 on; if that is 16130, 47970 characters remain.
void MonitorView::trim()
{
    long length = sink_.length();
    if (length <= cap_)
        return;
    // From the start of a line, so no half line is left at the top.
    long cut = sink_.lineStartAtOrAfter(length - keep_);
    // No line starts in the part to be kept, as with one very long line, so the cut falls inside
    // it.
    if (cut < 0 || cut > length)
        cut = length - keep_;
    // A cut inside the block is moved to its end, since half a block could not be restyled or
    // replaced by its offsets.
    if (blockStart_ >= 0 && cut > blockStart_) {
        // The current block goes with the old text; the next change writes a new one.
        cut = std::max(cut, blockEnd_);
        blockStart_ = blockEnd_ = -1;
        for (MonitorStrip& l : lines_)
            l.dirty = false;
    } else if (blockStart_ >= 0) {
        // What stays moves up by the cut: a block at 50000 is at 33870 after a cut of 16130.
        blockStart_ -= cut;
        blockEnd_ -= cut;
    }
    sink_.remove(0, cut);
}

} // namespace zel::server
