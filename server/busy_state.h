// The server thread's busy state. While a modal dialog or a driver's own
// dialog runs a nested message loop on the server thread (a driver's
// configuration, a message box, the USB retry pass), the hardware-change work
// that would delete and rebuild units - maybe the very unit whose code is on
// the stack - is deferred and replayed once the last such activity has ended.
// Platform-free: the server owns one and replays the deferred work itself.
#pragma once
#include <cstdint>
#include <vector>

namespace zel::server {

// One deferred piece of hardware-change work; equal items are kept once.
struct DeferredWork {
    int kind = 0;
    intptr_t a = 0, b = 0;
    bool operator==(const DeferredWork&) const = default;
};

class BusyState {
public:
    bool busy() const { return depth_ > 0; }
    void enter() { ++depth_; }
    // True when this ended the last busy activity and work is waiting.
    bool leave()
    {
        if (depth_ > 0)
            --depth_;
        return depth_ == 0 && !deferred_.empty();
    }
    // Keeps `work` for later when busy; false (run it now) otherwise.
    bool defer(const DeferredWork& work)
    {
        if (!busy())
            return false;
        for (const DeferredWork& w : deferred_)
            if (w == work)
                return true;
        deferred_.push_back(work);
        return true;
    }
    // The deferred work in the order it came; empty while still busy.
    std::vector<DeferredWork> take()
    {
        if (busy())
            return {};
        std::vector<DeferredWork> out;
        out.swap(deferred_);
        return out;
    }

private:
    int depth_ = 0;
    std::vector<DeferredWork> deferred_;
};

} // namespace zel::server
