// Prints what a running server publishes in the client shared memory, over
// the raw protocol. Used by the demo; `zelstatus /wait` first waits up to 30 s
// for the server window, `zelstatus /quit` then asks the server to quit.
#include <windows.h>

#include <cstdio>
#include <cwchar>

#include "zel/client_share.h"
#include "zel/codes.h"
#include "zel/common/client_list.h"

int wmain(int argc, wchar_t** argv)
{
    bool wait = false, quit = false;
    for (int i = 1; i < argc; ++i) {
        // Case is ignored, the order of the switches does not matter, and unknown arguments are
        // passed over.
        wait |= _wcsicmp(argv[i], L"/wait") == 0;
        quit |= _wcsicmp(argv[i], L"/quit") == 0;
    }
    HANDLE mapping = nullptr;
    const zel::ClientShare* share = nullptr;
    HWND server = nullptr;
    // 300 tries with a sleep of 100 ms make up the 30 s; without /wait there is a single pass.
    for (int tries = 0; tries < (wait ? 300 : 1) && !server; ++tries) {
        // The mapping and the view are kept between tries, so once they are there only the window
        // is looked for again.
        if (!mapping)
            mapping = OpenFileMappingW(FILE_MAP_READ | FILE_MAP_WRITE, FALSE, L"Orvanel_ZEL32_SHARE_V200_");
        if (mapping && !share)
            share = static_cast<const zel::ClientShare*>(
                MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, zel::CLIENT_SHARE_SIZE));
        if (share) {
            // Window handles have 32 significant bits even in a 64-bit process, so the low half is
            // enough to rebuild one.
            HWND w = reinterpret_cast<HWND>(uintptr_t(share->serverWindow.low));
            // A handle whose window is gone counts as no server yet.
            if (w && IsWindow(w))
                server = w;
        }
        if (!server && wait)
            Sleep(100);
    }
    if (!server) {
        std::printf("No server is running.\n");
        return 1;
    }
    // Stays 0 when no answer comes within 5 s, and is then printed as build 0.
    DWORD_PTR version = 0;
    SendMessageTimeoutW(server, zel::WM_QUERY_VERSION, 0, 0, SMTO_NORMAL, 5000, &version);
    int slots[zel::MAX_CLIENTS];
    int clients = zel::collectLinkedSlots(*share, slots);
    // A reference into the shared view, not a copy: the fields are read when they are printed.
    const zel::LoadStatistics& s = share->loadStatistics;
    std::printf("Server window %p answers build %u; %d client(s) attached.\n", static_cast<void*>(server),
                unsigned(version), clients);
    std::printf("Drivers loaded %u, without units %u, not loaded %u, failed %u, pending %u; "
                "synthesiser units %u, braille units %u.\n",
                s.driversLoaded, s.driversWithoutUnits, s.driversNotLoaded, s.driversFailed, s.driversPending,
                s.synthUnitTotal, s.brailleUnitTotal);
    // Comes last, so the figures above are read before the server is asked to go.
    if (quit) {
        DWORD_PTR r = 0;
        SendMessageTimeoutW(server, zel::WM_QUIT_REQUEST, 0, 0, SMTO_NORMAL, 5000, &r);
        std::printf("Asked the server to quit.\n");
    }
    return 0;
}
