// The server's user-facing texts, each with its key in the prompts file.
// Platform-free.
#pragma once
#include <array>
#include <string>
#include <string_view>

namespace zel::server {

enum class Prompt {
    IDC_DRIVERS_GROUP, IDC_DRIVERS_NAME, IDC_DRIVERS_UNITS, IDC_ZELCONFIG, IDC_VIEWREADME,
    IDC_DETECT, IDC_ABOUT, IDOK_TEXT, IDD_INFOBOX, VERSION, BUILD, QUIT_CONFIRM, IDD_MESSAGE,
    REDETECT, RELOAD, STAGE1, NOTIFYCLIENT, CLOSEDRIVER, PLUGIN, STAGE2, CONFIG, MENU1, MENU2,
    STARTDRIVER, ZELINSTALLED, QUIT_HEADER, STRIP_DISPLAY, STRIP_STATUS, STRIP_KEY, BUTTON_ROUTE,
    BUTTON_AUXROUTE, DRIVER_FAIL, DRIVER_README_FAIL, CONFIG_CONNECTINTRO, CONFIG_CONNECT,
    CONFIG_CONNECTFAIL, CONFIG_CONNECTFAILINFO,
    Count
};
constexpr size_t PROMPT_COUNT = size_t(Prompt::Count);
constexpr size_t PROMPT_MAX_UNITS = 127;

struct PromptEntry {
    const char* key;
    const char* builtIn;   // "\n" in a text is the two characters backslash and n
};

// Indexed by Prompt.
extern const std::array<PromptEntry, PROMPT_COUNT> PROMPT_TABLE;

// Every backslash-n pair becomes a blank and a carriage return.
std::u16string expandLineBreaks(std::u16string_view text);

// Substitutes the arguments for the text's "%s" and "%d" markers in order and
// "%%" by "%"; everything else is literal. Prompts come from an editable file,
// so they are never handed to printf as formats.
std::u16string formatPrompt(std::u16string_view text, std::initializer_list<std::u16string_view> args);

} // namespace zel::server
