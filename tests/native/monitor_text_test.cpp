// The monitor's text between the writer and the window's thread: whatever
// the writer does and whenever the window takes it, the control comes to
// hold what a sink written directly holds.
#include <gtest/gtest.h>

#include <random>

#include "monitor_text.h"
#include "recording_sink.h"

namespace zel::server {
namespace {

// What the window's thread does to its control, on the same records.
struct FakeControl {
    // Stands in for the window's own text. The MonitorText under test reaches it only through
    // apply, so it lags behind until a batch is taken.
    RecordingSink shown;
    std::u16string title;

    // Replays one batch in a fixed order: changes to old text, then new runs at the end, then the
    // title. An ASSERT that fails here leaves only this method, not the test that called it.
    void apply(const MonitorBatch& batch)
    {
        // Each change's positions count in the text as the changes before it left it, which is why
        // the bounds are checked against the current length and the order must be kept.
        for (const ShownChange& c : batch.changes) {
            ASSERT_LE(c.start, c.end);
            ASSERT_LE(c.end, shown.length());
            if (c.kind == ShownChange::REMOVE_ALL)
                shown.remove(0, shown.length());
            else if (c.kind == ShownChange::REMOVE)
                shown.remove(c.start, c.end);
            else
                shown.restyle(c.start, c.end, c.look);
        }
        if (!batch.runs.empty()) {
            // New runs go at the end, so the batch's position must equal the length after its
            // changes; without runs the position isn't checked.
            ASSERT_EQ(batch.at, shown.length());
        }
        for (const TextRun& run : batch.runs)
            shown.append(run.text, run.look);
        // A batch without a title leaves the earlier one standing.
        if (batch.title)
            title = *batch.title;
    }
};

// Runs the same random operations on a MonitorText and on a plain RecordingSink, and takes batches
// at random moments. The seeds are fixed, so a failing seed and step can be repeated.
TEST(MonitorText, TheControlComesToHoldWhatWasWrittenWhenEverItTakes)
{
    const TextLook looks[] = {{0, 0xFFFFFF, false}, {0xFF, 0, false}, {0, 0xEFEFEF, true}};
    const std::u16string pieces[] = {u"a", u"bc\n", u"\n", u"defgh", u"+", u"Speak\n", u"x\ny\nz"};
    for (unsigned seed = 1; seed <= 20; ++seed) {
        std::mt19937 random(seed);
        // Gives 0 to n - 1, and 0 when n is zero or less, so an empty text needs no special case.
        auto below = [&](long n) { return n > 0 ? long(random() % unsigned(n)) : 0L; };
        MonitorText text;
        RecordingSink direct;
        FakeControl control;
        for (int step = 0; step < 600; ++step) {
            long length = direct.length();
            ASSERT_EQ(text.length(), length);
            // Out of 16 values, 7 append, 3 remove, 3 restyle, 2 take a batch and 1 searches for a
            // line start.
            unsigned what = random() % 16;
            if (what < 7) {
                const std::u16string& piece = pieces[random() % std::size(pieces)];
                const TextLook& look = looks[random() % std::size(looks)];
                text.append(piece, look);
                direct.append(piece, look);
            } else if (what < 10) {
                // Empty ranges and ranges at the very end can occur: with length 5 and start 3,
                // end is 3, 4 or 5.
                long start = below(length + 1), end = start + below(length - start + 1);
                text.remove(start, end);
                direct.remove(start, end);
            } else if (what < 13) {
                long start = below(length + 1), end = start + below(std::min(length - start, 4L) + 1);
                const TextLook& look = looks[random() % std::size(looks)];
                text.restyle(start, end, look);
                direct.restyle(start, end, look);
            } else if (what < 15) {
                // Only right after a take can the control be compared; between takes the text
                // still waits in the batch.
                control.apply(text.take());
                ASSERT_EQ(control.shown.text, direct.text) << "seed " << seed << " step " << step;
                ASSERT_TRUE(control.shown.looks == direct.looks) << "seed " << seed << " step " << step;
            } else {
                // Reaches up to length + 1, one past the end, where the direct sink answers -1.
                long at = below(length + 2);
                ASSERT_EQ(text.lineStartAtOrAfter(at), direct.lineStartAtOrAfter(at)) << at;
            }
        }
        // Clearing may meet changes and runs not yet taken; it must come to the same as removing
        // the whole text directly.
        text.clear();
        direct.remove(0, direct.length());
        text.append(u"after\n", looks[0]);
        direct.append(u"after\n", looks[0]);
        control.apply(text.take());
        EXPECT_EQ(control.shown.text, direct.text);
        EXPECT_TRUE(control.shown.looks == direct.looks);
        // The line break of "after\n" is at index 5, so the next line starts at 6.
        EXPECT_EQ(text.lineStartAtOrAfter(1), 6);
    }
}

// The view needs a source for each speech call, but this test passes no parameters, so empty
// answers will do.
struct NoSource : MonitorSource {
    int parameterType(int) override { return -1; }
    std::u16string parameterName(int) override { return {}; }
    std::u16string charSet(int) override { return {}; }
};

TEST(MonitorText, WakesOnceATakeAndKeepsNoMoreThanTheViewKeeps)
{
    int wakes = 0;
    MonitorText text([&] { ++wakes; });
    MonitorView view(text, 300, 200);
    NoSource source;
    view.speak();
    text.setTitle(u"Synthesiser: Voice (1)");
    // Speech and title were both written, yet there is one wake, because nothing was taken in
    // between.
    EXPECT_EQ(wakes, 1);
    FakeControl control;
    control.apply(text.take());
    EXPECT_EQ(control.title, u"Synthesiser: Voice (1)");
    // A thousand lines while the window's thread is busy: what waits is only
    // the text the view keeps, the rest never reaches the control.
    for (int i = 0; i < 1000; ++i) {
        view.showSpeech(u"Hello world", 0, nullptr, source);
        view.speak();
    }
    // The take above allows one more wake; the 2000 calls in the loop share it.
    EXPECT_EQ(wakes, 2);
    MonitorBatch batch = text.take();
    long waiting = 0;
    for (const TextRun& run : batch.runs)
        waiting += long(run.text.size());
    EXPECT_LE(waiting, 300);
    control.apply(batch);
    EXPECT_EQ(control.shown.length(), text.length());
    // The last 18 characters are "+", the 11 of "Hello world" and the 6 of "Speak\n".
    EXPECT_EQ(control.shown.text.substr(control.shown.text.size() - 18), u"+Hello worldSpeak\n");
    // The earlier take emptied the queue and nothing was written since.
    EXPECT_TRUE(text.take().empty());
}

} // namespace
} // namespace zel::server
