// Screenshots of what a user sees of the server, under a private X server
// with Wine's X11 driver: the tray menu, the configuration dialog and a
// monitor window, while a client speaks and writes braille to the tavrin
// driver on a simulated display. Each picture is saved as a PNG file in the
// folder given as the first argument and checked to show its window.
//   screenshot_tests.exe <folder>   (through run_with_sim.py --xvfb)
#include <gtest/gtest.h>

#include <cstring>

#include "png.h"
#include "zel/testkit/sim_display.h"
#include "zel/testkit/braille_driver.h"
#include "zel/braille.h"
#include "zel/client_share.h"
#include "zel/codes.h"
#include "zel/testkit/dialog_watcher.h"
#include "zel/testkit/process.h"
#include "zel/testkit/remote_list_view.h"
#include "zel/testkit/server_harness.h"

namespace zel::screenshots {
namespace {

std::wstring g_folder;

using testkit::waitUntil;

Picture capture(HWND window)
{
    Picture p;
    RECT box{};
    GetWindowRect(window, &box);
    p.width = box.right - box.left;
    p.height = box.bottom - box.top;
    if (p.width <= 0 || p.height <= 0)
        return p;
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = p.width;
    info.bmiHeader.biHeight = -p.height;   // top-down
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    HBITMAP dib = CreateDIBSection(memory, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ old = SelectObject(memory, dib);
    BitBlt(memory, 0, 0, p.width, p.height, screen, box.left, box.top, SRCCOPY | CAPTUREBLT);
    GdiFlush();
    p.rgb.resize(size_t(p.width) * size_t(p.height) * 3);
    const auto* bgra = static_cast<const uint8_t*>(bits);
    for (size_t i = 0; i < size_t(p.width) * size_t(p.height); ++i) {
        p.rgb[i * 3] = bgra[i * 4 + 2];
        p.rgb[i * 3 + 1] = bgra[i * 4 + 1];
        p.rgb[i * 3 + 2] = bgra[i * 4];
    }
    SelectObject(memory, old);
    DeleteObject(dib);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    return p;
}

// The share of pixels that are not the empty screen's black, and the number of colours seen.
struct Content {
    double drawn = 0;
    size_t colours = 0;
};

Content content(const Picture& p)
{
    size_t drawn = 0, pixels = size_t(p.width) * size_t(p.height);
    std::vector<uint32_t> seen;
    for (size_t i = 0; i < pixels; ++i) {
        uint32_t c = uint32_t(p.rgb[i * 3]) << 16 | uint32_t(p.rgb[i * 3 + 1]) << 8 | p.rgb[i * 3 + 2];
        drawn += c != 0;
        if (seen.size() < 16 && std::find(seen.begin(), seen.end(), c) == seen.end())
            seen.push_back(c);
    }
    return {pixels ? double(drawn) / double(pixels) : 0, seen.size()};
}

// Has the window and its controls drawn, waits until two pictures a moment
// apart agree, then saves and returns the picture.
Picture shoot(HWND window, const wchar_t* name)
{
    RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN | RDW_UPDATENOW);
    // A quarter of a second apart: longer than the X11 driver takes to flush a window's drawing.
    Picture p = capture(window), previous;
    for (DWORD start = GetTickCount(); GetTickCount() - start < 10000;) {
        Content c = content(p);
        if (c.drawn > 0.5 && c.colours >= 3 && p.rgb == previous.rgb)
            break;
        previous = p;
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 250, 0);
        p = capture(window);
    }
    std::vector<uint8_t> png = encodePng(p);
    HANDLE f = CreateFileW((g_folder + L"\\" + name).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD written = 0;
    WriteFile(f, png.data(), DWORD(png.size()), &written, nullptr);
    CloseHandle(f);
    return p;
}

void expectShows(HWND window, const Picture& p, const char* what)
{
    RECT box{};
    GetWindowRect(window, &box);
    EXPECT_EQ(p.width, box.right - box.left) << what;
    EXPECT_EQ(p.height, box.bottom - box.top) << what;
    EXPECT_GT(p.width, 50) << what;
    EXPECT_GT(p.height, 20) << what;
    Content c = content(p);
    EXPECT_GT(c.drawn, 0.5) << what;
    EXPECT_GE(c.colours, 3u) << what;
}

void writeText(const std::wstring& path, const std::string& text)
{
    HANDLE f = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD written = 0;
    WriteFile(f, text.data(), DWORD(text.size()), &written, nullptr);
    CloseHandle(f);
}

class Screenshots : public ::testing::Test {
protected:
    void SetUp() override
    {
        CreateDirectoryW(g_folder.c_str(), nullptr);
        testkit::resetSettings(1 << 3);
        folder = testkit::installProduct(L"screenshots", {{L"tavrin"}, {{L"fake_speech.dll", L"speech\\fake_speech.dll"}}});
        ASSERT_FALSE(folder.empty());
        std::wstring tavrinFolder = folder + L"\\tavrin", speechFolder = folder + L"\\speech";
        writeText(tavrinFolder + L"\\tavrin.sdi", "[ZEL Driver]\r\nname=Tavrin\r\ndriver=tavrin.dll\r\nexternal=0\r\n");
        writeText(speechFolder + L"\\speech.sdi",
                  "[ZEL Driver]\r\nname=Speech stand-in\r\ndriver=fake_speech.dll\r\nexternal=0\r\n");
        ASSERT_TRUE(display.connect(3));
        ASSERT_TRUE(testkit::startServer(server, folder, L"/s"));
        window = testkit::waitForServerWindow(share, server, 30000);
        ASSERT_NE(window, nullptr);
    }
    void TearDown() override
    {
        if (window)
            PostMessageW(window, WM_QUIT_REQUEST, 0, 0);
        if (server.waitExit(15000) == -1000)
            server.kill();
    }

    // One request of this client over the raw protocol.
    int request(HWND unit, UINT message, int32_t code)
    {
        channel->request.code = code;
        return int(testkit::sendTimed(unit, message, 0, record));
    }

    std::wstring folder;
    testkit::ChildProcess server;
    testkit::SharedView share, channelView;
    sim::SimDisplay display;
    HWND window = nullptr;
    ClientChannel* channel = nullptr;
    int32_t record = -1;
};

TEST_F(Screenshots, TrayMenuDialogAndMonitor)
{
    testkit::DialogWatcher answers(IDOK);
    auto* s = share.as<ClientShare>();
    // The client: speech to the stand-in synthesiser, braille to the simulated display.
    ASSERT_NE(testkit::sendTimed(window, WM_CONFIGURATION_REQUEST, CTL_DETECT, 0, 30000), -1);
    ASSERT_NE(testkit::sendTimed(window, WM_CLIENT_ATTACH, 0x5C, GetCurrentProcessId()), 0);
    ASSERT_TRUE(channelView.open(L"ZEL_CHANNEL_0000005C", sizeof(ClientChannel)));
    channel = channelView.as<ClientChannel>();
    record = testkit::findRecord(*s, 0x5C);
    auto synth = reinterpret_cast<HWND>(uintptr_t(s->synthUnits[1].low));
    auto braille = reinterpret_cast<HWND>(uintptr_t(s->brailleUnits[1].low));
    ASSERT_TRUE(synth && braille);
    ASSERT_EQ(request(synth, WM_DRIVER_REQUEST, REQ_OPEN_SYNTH), 0);
    ASSERT_EQ(request(braille, WM_BRAILLE_REQUEST, REQ_OPEN_BRAILLE), 0);

    // The tray menu, where the user's right click opens it.
    PostMessageW(window, WM_TRAY_CALLBACK, 1, WM_RBUTTONDOWN);
    HWND menu = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        return (menu = testkit::findProcessWindow(server.id(), L"#32768", nullptr)) && IsWindowVisible(menu);
    }, 10000));
    expectShows(menu, shoot(menu, L"tray-menu.png"), "tray menu");
    PostMessageW(menu, WM_KEYDOWN, VK_ESCAPE, 0);
    ASSERT_TRUE(waitUntil([&] { return !IsWindowVisible(menu); }, 5000));

    // The configuration dialog, moved to the top left.
    testkit::sendTimed(window, WM_CONFIGURATION_REQUEST, CTL_OPEN_CONFIGURATION, 0);
    HWND dialog = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        return (dialog = testkit::findProcessWindow(server.id(), L"#32770", L"ZEL Configuration")) && IsWindowVisible(dialog);
    }, 10000));
    SetWindowPos(dialog, HWND_TOP, 10, 10, 0, 0, SWP_NOSIZE);
    expectShows(dialog, shoot(dialog, L"configuration-dialog.png"), "configuration dialog");

    // The monitor of the Tavrin display's unit, fed while it is open.
    testkit::RemoteListView list(GetDlgItem(dialog, 1000));
    for (int r = 0; r < list.rows(); ++r)
        if (list.text(r, 2) == L"Tavrin")
            list.select(r);
    PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(1003, BN_CLICKED), 0);
    HWND monitor = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (monitor = FindWindowW(L"ZEL Monitor Window", nullptr)) && IsWindowVisible(monitor); }, 10000));
    SetWindowPos(monitor, HWND_TOP, 10, 420, 0, 0, SWP_NOSIZE);
    std::vector<DisplayCell> hello = testkit::brailleText("hello world", 40);
    channel->request.strip = 0;
    memcpy(channel->data, hello.data(), hello.size() * sizeof(DisplayCell));
    ASSERT_EQ(request(braille, WM_BRAILLE_REQUEST, REQ_SET_DISPLAY_STRIP), 0);
    channel->request.strip = 0;
    channel->request.param1 = 6;
    channel->request.value = 0xC0;
    channel->request.index = 0;
    ASSERT_EQ(request(braille, WM_BRAILLE_REQUEST, REQ_SET_CURSOR_STRIP), 0);
    expectShows(monitor, shoot(monitor, L"monitor-braille.png"), "braille monitor");

    // The synthesiser's monitor with a line of speech.
    for (int r = 0; r < list.rows(); ++r)
        if (list.text(r, 2) == L"Speech stand-in")
            list.select(r);
    PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(1003, BN_CLICKED), 0);
    HWND speech = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        speech = FindWindowW(L"ZEL Monitor Window", L"Synthesiser: Fake Synth 1 lang 44 (1)");
        return speech && IsWindowVisible(speech);
    }, 10000));
    SetWindowPos(speech, HWND_TOP, 620, 420, 0, 0, SWP_NOSIZE);
    const wchar_t text[] = L"Hello from the screen reader.";
    RequestHeader& r = channel->request;
    r.length = 0;
    r.param1 = r.param2 = 0;
    r.hasData = 1;
    r.hasAux = 1;
    memcpy(channel->data, text, sizeof text);
    int32_t voice[3] = {5, 7, 44};
    memcpy(channel->aux, voice, sizeof voice);
    ASSERT_EQ(request(synth, WM_DRIVER_REQUEST, REQ_APPEND), 0);
    ASSERT_EQ(request(synth, WM_DRIVER_REQUEST, REQ_SPEAK), 0);
    expectShows(speech, shoot(speech, L"monitor-speech.png"), "speech monitor");
}

} // namespace
} // namespace zel::screenshots

int wmain(int argc, wchar_t** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    zel::screenshots::g_folder = argc > 1 ? argv[1] : L".";
    return RUN_ALL_TESTS();
}
