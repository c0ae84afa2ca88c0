// Writes debug lines through the shared debug output routine, for the tests
// of that routine:
//   dprintf_writer lines <count> <tag> [threads]   lines "<tag>:<thread>:<i>:<padding>"
//   dprintf_writer long                            one line of 2,000 characters
//   dprintf_writer abandon                         takes the debug mutex and ends holding it
#include <windows.h>

#include <cstdlib>
#include <cwchar>
#include <string>
#include <thread>
#include <vector>

#include "zel/common/debug_output.h"
#include "zel/names.h"

int wmain(int argc, wchar_t** argv)
{
    if (argc < 2)
        return 2;
    std::wstring mode = argv[1];
    if (mode == L"lines" && argc >= 4) {
        int count = _wtoi(argv[2]);
        std::wstring tag = argv[3];
        int threads = argc >= 5 ? _wtoi(argv[4]) : 1;
        std::vector<std::thread> workers;
        for (int t = 0; t < threads; ++t) {
            workers.emplace_back([=] {
                // Long lines make a torn line easy to see.
                std::wstring padding(300 + t * 17, L'a' + t % 26);
                for (int i = 0; i < count; ++i)
                    zel::dprintf(L"%ls:%d:%d:%ls\n", tag.c_str(), t, i, padding.c_str());
            });
        }
        for (auto& w : workers)
            w.join();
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
    return 2;
}
