// Stands in for the support program that a report may start: it writes its
// parameter line to "support_call.txt" beside itself.
#include <windows.h>

#include <cstdio>
#include <string>

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR commandLine, int)
{
    wchar_t path[MAX_PATH];
    DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring file(path, n);
    file = file.substr(0, file.rfind(L'\\')) + L"\\support_call.txt";
    if (FILE* f = _wfopen(file.c_str(), L"wb")) {
        std::fwrite(commandLine, sizeof(wchar_t), wcslen(commandLine), f);
        std::fclose(f);
    }
    return 0;
}
