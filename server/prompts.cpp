// The prompt texts: read from "zel%05d.ini" beside the server, which is
// written with the built-in texts when it does not exist.
#include <cstdio>
#include <string>

#include "server.h"

namespace zel::server {
namespace {

// Going through unsigned char keeps bytes above 127 from being sign-extended into wrong code
// units.
std::wstring widen(const char* text)
{
    std::wstring out;
    while (*text)
        out += wchar_t(static_cast<unsigned char>(*text++));
    return out;
}

} // namespace

void Server::loadPrompts()
{
    wchar_t fileName[32];
    // The language is padded to five digits: 9 gives "\zel00009.ini".
    swprintf(fileName, 32, L"\\zel%05d.ini", installRecord_.language);
    std::wstring path = programFolder_ + fileName;

    // An existing file is not rewritten, so edits to it survive; a key it lacks gets its built-in
    // text from the read below.
    if (GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES) {
        for (const PromptEntry& entry : PROMPT_TABLE)
            WritePrivateProfileStringW(L"ZEL", widen(entry.key).c_str(), widen(entry.builtIn).c_str(), path.c_str());
    }
    for (size_t i = 0; i < PROMPT_COUNT; ++i) {
        wchar_t text[PROMPT_MAX_UNITS + 1] = {};
        std::wstring builtIn = widen(PROMPT_TABLE[i].builtIn);
        // The read cuts a text at PROMPT_MAX_UNITS characters and always terminates it.
        GetPrivateProfileStringW(L"ZEL", widen(PROMPT_TABLE[i].key).c_str(), builtIn.c_str(), text,
                                 PROMPT_MAX_UNITS + 1, path.c_str());
        std::u16string expanded = expandLineBreaks(reinterpret_cast<const char16_t*>(text));
        prompts_[i].assign(reinterpret_cast<const wchar_t*>(expanded.c_str()), expanded.size());
    }
}

} // namespace zel::server
