// What a monitor window shows of one unit: the braille block (every strip's
// cells as characters, marked for dots 7 and 8, blinking and the cursor) and
// the speech traffic (text coloured by character set and append flags,
// parameter changes, "Speak" and "Mute" marks). Platform-free: the text goes
// to a sink (the rich-edit control in the server), and what it needs of the
// synthesiser comes from a source.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "zel/braille.h"
#include "zel/speech.h"

namespace zel::server {

// Colours as 0xBBGGRR values.
constexpr uint32_t MONITOR_BLACK = 0x000000;
constexpr uint32_t MONITOR_WHITE = 0xFFFFFF;
constexpr uint32_t MONITOR_RED = 0x0000FF;
constexpr uint32_t MONITOR_BLUE = 0xFF0000;

struct TextLook {
    uint32_t text = MONITOR_BLACK;
    uint32_t back = MONITOR_WHITE;
    bool underline = false;
    bool operator==(const TextLook&) const = default;
};

// The character shown for a cell. Every one of the 256 cells has one.
char16_t cellCharacter(BrailleCell cell);
// A cell's colours: its background by dots 7 and 8, inverted when it
// blinks, red and underlined at the cursor.
TextLook cellLook(DisplayCell cell, bool cursor);
// The background of speech text by its append flags.
uint32_t speechBackground(int32_t flags);
// The colour of a speech character by the synthesiser's character sets 0-2.
uint32_t speechTextColour(char16_t ch, const std::u16string (&sets)[3]);

// Where the text goes.
class MonitorSink {
public:
    virtual ~MonitorSink() = default;
    virtual long length() const = 0;
    virtual void append(std::u16string_view text, const TextLook& look) = 0;
    virtual void remove(long start, long end) = 0;
    virtual void restyle(long start, long end, const TextLook& look) = 0;
    // The start of the first line that begins at or after `position`, or -1.
    virtual long lineStartAtOrAfter(long position) const = 0;
};

// "Braille Display: %s (%d)" and/or "Synthesiser: %s (%d)", joined by " & ",
// at most 255 characters. A null name leaves its part out.
std::u16string monitorTitle(const std::u16string* display, int brailleUsers, const std::u16string* synth,
                            int synthUsers);

// What the view asks of its unit's synthesiser.
class MonitorSource {
public:
    virtual ~MonitorSource() = default;
    // The parameter's type (its description's word at 10), or -1 when it has none.
    virtual int parameterType(int parameter) = 0;
    // The parameter's name, empty when the driver gives none.
    virtual std::u16string parameterName(int parameter) = 0;
    virtual std::u16string charSet(int kind) = 0;
};

// One line of the braille block.
struct MonitorStrip {
    int number = 0;        // its place in the block
    int cells = 0;
    int position = 0;      // where its text starts in the block
    int cursor = -1;
    bool dirty = false;
    std::vector<DisplayCell> last;
    std::u16string characters;

    explicit MonitorStrip(int cellCount = 0);
    // Takes the cells that differ; true when any did.
    bool update(const DisplayCell* cells, int count);
    void blank();
};

class MonitorView {
public:
    // Above `cap` characters the oldest text is dropped down to `keep`.
    static constexpr long DEFAULT_CAP = 64000;
    static constexpr long DEFAULT_KEEP = 48000;
    explicit MonitorView(MonitorSink& sink, long cap = DEFAULT_CAP, long keep = DEFAULT_KEEP);

    // --- braille
    // One line per strip (a classic unit's strips are the ones the server
    // emulates for it), numbered status strips first, then display strips,
    // then the rest. Only display, status and routing strips have cells.
    void buildStrips(const StripInfo* strips, int count);
    void freeStrips();
    // The classic request: cells per display strip, status cells per status strip.
    void showDisplay(const DisplayCell* display, int cellsPerLine, const DisplayCell* status, int statusPerLine);
    void showStrip(int strip, const DisplayCell* cells, int count);
    // -1: every line.
    void clearStrip(int strip);
    void clearAll() { clearStrip(-1); }
    void setStripCursor(int strip, int cell);
    // The classic cursor: a position across the display lines (-1 none).
    void setDisplayCursor(int position);
    void redrawBraille(int line);

    // --- speech
    void buildParameters(MonitorSource& source, int count);
    void freeParameters();
    void showSpeech(std::u16string_view text, int32_t flags, const int32_t* voice, MonitorSource& source);
    void speak();
    void mute();
    void lineBreak();

    // The text was emptied from outside (the user's Clear).
    void cleared();

    // --- what tests and the window look at
    const std::vector<MonitorStrip>& lines() const { return lines_; }
    long blockStart() const { return blockStart_; }
    long blockEnd() const { return blockEnd_; }
    bool speechPending() const { return pending_; }
    const std::vector<std::u16string>& parameterNames() const { return names_; }

private:
    void append(std::u16string_view text, const TextLook& look);
    void marker(std::u16string_view text);
    void endPendingLine();
    void writeBlock();
    void drawCell(const MonitorStrip& line, int cell);
    void showParameters(const int32_t* voice, MonitorSource& source);
    void trim();
    int lineOfStrip(int strip) const;

    MonitorSink& sink_;
    long cap_, keep_;
    std::vector<MonitorStrip> lines_;   // in strip order
    std::vector<int> types_;            // each strip's type
    std::vector<int> order_;            // line indexes in number order
    long blockStart_ = -1, blockEnd_ = -1;
    bool pending_ = false;

    struct Parameter {
        int type = -1;
        std::optional<int32_t> shown;
    };
    std::vector<Parameter> parameters_;
    std::vector<std::u16string> names_;
    std::u16string charSets_[3];
};

} // namespace zel::server
