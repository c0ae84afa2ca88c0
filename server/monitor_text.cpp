/*
 * Collects text, styling and a title from a writer and hands them to a display in batches. Text
 * already handed over is counted in shown_ and edits to it are queued as changes, while text not
 * yet taken sits in runs_ and is edited in place. The first edit after a take() wakes the display,
 * and later ones wait for the next take(). lock_ guards what both sides share; length_ and
 * lineStarts_ are used without it, so they belong to the writer alone.
 */
#include "monitor_text.h"

#include <algorithm>

namespace zel::server {

MonitorText::MonitorText(std::function<void()> wake) : wake_(std::move(wake)) {}

// Callers hold lock_, so wake_ must not call take() itself: the mutex is not recursive.
void MonitorText::changed()
{
    if (woken_)
        return;
    woken_ = true;
    if (wake_)
        wake_();
}

void MonitorText::append(std::u16string_view text, const TextLook& look)
{
    if (text.empty())
        return;
    for (size_t i = 0; i < text.size(); ++i)
        if (text[i] == u'\n')
            lineStarts_.push_back(length_ + long(i) + 1);
    length_ += long(text.size());
    std::lock_guard<std::mutex> hold(lock_);
    if (!runs_.empty() && runs_.back().look == look)
        runs_.back().text += text;
    else
        runs_.push_back({std::u16string(text), look});
    changed();
}

void MonitorText::remove(long start, long end)
{
    start = std::clamp(start, 0L, length_);
    end = std::clamp(end, start, length_);
    if (end == start)
        return;
    // Line starts inside the removed text go; those after it move up.
    auto first = std::upper_bound(lineStarts_.begin(), lineStarts_.end(), start);
    // A line start equal to end goes too, as its newline is removed, while one equal to start
    // stays. With starts 5, 10 and 15, removing 5 to 10 leaves 5 and 10, the latter being the old
    // 15.
    auto last = std::upper_bound(first, lineStarts_.end(), end);
    for (auto at = last; at != lineStarts_.end(); ++at)
        *at -= end - start;
    lineStarts_.erase(first, last);
    length_ -= end - start;

    std::lock_guard<std::mutex> hold(lock_);
    // The old count is kept because shown_ changes below. With 8 shown, removing 5 to 12 queues 5
    // to 8, sets shown_ to 5 and cuts 0 to 4 from the runs.
    long shown = shown_;
    if (start < shown) {
        long shownEnd = std::min(end, shown);
        changes_.push_back({ShownChange::REMOVE, start, shownEnd, {}});
        shown_ -= shownEnd - start;
    }
    if (end > shown)
        cutRuns(std::max(start, shown) - shown, end - shown);
    changed();
}

void MonitorText::restyle(long start, long end, const TextLook& look)
{
    start = std::clamp(start, 0L, length_);
    end = std::clamp(end, start, length_);
    if (end == start)
        return;
    std::lock_guard<std::mutex> hold(lock_);
    // Past MAX_CHANGES a restyle of shown text is dropped; removals are queued regardless, since
    // losing one would shift later positions.
    if (start < shown_ && changes_.size() < MAX_CHANGES)
        changes_.push_back({ShownChange::RESTYLE, start, std::min(end, shown_), look});
    if (end > shown_)
        restyleRuns(std::max(start, shown_) - shown_, end - shown_, look);
    changed();
}

long MonitorText::lineStartAtOrAfter(long position) const
{
    // The first line's start is not in lineStarts_, so it is answered here.
    if (position <= 0)
        return 0;
    auto at = std::lower_bound(lineStarts_.begin(), lineStarts_.end(), position);
    return at == lineStarts_.end() ? -1 : *at;
}

void MonitorText::clear()
{
    length_ = 0;
    lineStarts_.clear();
    std::lock_guard<std::mutex> hold(lock_);
    changes_.assign(1, {ShownChange::REMOVE_ALL, 0, 0, {}});
    runs_.clear();
    shown_ = 0;
    changed();
}

void MonitorText::setTitle(std::u16string title)
{
    std::lock_guard<std::mutex> hold(lock_);
    title_ = std::move(title);
    changed();
}

MonitorBatch MonitorText::take()
{
    MonitorBatch batch;
    std::lock_guard<std::mutex> hold(lock_);
    batch.changes.swap(changes_);
    // Taken before the new runs are counted: the changes apply first, in order, and the runs then
    // go in at this position.
    batch.at = shown_;
    for (const TextRun& run : runs_)
        shown_ += long(run.text.size());
    batch.runs.swap(runs_);
    batch.title.swap(title_);
    woken_ = false;
    return batch;
}

// ---------------------------------------------------------------- new text
// Positions here count from the start of the new text.

size_t MonitorText::splitRunsAt(long position)
{
    // Returns the index of the run that begins at position, cutting one in two if needed. With
    // runs of 4 and 6 characters, position 7 shortens the second to 3 and returns 2, the tail's
    // index.
    long at = 0;
    for (size_t r = 0; r < runs_.size(); ++r) {
        long size = long(runs_[r].text.size());
        if (position == at)
            return r;
        if (position < at + size) {
            TextRun tail{runs_[r].text.substr(size_t(position - at)), runs_[r].look};
            runs_[r].text.resize(size_t(position - at));
            runs_.insert(runs_.begin() + long(r) + 1, std::move(tail));
            return r + 1;
        }
        at += size;
    }
    return runs_.size();
}

void MonitorText::cutRuns(long start, long end)
{
    // Start is split first: the split at end inserts only behind it, so this index stays valid.
    size_t first = splitRunsAt(start);
    size_t last = splitRunsAt(end);
    runs_.erase(runs_.begin() + long(first), runs_.begin() + long(last));
    // The runs on either side may now look the same.
    if (first > 0 && first < runs_.size() && runs_[first - 1].look == runs_[first].look) {
        runs_[first - 1].text += runs_[first].text;
        runs_.erase(runs_.begin() + long(first));
    }
}

void MonitorText::restyleRuns(long start, long end, const TextLook& look)
{
    size_t first = splitRunsAt(start);
    size_t last = splitRunsAt(end);
    for (size_t r = first; r < last; ++r)
        runs_[r].look = look;
}

} // namespace zel::server
