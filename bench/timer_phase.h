// Sampling for the benchmarks of braille drivers behind their 120 ms timer.
// A latency through the timer is the wait for the next tick plus the way
// from the tick to the client; a sample that starts at a random phase of
// the period gives a median that wanders by several milliseconds from run
// to run (one of 150 uniform phases: about 5 ms) and hides what a driver
// adds. Here the phases are spread evenly over the period, in a shuffled
// order, and taken from the driver's last tick as the client saw it (its
// latest key message), so every driver meets every part of the period
// equally often. The start of a key sample is when the simulated display
// sent the key, on the clock of QueryPerformanceCounter.
#pragma once
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "bench_install.h"
#include "zel/testkit/sim_display.h"

namespace zel::bench {

class TimerPhases {
public:
    TimerPhases(int samples, double periodMs, unsigned seed) : periodMs_(periodMs)
    {
        std::mt19937 random(seed);
        std::uniform_real_distribution<double> within(0, 1);
        for (int i = 0; i < samples; ++i)
            phases_.push_back((i + within(random)) * periodMs / samples);
        std::shuffle(phases_.begin(), phases_.end(), random);
    }

    // Pumps messages until phase i of a period after the tick seen at
    // tickSeenMs (a client's clock; 0: none seen yet, start now).
    void waitFor(int i, double tickSeenMs) const
    {
        double now = nowMs();
        if (tickSeenMs <= 0) {
            pumpMs(phases_[size_t(i) % phases_.size()]);
            return;
        }
        double at = tickSeenMs + phases_[size_t(i) % phases_.size()];
        if (at < now)
            at += std::ceil((now - at) / periodMs_) * periodMs_;
        pumpMs(at - now);
    }

private:
    double periodMs_;
    std::vector<double> phases_;
};

// How many messages the simulated display has sent its host so far.
inline int sentCount(sim::SimDisplay& display)
{
    int count = 0;
    std::sscanf(display.command("sent").c_str(), "%d", &count);
    return count;
}

// When the display sent message number n (QueryPerformanceCounter ms); 0
// when it did not.
inline double sentAtMs(sim::SimDisplay& display, int n)
{
    int count = 0;
    double at = 0;
    std::sscanf(display.command("sent " + std::to_string(n)).c_str(), "%d %lf", &count, &at);
    return count >= n ? at : 0;
}

} // namespace zel::bench
