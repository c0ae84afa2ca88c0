// Writes debug lines through the shared debug output routine, for the tests
// of that routine:
//   dprintf_writer lines <count> <tag> [threads]   lines "<tag>:<thread>:<i>:<padding>"
//   dprintf_writer long                            one line of 2,000 characters
//   dprintf_writer groups <count> <tag> [threads]  groups of three lines "<tag>:<thread>:<i>:<n>"
//   dprintf_writer hold <held event> <done event>  holds the debug mutex until told
//   dprintf_writer abandon                         takes the debug mutex and ends holding it
//   dprintf_writer die-mid-line                    ends between taking the debug buffer and handing a line over
#include <windows.h>

#include <cstdlib>
#include <cwchar>
#include <string>
#include <thread>
#include <vector>

#include "zel/common/debug_output.h"
#include "zel/names.h"

// Runs write(thread, i) for i below count on each of `threads` threads.
template <class Write>
void onThreads(int threads, int count, Write write)
{
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
        workers.emplace_back([=] {
            for (int i = 0; i < count; ++i)
                write(t, i);
        });
    for (auto& w : workers)
        w.join();
}

int wmain(int argc, wchar_t** argv)
{
    if (argc < 2)
        return 2;
    std::wstring mode = argv[1];
    if ((mode == L"lines" || mode == L"groups") && argc >= 4) {
        int count = _wtoi(argv[2]);
        std::wstring tag = argv[3];
        int threads = argc >= 5 ? _wtoi(argv[4]) : 1;
        if (mode == L"lines") {
            onThreads(threads, count, [&](int t, int i) {
                // Long lines make a torn line easy to see.
                std::wstring padding(300 + t * 17, L'a' + t % 26);
                zel::dprintf(L"%ls:%d:%d:%ls\n", tag.c_str(), t, i, padding.c_str());
            });
        } else {
            onThreads(threads, count, [&](int t, int i) {
                zel::DebugLineGroup group;
                for (int n = 1; n <= 3; ++n)
                    zel::dprintf(L"%ls:%d:%d:%d\n", tag.c_str(), t, i, n);
            });
        }
        return 0;
    }
    if (mode == L"hold" && argc >= 4) {
        HANDLE mutex = CreateMutexW(nullptr, FALSE, zel::names::DEBUG_MUTEX);
        HANDLE held = CreateEventW(nullptr, TRUE, FALSE, argv[2]);
        HANDLE done = CreateEventW(nullptr, TRUE, FALSE, argv[3]);
        if (WaitForSingleObject(mutex, 5000) != WAIT_OBJECT_0)
            return 3;
        SetEvent(held);
        WaitForSingleObject(done, 30000);
        ReleaseMutex(mutex);
        return 0;
    }
    if (mode == L"long") {
        std::wstring text(2000, L'x');
        zel::dprintf(L"%ls", text.c_str());
        zel::dprintfA("%s:%d\n", "ansi", 7);
        return 0;
    }
    if (mode == L"abandon") {
        HANDLE mutex = CreateMutexW(nullptr, FALSE, zel::names::DEBUG_MUTEX);
        WaitForSingleObject(mutex, 1000);
        ExitThread(0);   // the mutex is abandoned, not released
    }
    if (mode == L"die-mid-line") {
        // What the system's writer does up to the copy, as a process killed there leaves it.
        HANDLE writers = CreateMutexW(nullptr, FALSE, L"DBWinMutex");
        HANDLE bufferReady = OpenEventW(SYNCHRONIZE, FALSE, L"DBWIN_BUFFER_READY");
        if (!writers || !bufferReady || WaitForSingleObject(writers, 5000) != WAIT_OBJECT_0 ||
            WaitForSingleObject(bufferReady, 5000) != WAIT_OBJECT_0)
            return 3;
        ExitProcess(0);
    }
    return 2;
}
