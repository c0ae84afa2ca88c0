// What every server test needs: a debug-output capture that samples the
// published server window with each line, a dialog answerer, and a server in
// an install folder of its own.
#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "zel/client_share.h"
#include "zel/codes.h"
#include "zel/testkit/debug_capture.h"
#include "zel/testkit/dialog_watcher.h"
#include "zel/testkit/process.h"
#include "zel/testkit/server_harness.h"
#include "zel/testkit/wait_until.h"

namespace zel::testkit {

class ServerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        debug = std::make_unique<DebugCapture>([this](const std::string&) -> unsigned long long {
            // The server's published window at the moment the line was written.
            if (!sampler.data())
                sampler.open(L"Orvanel_ZEL32_SHARE_V200_", CLIENT_SHARE_SIZE);
            return sampler.data() ? sampler.as<ClientShare>()->serverWindow.low : 0;
        });
        ASSERT_TRUE(debug->ok());
        dialogs = std::make_unique<DialogWatcher>(IDOK);
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string(info->test_suite_name()) + "_" + info->name();
        for (char& c : name)
            if (c == '/')
                c = '_';
        folder = installProduct(std::wstring(name.begin(), name.end()));
    }

    void TearDown() override
    {
        // End servers first so nothing is left holding the shared objects.
        for (ChildProcess* p : {&server, &second})
            p->kill();
        debug.reset();
        dialogs.reset();
        share.close();
        sampler.close();
    }

    // Starts the server and waits for its window; fails the test when it never comes.
    HWND startAndWait(const std::wstring& arguments = L"/s", DWORD timeoutMs = 20000)
    {
        EXPECT_TRUE(startServer(server, folder, arguments));
        HWND window = waitForServerWindow(share, server, timeoutMs);
        EXPECT_NE(window, nullptr) << "server window never published";
        return window;
    }

    ClientShare* clientShare() const { return share.as<ClientShare>(); }

    // A fake driver in process, with a description file of our own.
    std::wstring addFake(const wchar_t* fake, const std::string& extra)
    {
        std::wstring dir = folder + L"\\" + fake;
        CreateDirectoryW(dir.c_str(), nullptr);
        std::wstring dll = dir + L"\\" + fake + L".dll";
        CopyFileW((binFolder() + L"\\" + fake + L".dll").c_str(), dll.c_str(), FALSE);
        std::string sdi = "[ZEL Driver]\r\nname=Fake\r\ndriver=" + std::string(fake, fake + wcslen(fake)) +
                          ".dll\r\nexternal=0\r\n" + extra;
        HANDLE f = CreateFileW((dir + L"\\fake.sdi").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        DWORD written = 0;
        WriteFile(f, sdi.data(), DWORD(sdi.size()), &written, nullptr);
        CloseHandle(f);
        return dll;
    }

    // Asks the server to quit and waits for the process to end.
    int quitServer(HWND window)
    {
        PostMessageW(window, WM_QUIT_REQUEST, 0, 0);
        return server.waitExit(15000);
    }

    std::unique_ptr<DebugCapture> debug;
    std::unique_ptr<DialogWatcher> dialogs;
    std::wstring folder;
    ChildProcess server, second;
    SharedView share, sampler;
};

} // namespace zel::testkit
