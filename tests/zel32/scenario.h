// Several client processes (api_client.exe) against the real server with
// fake drivers, driven through phases in a fixed order: each client is
// attached before the next starts (so the last started heads the client
// list), then phase k runs its steps on its one client while all others wait.
#pragma once
#include <string>
#include <vector>

#include "zel/testkit/fake_install.h"
#include "zel32_fixture.h"

namespace zel::testkit {

struct Phase {
    int client;
    std::wstring steps;
};

class ScenarioTest : public LibraryTest {
protected:
    // Leaves the desktop without a foreground window.
    static void dropForeground();
    // The server of a fresh install with these fakes (no foreground window
    // yet); null when it did not start.
    HWND startWith(std::vector<FakeDriver> fakes);
    // Starts one client per setup (its first steps), then runs the phases.
    // False when a client did not get through a phase in time.
    bool play(const std::vector<std::wstring>& setups, const std::vector<Phase>& phases);
    // Lets every client report its notifications ("notes") and end.
    void finish();

    // The "out ..." lines of a client, in order, without the timing.
    std::vector<std::string> outputs(int client) const;
    // The text after "<step> " of a client's nth such line.
    std::string reported(int client, const std::string& step, size_t nth = 0);
    // The client whose record owns the output, -1 for none, -2 for another record.
    int owner();
    const ClientRecord* record(int client);
    size_t switches() const { return debug->countContaining("ZEL32: switch from client"); }

    std::vector<DWORD> pids;
    std::vector<FakeDriver> drivers;
};

} // namespace zel::testkit
