/*
 * Translates an input stream into an output stream, unit by unit. Each round reads text into
 * unit_, lets InsertIndicators turn it into work_, and then matches rules along work_ from pos_,
 * emitting their output. The code of an applied rule becomes mode_, which conditions the next
 * match and which runCommand carries out if it is a command. Commands also set readingState_,
 * which decides what the next round reads: ordinary text, a command word split off earlier, or a
 * command's argument.
 */
#include "engine.h"

#include "cell_map.h"
#include "char_class.h"
#include "indicators.h"
#include "rule_codes.h"
#include "table_settings.h"

#include <algorithm>

namespace pinx {
namespace {

constexpr uint32_t kProgressIntervalMs = 100;
// Rules that consume nothing may chain a few mode changes at one place;
// more applications than this without moving mean the table loops, and the
// character is then taken as unmatched.
constexpr int kMaxStandingRules = 16;

// Adding half the length rounds to the nearest value: 2 of 3 gives (2000 + 1) / 3 = 667. The
// length must not be zero, which translateAll checks before calling.
int32_t perMille(size_t pos, size_t length)
{
    return int32_t((int64_t(pos) * 1000 + int64_t(length) / 2) / int64_t(length));
}

} // namespace

// translateAll leaves both of these as they are, so they carry over from one call to the next
// until this runs.
void Engine::resetSession()
{
    letterRules_ = true;
    capitalState_ = 0;
}

// Valid only while translateAll runs, since abort_ and out_ are null outside it.
bool Engine::stopped() const
{
    return abort_->load() != 0 || out_->failed();
}

void Engine::reportProgress(int32_t permille)
{
    if (progressCallback_)
        progressCallback_(progressContext_, permille);
}

void Engine::translateAll(const EngineOptions& options, InputStream& in, OutputStream& out,
                          const Progress& progress, Clock& clock, const std::atomic<int>& abort)
{
    // The options are copied because commands change them during the run; those changes end with
    // the next call. The streams and the abort flag are only borrowed and are let go at the end.
    o_ = options;
    in_ = &in;
    out_ = &out;
    abort_ = &abort;
    progressCallback_ = progress.callback;
    progressContext_ = progress.context;
    mode_ = MODE_1;
    readingState_ = READ_NORMAL;
    literal_ = keepLines_ = keepNextBreak_ = false;
    endOfInput_ = lastWasBreak_ = false;
    pos_ = 0;

    uint32_t last = clock.ticks();
    reportProgress(0);
    bool first = true;
    // The body runs at least once, so empty input still goes through one unit.
    do {
        if (!first && progressCallback_ && in.length() > 0) {
            uint32_t now = clock.ticks();
            if (now - last > kProgressIntervalMs) {
                last = now;
                reportProgress(perMille(in.position(), in.length()));
            }
        }
        first = false;
        readUnit();
        buildWorkLine();
        translateUnit();
        // A command word whose rule did not apply (its mode condition no
        // longer holds, literal mode copied it, or its code sets only a
        // mode) must not be read again and again.
        if (readingState_ == READ_COMMAND)
            readingState_ = READ_NORMAL;
        // A command word split off at the very end is still pending.
    } while (!stopped() && (!endOfInput_ || readingState_ == READ_REMAINDER));
    // An aborted run does not report completion.
    if (abort.load() == 0)
        reportProgress(1000);
    in_ = nullptr;
    out_ = nullptr;
    abort_ = nullptr;
}

// Frames the text so that matching can look around freely: a blank with source -1 at index 0, a
// blank or break at the end, and a zero terminator. Real content therefore starts at index 1.
void Engine::readUnit()
{
    unit_.clear();
    unit_.push(u' ', -1);
    switch (readingState_) {
    case READ_NORMAL:
        readLine();
        break;
    case READ_REMAINDER:
        readRemainder();
        break;
    case READ_WANT_ARGUMENT:
        readArgument();
        break;
    default:
        break;
    }
    // A line break counts as a space here, and so does the leading blank when nothing was read, so
    // neither gets a second blank.
    if (!IsSpace(unit_.back().work))
        unit_.push(u' ', int32_t(in_->position()));
    // Back-translation matches on Braille ASCII, so both forms are converted; U+2801 becomes 'A',
    // and emit restores the case later.
    if (o_.backTranslation)
        for (size_t k = 1; k < unit_.size(); ++k) {
            unit_[k].work = BrailleCellToAscii(unit_[k].work);
            unit_[k].input = BrailleCellToAscii(unit_[k].input);
        }
    unit_.push(0, -1);
}

// Reads until a kept break, a blank line, the end of input or a command word. Stopping at a
// command word lets the command run before the text behind it is read, which matters because
// commands such as the keep-lines ones change how breaks are read.
void Engine::readLine()
{
    for (;;) {
        int32_t index;
        char16_t c = in_->read(stopped(), index);
        if (c == kEndOfInput) {
            // The last word has no blank after it to trigger the check, so it is tested here.
            splitCommandWord();
            endOfInput_ = true;
            return;
        }
        if (c == u'\n') {
            if (o_.keepLineBreaks || keepLines_ || keepNextBreak_) {
                unit_.push(u'\n', index);
                keepNextBreak_ = false;
                lastWasBreak_ = true;
                splitCommandWord();
                return;
            }
            // For "a", break, break, the first break was stored as a blank that remembers the
            // break as its input; the second turns that blank into a break and adds its own. If
            // the blank went out with an earlier unit, a break with source -1 stands in for it.
            if (lastWasBreak_) {
                // A blank line: both breaks stay and end the unit.
                if (unit_.size() > 1 && unit_.back().work == u' ')
                    unit_.back() = {u'\n', u'\n', unit_.back().source};
                else
                    unit_.push(u'\n', -1);
                unit_.push(u'\n', index);
                lastWasBreak_ = true;
                splitCommandWord();
                return;
            }
            // A single break only separates words, so the lines are joined by a blank.
            unit_.push(u' ', u'\n', -1);
            lastWasBreak_ = true;
            if (splitCommandWord())
                return;
            continue;
        }
        lastWasBreak_ = false;
        // Control characters act as blanks for matching, but their original value is kept as the
        // input form.
        if (c < 0x20 || c == u' ') {
            unit_.push(u' ', c, index);
            if (splitCommandWord())
                return;
            continue;
        }
        unit_.push(c, index);
    }
}

// Skips leading blanks, then takes one word and the blank after it. A line break ends the argument
// even before any text, and the end of input does too, so the argument can be empty.
void Engine::readArgument()
{
    bool started = false;
    for (;;) {
        int32_t index;
        char16_t c = in_->read(stopped(), index);
        if (c == kEndOfInput) {
            endOfInput_ = true;
            break;
        }
        if (c == u'\n') {
            unit_.push(u'\n', index);
            break;
        }
        if (c < 0x20 || c == u' ') {
            if (!started)
                continue;
            unit_.push(u' ', c, index);
            break;
        }
        started = true;
        unit_.push(c, index);
    }
    readingState_ = READ_ARGUMENT;
}

void Engine::readRemainder()
{
    // Leaves out the leading blank and the terminator of remainder_, since readUnit adds its own.
    for (size_t k = 1; k < remainder_.size() && remainder_[k].work != 0; ++k)
        unit_.push(remainder_[k].work, remainder_[k].input, remainder_[k].source);
    // Marks the unit so that it is copied without indicators and its rule output is not converted
    // to cells.
    readingState_ = READ_COMMAND;
}

// Tests whether the unit now ends in a command and, if so, moves that command to remainder_. Index
// 0 is the framing blank, so the scans stop at 1.
bool Engine::splitCommandWord()
{
    if (o_.commandsOff || !store_.commands)
        return false;
    // The last word, then the last two (this finds "$CAP NORMAL").
    size_t end = unit_.size();
    while (end > 1 && IsSpace(unit_[end - 1].work))
        --end;
    if (end <= 1)
        return false;
    size_t start = end;
    while (start > 1 && !IsSpace(unit_[start - 1].work))
        --start;
    if (commandAt(start))
        return true;
    // With "$CAP NORMAL" starting at index 1, "NORMAL" starts at 6 and is tried first; the scan
    // then goes back over the blank at 5 and tries again from 1.
    size_t earlier = start - 1;
    while (earlier > 1 && IsSpace(unit_[earlier - 1].work))
        --earlier;
    if (earlier <= 1)
        return false;
    while (earlier > 1 && !IsSpace(unit_[earlier - 1].work))
        --earlier;
    return commandAt(earlier);
}

// Only tests for a match; the rule is applied when the remainder is read as the next unit. The
// copy is upper-cased for matching but keeps the original input form and sources.
bool Engine::commandAt(size_t start)
{
    // Most words cannot start a command; spare them the copy.
    const RuleTable& commands = *store_.commands;
    if (commands.findFirstChar(CharUpper(unit_[start].work)) == commands.firstChars.size())
        return false;
    remainder_.clear();
    remainder_.push(u' ', -1);
    for (size_t k = start; k < unit_.size(); ++k)
        remainder_.push(CharUpper(unit_[k].work), unit_[k].input, unit_[k].source);
    remainder_.push(0, -1);
    const MatchContext ctx{mode_, o_.backTranslation, &settings_, nullptr};
    if (!MatchTable(commands, remainder_, 1, ctx))
        return false;
    // The text before the command stays in the unit and is translated first. A failed test leaves
    // the unit and readingState_ untouched.
    unit_.truncate(start);
    readingState_ = READ_REMAINDER;
    return true;
}

// The options are gathered anew for each unit, because a command in the previous one may have
// changed the mode, the literal state or the settings.
void Engine::buildWorkLine()
{
    IndicatorOptions io;
    io.mode = settings_.indicatorMode;
    io.copyOnly = readingState_ == READ_COMMAND || readingState_ == READ_ARGUMENT;
    io.literal = literal_;
    io.backTranslation = o_.backTranslation;
    io.capitals = o_.capitalIndicators;
    io.keepLeadingSpaces = o_.keepLineBreaks || keepLines_ || o_.backTranslation;
    InsertIndicators(unit_, io, work_);
    if (o_.backTranslation)
        edges_.build(work_, settings_);
}

// Runs the pending command on an argument unit, or steps through any other unit until its
// terminator.
void Engine::translateUnit()
{
    if (readingState_ == READ_ARGUMENT) {
        pos_ = 1;
        // mode_ still holds the code of the command that asked for the argument. It runs before
        // the copy below, which then writes the argument to the output unconverted.
        runCommand();
        for (size_t k = 1; k < work_.size() && work_[k].work != 0 && !isSourceEnd(work_[k].source); ++k) {
            out_->mapOne(work_[k].source);
            emit(work_[k].work, false);
        }
        readingState_ = READ_NORMAL;
        mode_ = MODE_1;
        return;
    }
    pos_ = 1;
    int standing = 0;
    while (pos_ < work_.size() && work_[pos_].work != 0 && !isSourceEnd(work_[pos_].source)) {
        const size_t before = pos_;
        // The counter grows with each step that does not move. emitUnmatched then advances by one,
        // which guarantees that the loop ends.
        if (standing > kMaxStandingRules) {
            standing = 0;
            emitUnmatched(work_[pos_].input);
            continue;
        }
        step();
        standing = pos_ == before ? standing + 1 : 0;
    }
}

void Engine::step()
{
    const LineEntry& e = work_[pos_];
    const char16_t c = e.work;
    // A blank ends capitals for one character or one word; state 3, the passage, lasts until a
    // code changes it.
    if (o_.backTranslation && IsSpace(c) && capitalState_ != 3)
        capitalState_ = 0;

    if (literal_) {
        // "$|" ends literal mode and is not written out. Looking one entry ahead is possible
        // because a terminator follows the text.
        if (c == u'$' && work_[pos_ + 1].work == u'|') {
            literal_ = false;
            mode_ = MODE_1;
            pos_ += 2;
            return;
        }
        out_->mapOne(e.source);
        emit(c, true);
        ++pos_;
        return;
    }

    bool matched = false;
    // With letter rules off, letters and blanks bypass the tables, but other characters still
    // reach them, so a command starting with "$" can turn the rules on again. The first table that
    // matches wins: commands, then exceptions, then the current table.
    if (letterRules_ || !(IsLetter(c) || IsSpace(c))) {
        if (!o_.commandsOff && store_.commands)
            matched = applyFrom(*store_.commands);
        if (!matched && o_.exceptionsOn)
            matched = matchExceptionTables();
        if (!matched && store_.current)
            matched = applyFrom(*store_.current);
    }
    if (matched)
        return;
    if (o_.dropUnmatched) {
        ++pos_;
        mode_ = MODE_1;
        return;
    }
    emitUnmatched(e.input);
}

// Applies the first matching rule of one table at pos_ and returns whether there was one. Forward
// translation writes the rule's output first and then runs its code.
bool Engine::applyFrom(const RuleTable& table)
{
    const MatchContext ctx{mode_, o_.backTranslation, &settings_, o_.backTranslation ? &edges_ : nullptr};
    MatchResult m = MatchTable(table, work_, pos_, ctx);
    if (!m)
        return false;
    const Rule& r = table.rules[m.rule];
    applyRule(table, r);
    // Back-translation ran the code before the output already.
    if (!o_.backTranslation || r.code >= SET_INDICATOR_MODE)
        runCommand();
    return true;
}

bool Engine::matchExceptionTables()
{
    // By index: a rule's command may empty the list while it is walked.
    for (size_t k = 0; k < store_.exceptions.size(); ++k) {
        int32_t handle = store_.exceptions[k];
        // Zero handles and handles that no longer resolve are passed over.
        if (handle == 0)
            continue;
        if (const RuleTable* t = store_.tables.findByHandle(handle))
            if (applyFrom(*t))
                return true;
    }
    return false;
}

void Engine::applyRule(const RuleTable& table, const Rule& r)
{
    mode_ = r.code;
    // In back-translation the code runs before the output, so that a capitals code already governs
    // the case of the text its own rule emits.
    if (o_.backTranslation && r.code < SET_INDICATOR_MODE)
        runCommand();
    // Never past the line's terminator, whatever the count says.
    size_t consumed = std::min<size_t>(size_t(r.consumed), work_.size() - 1 - pos_);
    for (size_t k = pos_; k < pos_ + consumed; ++k)
        out_->mapOne(work_[k].source);
    pos_ += consumed;
    const bool convert = !(readingState_ == READ_COMMAND || readingState_ == READ_ARGUMENT || o_.backTranslation);
    for (char16_t c : table.outputText(r))
        emit(c, convert);
}

// The common end of a command: back to the first mode and to ordinary reading.
void Engine::tail()
{
    mode_ = MODE_1;
    readingState_ = READ_NORMAL;
}

// Emits the space after a command word, if there is one here.
void Engine::passSpace()
{
    if (pos_ < work_.size() && work_[pos_].work == u' ') {
        out_->mapOne(work_[pos_].source);
        emit(u' ', false);
        ++pos_;
    }
}

// Carries out the code in mode_. A case that breaks goes on to tail(), which resets mode and
// reading state; a case that returns keeps what it has set. With commands off, most cases do
// nothing but that reset.
void Engine::runCommand()
{
    const char16_t code = mode_;
    const bool on = !o_.commandsOff;
    switch (code) {
    case MODE_1: case MODE_2: case MODE_3: case MODE_4: case MODE_5: case MODE_6: case MODE_7:
        return;
    case MODE_LITERAL:
        if (on) {
            // mode_ keeps the literal code until "$|" resets it.
            literal_ = true;
            readingState_ = READ_NORMAL;
            return;
        }
        break;
    case CMD_ARGUMENT:
        if (on) {
            passSpace();
            readingState_ = READ_WANT_ARGUMENT;
            // With the mode reset, the argument unit finds no command to run and its text is
            // merely copied.
            mode_ = MODE_1;
            return;
        }
        break;
    case CMD_KEEP_NEXT_BREAK:
        if (on)
            keepNextBreak_ = true;
        break;
    case CMD_CAPS_ONE: case CMD_CAPS_WORD: case CMD_CAPS_OFF: case CMD_CAPS_PASSAGE:
    case CMD_CAPS_ONE_HOLD: case CMD_CAPS_WORD_HOLD: case CMD_CAPS_OFF_HOLD: case CMD_CAPS_PASSAGE_HOLD: {
        // The lookup relies on the eight codes being consecutive, in the order one, word, off,
        // passage, first plain and then held. The held forms continue in MODE_7 instead of MODE_1.
        static constexpr int kStates[4] = {1, 2, 0, 3};
        capitalState_ = kStates[(code - CMD_CAPS_ONE) & 3];
        if (code >= CMD_CAPS_ONE_HOLD) {
            mode_ = MODE_7;
            readingState_ = READ_NORMAL;
            return;
        }
        break;
    }
    case CMD_KEEP_LINES_OFF: case CMD_KEEP_LINES_ON:
        if (on)
            keepLines_ = code == CMD_KEEP_LINES_ON;
        break;
    case CMD_LINE_BREAKS_OFF: case CMD_LINE_BREAKS_ON:
        if (on)
            o_.keepLineBreaks = code == CMD_LINE_BREAKS_ON;
        break;
    case CMD_CAPITALS_OFF: case CMD_CAPITALS_ON:
        if (on)
            o_.capitalIndicators = code == CMD_CAPITALS_ON;
        break;
    case CMD_LETTER_RULES_OFF: case CMD_LETTER_RULES_ON:
        if (on)
            letterRules_ = code == CMD_LETTER_RULES_ON;
        break;
    case CMD_HOLD:
        mode_ = MODE_7;
        readingState_ = READ_NORMAL;
        return;
    case CMD_EXCEPTIONS_OFF: case CMD_EXCEPTIONS_ON:
        if (on)
            o_.exceptionsOn = code == CMD_EXCEPTIONS_ON;
        break;
    case CMD_SWITCH_TABLE: case CMD_ADD_EXCEPTIONS:
        // This code runs twice: once for the command word, to ask for an argument, and again from
        // translateUnit when that argument is in work_.
        if (readingState_ == READ_ARGUMENT) {
            switchTable(code == CMD_ADD_EXCEPTIONS);
            break;
        }
        if (on) {
            readingState_ = READ_WANT_ARGUMENT;
            passSpace();
            return;  // the mode stays until the argument arrives
        }
        break;
    case CMD_CLEAR_EXCEPTIONS:
        if (on)
            store_.exceptions.clear();
        break;
    case CMD_PASS: case CMD_SEPARATOR:
        break;
    default:
        // Setting codes cannot reach here (tables carrying them are
        // refused); other codes are the table authors' own modes.
        if (!IsSettingCode(code))
            return;
        break;
    }
    tail();
}

// Takes the table name from the whole argument, upper-cased, trimmed and cut to kMaxTableId. An
// unknown name or a table for the other direction changes nothing.
void Engine::switchTable(bool addException)
{
    std::u16string id;
    for (size_t k = 1; k < work_.size() && work_[k].work != 0; ++k)
        id.push_back(CharUpper(work_[k].work));
    size_t first = id.find_first_not_of(u' ');
    size_t last = id.find_last_not_of(u' ');
    id = first == std::u16string::npos ? std::u16string() : id.substr(first, last - first + 1);
    id = id.substr(0, kMaxTableId);
    RuleTable* t = store_.tables.findById(id);
    if (!t || t->backTranslation() != o_.backTranslation)
        return;
    if (addException) {
        // Added at the end, so earlier exception tables take precedence; a table added twice is
        // listed twice.
        store_.exceptions.push_back(t->handle);
    } else if (store_.settings) {
        RunSettingLines(*t, *store_.settings, settings_);
        store_.current = t;
    }
}

// Back-translation works with upper-case letters, so state 0 lowers them, state 1 lets one
// character through as it is, and states 2 and 3 keep letting them through. Forward, only ASCII is
// turned into cells, and only on request.
void Engine::emit(char16_t c, bool convert)
{
    if (o_.backTranslation) {
        if (capitalState_ == 0)
            c = CharLower(c);
        else if (capitalState_ == 1)
            capitalState_ = 0;
    } else if (convert && c < 128) {
        c = AsciiToBrailleCell(c);
    }
    out_->put(c);
}

// Writes a character that no rule took and sets the mode from its class, so the rules tried next
// know what came before. A '7' leaves MODE_5, a blank MODE_1.
void Engine::emitUnmatched(char16_t input)
{
    switch (CharFlags(input) & (CC_LETTER | CC_DIGIT | CC_PUNCT)) {
    case CC_LETTER:
        mode_ = MODE_3;
        break;
    case CC_DIGIT:
        mode_ = MODE_5;
        break;
    case CC_PUNCT:
        mode_ = MODE_2;
        break;
    default:
        mode_ = MODE_1;
        break;
    }
    out_->mapOne(work_[pos_].source);
    // Without conversion, forward translation writes the input character itself and not its cell.
    emit(input, false);
    ++pos_;
}

} // namespace pinx
