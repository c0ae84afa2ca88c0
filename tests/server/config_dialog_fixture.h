// Server tests that drive the configuration dialog: drivers of our own
// naming, finding the dialog, and reading its driver list.
#pragma once
#include "zel/testkit/server_test.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "zel/testkit/fake_driver_log.h"
#include "zel/testkit/remote_list_view.h"

namespace zel::testkit {

constexpr wchar_t DIALOG_CLASS[] = L"#32770";
constexpr wchar_t DIALOG_TITLE[] = L"ZEL Configuration";

inline void writeText(const std::wstring& path, const std::string& text)
{
    HANDLE f = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD written = 0;
    WriteFile(f, text.data(), DWORD(text.size()), &written, nullptr);
    CloseHandle(f);
}

class ConfigDialogTest : public ServerTest {
protected:
    void SetUp() override
    {
        ServerTest::SetUp();
        DeleteFileW(settingsFile().c_str());
    }

    static std::wstring settingsFile()
    {
        wchar_t appData[MAX_PATH];
        GetEnvironmentVariableW(L"APPDATA", appData, MAX_PATH);
        return std::wstring(appData) + L"\\Orvanel\\ZEL\\ZELDriver.ini";
    }

    // A copy of fake DLL `fake` named `base` in a folder of its own, with a description file.
    std::wstring addDriver(const wchar_t* fake, const std::wstring& base, const std::string& name,
                           const std::string& extra = "")
    {
        std::wstring dir = folder + L"\\" + base;
        CreateDirectoryW(dir.c_str(), nullptr);
        std::wstring dll = dir + L"\\" + base + L".dll";
        CopyFileW((binFolder() + L"\\" + fake + L".dll").c_str(), dll.c_str(), FALSE);
        writeText(dir + L"\\driver.sdi", "[ZEL Driver]\r\nname=" + name + "\r\ndriver=" +
                                               std::string(base.begin(), base.end()) + ".dll\r\nexternal=0\r\n" + extra);
        return dll;
    }

    // Speech Fake (loaded), Classic Fake (loaded), Strip Fake (switched off, with a
    // readme nothing can open) and Another Speech (switched off, known as speech).
    void addFourDrivers()
    {
        speechDll = addDriver(L"fake_speech", L"speechfake", "Speech Fake");
        classicDll = addDriver(L"fake_classic", L"classicfake", "Classic Fake");
        stripDll = addDriver(L"fake_strip", L"stripfake", "Strip Fake", "enabled=0\r\nreadme=readme.docx\r\n");
        writeText(folder + L"\\stripfake\\readme.docx", "not a document");
        addDriver(L"fake_speech", L"otherspeech", "Another Speech", "enabled=0\r\ntype=1\r\n");
    }

    // The four drivers, the server started with "/c" and its dialog open.
    bool startWithDialog()
    {
        addFourDrivers();
        serverWindow = startAndWait(L"/s /c");
        dialog = serverWindow ? waitForDialog() : nullptr;
        if (dialog)
            driverList = std::make_unique<RemoteListView>(GetDlgItem(dialog, 1000));
        return dialog != nullptr;
    }

    HWND waitForDialog(DWORD timeoutMs = 15000)
    {
        HWND found = nullptr;
        // Shown only once its controls and rows are filled in.
        waitUntil([&] { return (found = findProcessWindow(server.id(), DIALOG_CLASS, DIALOG_TITLE)) && IsWindowVisible(found); },
                  timeoutMs);
        return found && IsWindowVisible(found) ? found : nullptr;
    }

    static std::vector<std::wstring> names(const RemoteListView& list)
    {
        std::vector<std::wstring> out;
        for (int r = 0; r < list.rows(); ++r)
            out.push_back(list.text(r, 2));
        return out;
    }

    static int rowOf(const RemoteListView& list, const std::wstring& name)
    {
        for (int r = 0; r < list.rows(); ++r)
            if (list.text(r, 2) == name)
                return r;
        return -1;
    }

    static long count(const std::wstring& dll, const std::string& call)
    {
        auto calls = fakes::readCalls(dll);
        return std::count_if(calls.begin(), calls.end(), [&](const std::string& l) { return l.rfind(call, 0) == 0; });
    }

    std::wstring speechDll, classicDll, stripDll;
    HWND serverWindow = nullptr;
    HWND dialog = nullptr;
    std::unique_ptr<RemoteListView> driverList;
};

} // namespace zel::testkit
