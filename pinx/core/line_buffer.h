// The engine's working lines: the unit as read, the command words split
// off it, and the work line the rules walk.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace pinx {

struct LineEntry {
    char16_t work;    // the character the rules see (upper-cased on the work line)
    char16_t input;   // the character as read
    int32_t source;   // input index, -1 for characters the engine added
};

// Geometric growth (std::vector) keeps appends linear on long units.
class LineBuffer {
public:
    void clear() { entries_.clear(); }
    void push(char16_t work, char16_t input, int32_t source) { entries_.push_back({work, input, source}); }
    void push(char16_t c, int32_t source) { entries_.push_back({c, c, source}); }
    void truncate(size_t n) { entries_.resize(n); }
    size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }
    LineEntry& operator[](size_t k) { return entries_[k]; }
    const LineEntry& operator[](size_t k) const { return entries_[k]; }
    LineEntry& back() { return entries_.back(); }
    const LineEntry* data() const { return entries_.data(); }

private:
    std::vector<LineEntry> entries_;
};

} // namespace pinx
