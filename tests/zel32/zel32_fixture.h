// What the library's tests share: a debug-output capture that stamps every
// line with its arrival time, a dialog answerer, client processes
// (zel32_client.exe) driven by steps on their command line, install folders
// holding the real server or the stand-in, and the installation record.
#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "zel/client_share.h"
#include "zel/codes.h"
#include "zel/testkit/debug_capture.h"
#include "zel/testkit/dialog_watcher.h"
#include "zel/testkit/process.h"
#include "zel/testkit/server_harness.h"
#include "zel/testkit/wait_until.h"

namespace zel::testkit {

constexpr DWORD CLIENT_TIMEOUT_MS = 20000;

class LibraryTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // A client process running `steps`; its process id.
    DWORD runClient(const std::wstring& steps, const std::wstring& program = L"zel32_client.exe");
    // The integer after "<step> " in the client's first line "<step> ...",
    // waiting for it; nullopt when it never came.
    std::optional<long> result(DWORD pid, const std::string& step, DWORD timeoutMs = CLIENT_TIMEOUT_MS,
                               size_t nth = 0);
    // The whole text after "<step> " of that line.
    std::optional<std::string> line(DWORD pid, const std::string& step, DWORD timeoutMs = CLIENT_TIMEOUT_MS,
                                    size_t nth = 0);
    // The arrival tick of that line.
    std::optional<unsigned long long> arrival(DWORD pid, const std::string& text, DWORD timeoutMs);
    // Waits until the client reached "pause <tag>".
    bool paused(DWORD pid, const std::string& tag);
    // Lets the client go on past "pause <tag>" (or its threads, with tag "threads").
    void resume(DWORD pid, const std::string& tag);
    int waitClientExit(DWORD pid, DWORD timeoutMs = CLIENT_TIMEOUT_MS);

    // Install folders (C:\zeltest\<test name>...): the real server, or the
    // stand-in as zel.exe with its settings.
    std::wstring serverFolder();
    std::wstring standInFolder(const std::string& settings, const std::wstring& suffix = L"");
    // The installation record in the registry, naming `folder`.
    void writeRecord(const std::wstring& folder, int build = BUILD_NUMBER);
    static void clearRecord();

    // The server of `serverFolder()`, started by the test.
    HWND startRealServer();
    ClientShare* clientShare(const wchar_t* name = L"Orvanel_ZEL32_SHARE_V200_");
    // Records of the share that belong to `pid`.
    std::vector<const ClientRecord*> recordsOf(DWORD pid);
    // Processes started by the library (a stand-in, or the server), by their debug lines and windows.
    void killStartedServers();
    std::string testName() const;

    std::unique_ptr<DebugCapture> debug;
    std::unique_ptr<DialogWatcher> dialogs;
    std::vector<std::unique_ptr<ChildProcess>> clients;
    ChildProcess server;
    SharedView share;
    std::vector<HANDLE> events;
};

std::wstring channelName(DWORD channelId);
bool mappingExists(const std::wstring& name);

} // namespace zel::testkit
