/*
 * Installs fake drivers with a product, each in a numbered folder with its script and description
 * file, and follows them through their logs. CallLog rereads the logs at each query and leaves out
 * what came before the last mark. A test therefore marks, acts, and then reads or waits. A helper
 * starts the server from such a folder and waits for its window.
 */
#include "zel/testkit/fake_install.h"

#include <cstdio>

#include "zel/testkit/fake_driver_log.h"
#include "zel/testkit/wait_until.h"

namespace zel::testkit {

std::wstring installFakes(const std::wstring& name, std::vector<FakeDriver>& drivers)
{
    InstallParts parts;
    // Numbers start at 1 and keep two drivers with the same fake apart: a second "beta" lands in
    // "2_beta\beta.dll".
    for (size_t i = 0; i < drivers.size(); ++i)
        parts.extras.push_back({drivers[i].fake + L".dll", std::to_wstring(i + 1) + L"_" + drivers[i].fake + L"\\" +
                                                               drivers[i].fake + L".dll"});
    std::wstring folder = installProduct(name, parts);
    for (size_t i = 0; i < drivers.size(); ++i) {
        FakeDriver& d = drivers[i];
        std::wstring sub = folder + L"\\" + std::to_wstring(i + 1) + L"_" + d.fake;
        // Written back into the caller's vector, since the script and log functions identify a
        // fake by this path.
        d.dllPath = sub + L"\\" + d.fake + L".dll";
        fakes::resetFakeDriver(d.dllPath);
        fakes::writeFakeScript(d.dllPath, d.script);
        std::wstring sdi = sub + L"\\" + d.fake + L".sdi";
        if (FILE* f = _wfopen(sdi.c_str(), L"w")) {
            // Each wide character is narrowed to one char, so names have to be plain ASCII.
            std::string display(d.displayName.begin(), d.displayName.end());
            std::string dll(d.fake.begin(), d.fake.end());
            fprintf(f, "[ZEL Driver]\nname=%s\ndriver=%s.dll\nexternal=%d\n", display.c_str(), dll.c_str(),
                    d.external ? 1 : 0);
            fclose(f);
        }
    }
    return folder;
}

void CallLog::mark()
{
    // Marks are entry counts, not times. Calls and events have separate logs, so each needs its
    // own.
    callMark_ = fakes::readCalls(dll_).size();
    eventMark_ = fakes::readEvents(dll_).size();
}

std::vector<std::string> CallLog::calls() const
{
    std::vector<std::string> all = fakes::readCalls(dll_);
    // With a mark of 7 and 10 entries the last 3 remain. If the log has since become shorter than
    // the mark, the limit gives an empty list instead of an iterator past the end.
    return {all.begin() + std::min(callMark_, all.size()), all.end()};
}

std::vector<std::string> CallLog::callsOf(const std::string& entry) const
{
    std::vector<std::string> found;
    for (const std::string& c : calls())
        if (fakes::callName(c) == entry)
            found.push_back(c);
    return found;
}

bool CallLog::waitFor(const std::string& entry, size_t count, DWORD timeoutMs) const
{
    // Counts from the mark, not from the start of the wait, so calls already logged count too.
    return waitUntil([&] { return callsOf(entry).size() >= count; }, timeoutMs, 10);
}

std::vector<std::string> CallLog::events() const
{
    std::vector<std::string> all = fakes::readEvents(dll_);
    return {all.begin() + std::min(eventMark_, all.size()), all.end()};
}

HWND startServerIn(ChildProcess& server, SharedView& share, const std::wstring& folder, const std::wstring& arguments)
{
    // A server that fails to start gives null at once, without the 30 second wait for its window.
    if (!startServer(server, folder, arguments))
        return nullptr;
    return waitForServerWindow(share, server, 30000);
}

} // namespace zel::testkit
