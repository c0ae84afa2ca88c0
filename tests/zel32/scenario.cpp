/*
 * Turns a table of setups and phases into one script per client process, then steps the clients
 * through it by resuming named waits and watching for the lines they print. The process ids are
 * kept in start order, so a client's index in the setups leads to its process, its printed lines
 * and its record in the share. startWith has to come before play, and finish after it, because
 * each script stops at a last wait that finish releases.
 */
#include "scenario.h"

#include <sstream>

namespace zel::testkit {

HWND ScenarioTest::startWith(std::vector<FakeDriver> fakes)
{
    dropForeground();
    drivers = std::move(fakes);
    std::string n = testName();
    std::wstring folder = installFakes(std::wstring(n.begin(), n.end()), drivers);
    return startServerIn(server, share, folder);
}

void ScenarioTest::dropForeground()
{
    // A fresh desktop starts with its own window in the foreground; a window
    // that took the foreground and is gone leaves none.
    WNDCLASSW wc{};
    wc.lpfnWndProc = DefWindowProcW;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"ZelTestTransient";
    RegisterClassW(&wc);
    HWND w = CreateWindowExW(0, wc.lpszClassName, L"", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 50, 50, nullptr,
                             nullptr, wc.hInstance, nullptr);
    SetForegroundWindow(w);
    DestroyWindow(w);
}

bool ScenarioTest::play(const std::vector<std::wstring>& setups, const std::vector<Phase>& phases)
{
    for (size_t c = 0; c < setups.size(); ++c) {
        std::wstring steps = setups[c] + L" done setup";
        // Phases keep their global numbers inside each script: with phases for clients 1, 0, 1,
        // client 1 waits for p0 and p2 and client 0 for p1.
        for (size_t k = 0; k < phases.size(); ++k)
            if (phases[k].client == int(c))
                steps += L" wait p" + std::to_wstring(k) + L" " + phases[k].steps + L" done p" + std::to_wstring(k);
        steps += L" wait end notes end";
        pids.push_back(runClient(steps, L"api_client.exe"));
        // The next client starts after this line has arrived; otherwise the processes would race
        // for their places in the list.
        if (!line(pids.back(), "done setup"))
            return false;
    }
    for (size_t k = 0; k < phases.size(); ++k) {
        DWORD pid = pids.at(size_t(phases[k].client));
        std::string tag = "p" + std::to_string(k);
        resume(pid, tag);
        if (!line(pid, "done " + tag)) {
            ADD_FAILURE() << "client " << phases[k].client << " did not finish phase " << k;
            return false;
        }
    }
    return true;
}

void ScenarioTest::finish()
{
    for (DWORD pid : pids)
        resume(pid, "end");
    for (DWORD pid : pids)
        EXPECT_EQ(waitClientExit(pid), 0);
}

std::vector<std::string> ScenarioTest::outputs(int client) const
{
    std::string prefix = "zc " + std::to_string(pids.at(size_t(client))) + ": out ";
    std::vector<std::string> found;
    for (const DebugLine& l : debug->lines()) {
        if (l.text.compare(0, prefix.size(), prefix) != 0)
            continue;
        // The words are the call's name, its result and, for an index, two more values; what
        // follows is dropped, so "speak 15 1003" becomes "speak 15".
        std::istringstream words(l.text.substr(prefix.size()));
        std::string name, a, b, c;
        words >> name >> a;
        std::string item = name + " " + a;
        if (name == "index" && words >> b >> c)
            item += " " + b + " " + c;
        found.push_back(item);
    }
    return found;
}

std::string ScenarioTest::reported(int client, const std::string& step, size_t nth)
{
    return line(pids.at(size_t(client)), step, CLIENT_TIMEOUT_MS, nth).value_or("(none)");
}

const ClientRecord* ScenarioTest::record(int client)
{
    auto records = recordsOf(pids.at(size_t(client)));
    return records.empty() ? nullptr : records[0];
}

int ScenarioTest::owner()
{
    ClientShare* s = clientShare();
    if (!s || s->outputOwner == NO_RECORD)
        return -1;
    // outputOwner is a byte offset from the first record, so each record's address is turned into
    // such an offset before comparing.
    for (size_t c = 0; c < pids.size(); ++c)
        if (const ClientRecord* r = record(int(c)))
            if (reinterpret_cast<const uint8_t*>(r) - reinterpret_cast<const uint8_t*>(s->clients) == s->outputOwner)
                return int(c);
    return -2;
}

} // namespace zel::testkit
