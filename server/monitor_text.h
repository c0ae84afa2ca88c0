// The monitor's text on its way from the server's thread, where MonitorView
// writes it, to the monitor window's own thread, where the rich-edit control
// shows it. The writer never waits for the control: what it writes is kept
// as changes to the text already shown and new text for the end, and the
// window's thread takes them all at once. Text removed before it was taken
// (the cap on old text, a braille block written again) never reaches the
// control, so what waits is never more than the text the view keeps.
// Platform-free.
#pragma once
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "monitor_view.h"

namespace zel::server {

struct TextRun {
    std::u16string text;
    TextLook look;
};

// A change to text the control already holds.
struct ShownChange {
    enum Kind { REMOVE, RESTYLE, REMOVE_ALL };
    Kind kind = REMOVE;
    long start = 0, end = 0;
    TextLook look;
};

// What the control has to do, in this order: the changes, then `runs`
// inserted at `at` (the end of the shown text), then the title.
struct MonitorBatch {
    std::vector<ShownChange> changes;
    long at = 0;
    std::vector<TextRun> runs;
    std::optional<std::u16string> title;
    bool empty() const { return changes.empty() && runs.empty() && !title; }
};

class MonitorText final : public MonitorSink {
public:
    // `wake` is called on the writer's thread when something changes after a
    // take (once until the next take).
    explicit MonitorText(std::function<void()> wake = {});

    // --- the writer's side (one thread)
    long length() const override { return length_; }
    void append(std::u16string_view text, const TextLook& look) override;
    void remove(long start, long end) override;
    void restyle(long start, long end, const TextLook& look) override;
    long lineStartAtOrAfter(long position) const override;
    // Everything goes, shown or not.
    void clear();
    void setTitle(std::u16string title);

    // --- the window's side: everything since the last take
    MonitorBatch take();

    // Restyles of shown text kept at most for one take; beyond it they are
    // dropped (only a stalled window thread gets there; removes are kept).
    static constexpr size_t MAX_CHANGES = 65536;

private:
    void changed();   // with the lock held: true when the reader must be woken
    void cutRuns(long start, long end);
    void restyleRuns(long start, long end, const TextLook& look);
    size_t splitRunsAt(long position);

    std::function<void()> wake_;
    long length_ = 0;
    std::vector<long> lineStarts_;   // after each line break, ascending

    mutable std::mutex lock_;
    long shown_ = 0;                 // characters the control holds once it has done `changes_`
    std::vector<ShownChange> changes_;
    std::vector<TextRun> runs_;      // after the shown text
    std::optional<std::u16string> title_;
    bool woken_ = false;
};

} // namespace zel::server
