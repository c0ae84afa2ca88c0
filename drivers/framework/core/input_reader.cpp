/*
 * Runs a background thread that reads a transport and queues what arrives as records for callers
 * to collect. Start builds one State and shares it with the thread, which fills the queue and
 * raises the signal; Take and TakeAll drain the queue, and WaitForData sleeps on the same
 * condition variable. Stop takes the State away before ending the thread, so later calls find
 * nothing to work on until the next Start. The lock guards the State's contents, not state_
 * itself, so Start and Stop must not overlap other calls.
 */
#include "zel/driver/input_reader.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace zel::driver {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Shared by the connection and its thread, so a thread that outlives Stop
// still finds everything it touches.
struct InputReader::State {
    std::shared_ptr<Transport> transport;
    mutable std::mutex lock;
    std::condition_variable changed;
    std::deque<std::vector<uint8_t>> queue;
    // Stays set until ResetSignal: taking or clearing records leaves it alone, so WaitForData can
    // return true with an empty queue.
    bool signalled = false;
    bool run = true;
    bool ended = false;
    std::thread thread;
};

namespace {

// A transport that answers at once with nothing must not spin the thread.
void readLoop(std::shared_ptr<InputReader::State> s, size_t readBytes, size_t recordBytes, uint32_t waitMs,
              milliseconds idle)
{
    std::vector<uint8_t> buffer(std::max<size_t>(readBytes, 1));
    for (;;) {
        {
            std::lock_guard<std::mutex> g(s->lock);
            if (!s->run)
                break;
        }
        // Timing the read tells a quick empty return from a real wait: with idle at 10 ms, an
        // empty read back after 2 ms pauses for up to 10 ms, while one that took 50 ms is repeated
        // at once.
        Clock::time_point start = Clock::now();
        size_t n = s->transport->read(buffer.data(), buffer.size(), waitMs);
        std::unique_lock<std::mutex> g(s->lock);
        // Stop may have run during the unlocked read; what arrived meanwhile is dropped instead of
        // queued.
        if (!s->run)
            break;
        if (n > 0) {
            s->queue.emplace_back(buffer.begin(), buffer.begin() + std::min(n, recordBytes));
            s->signalled = true;
            s->changed.notify_all();
        } else if (Clock::now() - start < idle) {
            s->changed.wait_for(g, idle, [&] { return !s->run; });
        }
    }
    std::lock_guard<std::mutex> g(s->lock);
    s->ended = true;
    s->changed.notify_all();
}

} // namespace

InputReader::InputReader(size_t readBytes, size_t recordBytes, uint32_t readWaitMs, uint32_t idleMs)
    : readBytes_(readBytes), recordBytes_(recordBytes), readWaitMs_(readWaitMs), idleMs_(idleMs)
{
}

InputReader::~InputReader() { Stop(0); }

bool InputReader::Running() const { return state_ != nullptr; }

void InputReader::Start(std::shared_ptr<Transport> transport)
{
    if (state_ || !transport)
        return;
    transport->resumeReads();
    auto s = std::make_shared<State>();
    s->transport = std::move(transport);
    s->thread = std::thread(readLoop, s, readBytes_, recordBytes_, readWaitMs_, milliseconds(idleMs_));
    state_ = std::move(s);
}

bool InputReader::Stop(uint32_t waitMs)
{
    std::shared_ptr<State> s = std::move(state_);
    if (!s)
        return true;
    {
        std::lock_guard<std::mutex> g(s->lock);
        s->run = false;
        s->changed.notify_all();
    }
    // run is already false here, so a read that the cancel ends leads straight out of the loop.
    s->transport->cancelReads();
    bool ended;
    {
        std::unique_lock<std::mutex> g(s->lock);
        ended = s->changed.wait_for(g, milliseconds(waitMs), [&] { return s->ended; });
        s->queue.clear();
    }
    // A std::thread must not be destroyed while joinable, so one that missed the deadline is
    // detached and keeps the State alive through its own pointer.
    if (ended)
        s->thread.join();
    else
        s->thread.detach();
    return ended;
}

bool InputReader::Take(std::vector<uint8_t>& record)
{
    if (!state_)
        return false;
    std::lock_guard<std::mutex> g(state_->lock);
    if (state_->queue.empty())
        return false;
    record = std::move(state_->queue.front());
    state_->queue.pop_front();
    return true;
}

std::vector<std::vector<uint8_t>> InputReader::TakeAll()
{
    std::vector<std::vector<uint8_t>> all;
    if (!state_)
        return all;
    std::lock_guard<std::mutex> g(state_->lock);
    all.assign(std::make_move_iterator(state_->queue.begin()), std::make_move_iterator(state_->queue.end()));
    state_->queue.clear();
    return all;
}

size_t InputReader::Pending() const
{
    if (!state_)
        return 0;
    std::lock_guard<std::mutex> g(state_->lock);
    return state_->queue.size();
}

void InputReader::Clear()
{
    if (!state_)
        return;
    std::lock_guard<std::mutex> g(state_->lock);
    state_->queue.clear();
}

bool InputReader::WaitForData(uint32_t waitMs)
{
    if (!state_)
        return false;
    std::unique_lock<std::mutex> g(state_->lock);
    return state_->changed.wait_for(g, milliseconds(waitMs), [&] { return state_->signalled; });
}

void InputReader::ResetSignal()
{
    if (!state_)
        return;
    std::lock_guard<std::mutex> g(state_->lock);
    state_->signalled = false;
}

} // namespace zel::driver
