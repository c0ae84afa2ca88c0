// The demo client: installs the product with the tavrin driver into
// C:\zeldemo, starts the server from there, writes a line of braille to the
// display that the driver found, and prints the keys pressed on it (the
// simulated display presses them on our command).
//   braille_demo.exe
#include <windows.h>

#include <cstdio>
#include <string>

#include "zel/testkit/raw_braille_client.h"
#include "zel/testkit/sim_display.h"
#include "zel/codes.h"
#include "zel/names.h"
#include "zel/testkit/install.h"

namespace {

// Letters of the standard braille alphabet as BrailleCells (bits 0..7 are dots 1, 4, 2, 5, 3, 6, 7, 8).
const char* const LETTER_DOTS[26] = {"1",    "12",   "14",   "145",  "15",   "124",  "1245", "125",  "24",
                                     "245",  "13",   "123",  "134",  "1345", "135",  "1234", "12345", "1235",
                                     "234",  "2345", "136",  "1236", "2456", "1346", "13456", "1356"};
// Indexed by dot number, so entry 0 is only a filler. The cell keeps dots in the order 1, 4, 2, 5,
// 3, 6: "h" is dots 1, 2, 5, which go to bits 0, 2 and 3 and give 0x0D.
const int CELL_BIT_OF_DOT[7] = {0, 0, 2, 4, 1, 3, 5};

std::vector<zel::DisplayCell> cellsOf(const std::string& text, size_t count)
{
    // The result has exactly count cells whatever the text: longer text is cut, and the rest of
    // the row stays blank. A character outside a to z, such as the space in "hello world", keeps
    // its blank cell too.
    std::vector<zel::DisplayCell> cells(count, zel::DisplayCell{0, 0});
    for (size_t i = 0; i < text.size() && i < count; ++i)
        if (text[i] >= 'a' && text[i] <= 'z')
            for (const char* d = LETTER_DOTS[text[i] - 'a']; *d; ++d)
                cells[i].pattern |= uint8_t(1u << CELL_BIT_OF_DOT[*d - '0']);
    return cells;
}

int fail(const char* what)
{
    // Returning the exit code lets callers before the server start write "return fail(...)", and
    // later ones store it in rc and still reach the shutdown.
    std::printf("demo client: %s\n", what);
    return 1;
}

} // namespace

int wmain()
{
    using namespace zel;
    std::wstring folder = testkit::installProduct(L"C:\\zeldemo", {{L"tavrin"}});
    if (folder.empty())
        return fail("the product could not be installed");
    // Detection may probe only COM3, where the simulated display is.
    HKEY key = nullptr;
    // Bit n of the mask stands for COMn, so 1 << 3 = 8 allows port 3 alone. It is written before
    // the server process is created, so that the first detection can already see it.
    DWORD mask = 1u << 3;
    RegCreateKeyExW(HKEY_LOCAL_MACHINE, names::SETTINGS_KEY, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr);
    RegSetValueExW(key, L"Serial Ports", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&mask), sizeof mask);
    RegCloseKey(key);

    // CreateProcessW may modify its command line, so this must be a writable string and not a
    // literal. The quotes keep the path one argument even if it contains spaces.
    std::wstring command = L"\"" + folder + L"\\Zel.exe\" /s";
    STARTUPINFOW si{sizeof si};
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, folder.c_str(), &si, &pi))
        return fail("the server did not start");
    CloseHandle(pi.hThread);
    std::printf("demo client: server started, waiting for the braille display...\n");

    // From here on the server is running, so failures are kept in rc instead of returning early;
    // the steps at the end must still stop it.
    int rc = 0;
    {
        // The inner scope destroys the client and the display connection before the server is
        // asked to quit.
        sim::RawBrailleClient client;
        sim::SimDisplay display;
        if (!display.connect(3))
            rc = fail("no simulated display on COM3");
        else if (!client.attach(60000) || !client.query() || !client.open())
            rc = fail(("no braille unit: " + client.error).c_str());
        if (rc == 0) {
            std::printf("demo client: found \"%ls\" with %u cells\n", client.info.modelName, client.strips[0].count);
            std::string text = "hello world";
            client.setCells(0, cellsOf(text, client.strips[0].count));
            std::printf("demo client: wrote \"%s\"\n", text.c_str());
            // The write passes through the server, so the display shows it later. The display
            // numbers dots 1 to 8 as bits 0 to 7, unlike cellsOf: "hel" is 13 11 07 in hex here.
            display.waitForCells("131107", 5000);
            std::printf("demo client: the display shows  %s\n", display.cells().braille.c_str());
            std::printf("demo client: pressing the routing key over cell 6 on the display...\n");
            display.command("route 6");
            // One routing command gives two events, the press and the release. The count is a
            // running total, so the buttons below wait for 3.
            client.waitForKeys(2, 5000);
            std::printf("demo client: pressing display buttons 0 and 2 together...\n");
            display.command("keys 05 00 00 00");
            client.waitForKeys(3, 5000);
            for (const auto& k : client.keys) {
                // The size tells the kinds apart: routing events carry a whole RoutingKey, button
                // events a bit field with one bit per button. Byte 0x05 has bits 0 and 2 set and
                // prints " 0 2".
                if (k.data.size() == sizeof(RoutingKey)) {
                    RoutingKey r;
                    memcpy(&r, k.data.data(), sizeof r);
                    std::printf("demo client: key event: routing key over cell %d %s\n", r.cell,
                                r.action ? "pressed" : "released");
                } else {
                    std::string keys;
                    for (size_t i = 0; i < k.data.size() * 8; ++i)
                        if (k.data[i / 8] & (1u << (i % 8)))
                            keys += " " + std::to_string(i);
                    std::printf("demo client: key event: buttons%s (strip %d)\n", keys.c_str(), k.strip);
                }
            }
            if (client.keys.size() < 3)
                rc = fail("not every key came back");
            client.close();
        }
    }
    HWND server = FindWindowW(nullptr, L"Zelbridge");
    if (server)
        PostMessageW(server, WM_QUIT_REQUEST, 0, 0);
    // The server gets 15 seconds to stop by itself; after that it is ended by force, so that the
    // demo leaves no process behind.
    if (WaitForSingleObject(pi.hProcess, 15000) != WAIT_OBJECT_0)
        TerminateProcess(pi.hProcess, 1);
    CloseHandle(pi.hProcess);
    std::printf("demo client: server stopped\n");
    return rc;
}
