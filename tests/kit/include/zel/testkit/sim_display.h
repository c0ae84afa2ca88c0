// The Windows side of the simulated displays' control interface: one line
// per command over a loopback socket to the simulator that run_with_sim.py
// started (its ports are in the environment variable ZEL_SIM).
#pragma once
#include <string>

#include "zel/testkit/wait_until.h"

namespace zel::sim {

class SimDisplay {
public:
    // The display on COM<com>; false when the runner started none there.
    bool connect(int com);
    ~SimDisplay();
    // One command, one reply line ("" when the simulator is unreachable).
    std::string command(const std::string& line);

    struct Shown {
        int frames = 0;
        std::string hex;       // device bytes
        std::string braille;   // UTF-8 Unicode braille
    };
    Shown cells();
    // Waits until the shown cells' hex starts with `hexPrefix`; false on time-out.
    bool waitForCells(const std::string& hexPrefix, unsigned timeoutMs, bool pumpMessages = true);
    // Waits until more than `frames` frames were shown.
    bool waitForFrames(int frames, unsigned timeoutMs, bool pumpMessages = true);
    // The connected socket (a SOCKET), for a peer that also reads on its own.
    unsigned long long socketHandle() const { return socket_; }

private:
    unsigned long long socket_ = ~0ull;
};

} // namespace zel::sim
