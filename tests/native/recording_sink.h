// A monitor sink that keeps every character with its look: what a monitor's
// text must come to, for the tests that compare with it.
#pragma once
#include <string>
#include <vector>

#include "monitor_view.h"

namespace zel::server {

class RecordingSink : public MonitorSink {
public:
    std::u16string text;
    std::vector<TextLook> looks;
    long length() const override { return long(text.size()); }
    void append(std::u16string_view t, const TextLook& look) override
    {
        text += t;
        looks.insert(looks.end(), t.size(), look);
    }
    void remove(long start, long end) override
    {
        text.erase(size_t(start), size_t(end - start));
        looks.erase(looks.begin() + start, looks.begin() + end);
    }
    void restyle(long start, long end, const TextLook& look) override
    {
        for (long i = start; i < end; ++i)
            looks[size_t(i)] = look;
    }
    long lineStartAtOrAfter(long position) const override
    {
        if (position == 0)
            return 0;
        size_t n = text.find(u'\n', size_t(position - 1));
        return n == std::u16string::npos ? -1 : long(n + 1);
    }
    std::u16string block(const MonitorView& v) const
    {
        return v.blockStart() < 0 ? u"" : text.substr(size_t(v.blockStart()), size_t(v.blockEnd() - v.blockStart()));
    }
};

} // namespace zel::server
