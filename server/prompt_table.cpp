/*
 * Holds the built-in wording of each prompt and the two text steps applied to it. The table
 * supplies file keys and fallback texts, expandLineBreaks converts the escapes once a text is
 * read, and formatPrompt fills in the markers when a text needs arguments. Both functions work on
 * copies and leave their input alone.
 */
#include "prompt_table.h"

namespace zel::server {

// Rows must stand in the order of enum Prompt, since the position is the only link between them. A
// row too many fails to compile, but a row too few leaves null pointers at the end of the array.
const std::array<PromptEntry, PROMPT_COUNT> PROMPT_TABLE = {{
    {"IDC_DRIVERS_GROUP", "Installed ZEL Drivers"},
    {"IDC_DRIVERS_NAME", "&Name"},
    {"IDC_DRIVERS_UNITS", "Units"},
    {"IDC_ZELCONFIG", "&Configure..."},
    {"IDC_VIEWREADME", "Dri&ver readme"},
    {"IDC_DETECT", "&Detect all devices now"},
    {"IDC_ABOUT", "&About..."},
    {"IDOK", "Close"},
    {"IDD_INFOBOX", "Info"},
    {"VERSION", "version"},
    {"BUILD", "build"},
    {"QUIT_CONFIRM", "There are applications still using ZEL. \\nAre you sure you want to quit?"},
    {"IDD_MESSAGE", "ZEL Configuration"},
    {"REDETECT", "You must press 'Detect All Devices Now' before \\nthe driver configuration changes will take effect."},
    {"RELOAD", "Press Enter once, then change your synthesiser hardware. \\n Press Enter again when you are ready."},
    {"STAGE1", "Hardware change stage 1"},
    {"NOTIFYCLIENT", "Notifying client applications..."},
    {"CLOSEDRIVER", "Closing driver..."},
    {"PLUGIN", "Press enter when your new hardware is plugged in."},
    {"STAGE2", "Hardware change stage 2"},
    {"CONFIG", "ZEL Configuration"},
    {"MENU1", "ZEL &Configuration"},
    {"MENU2", "&Quit Zel"},
    {"STARTDRIVER", "Starting driver..."},
    {"ZELINSTALLED", "Zel Installed"},
    {"QUIT_HEADER", "Quit Zel"},
    {"STRIP_DISPLAY", "Display Cell Strip"},
    {"STRIP_STATUS", "Status Cell Strip"},
    {"STRIP_KEY", "Key Strip"},
    {"BUTTON_ROUTE", "Routing button"},
    {"BUTTON_AUXROUTE", "Auxilary Routing button"},
    {"DRIVER_FAIL", "The %s driver has been disabled after repeated crashes."},
    {"DRIVER_README_FAIL", "Failed to open the driver readme file, %s: code %d"},
    {"CONFIG_CONNECTINTRO", "Connecting ..."},
    {"CONFIG_CONNECT", "Connecting to %s, please wait ..."},
    {"CONFIG_CONNECTFAIL", "Sorry, could not connect."},
    {"CONFIG_CONNECTFAILINFO", "Please check the settings"},
}};

std::u16string expandLineBreaks(std::u16string_view text)
{
    std::u16string out(text);
    // Comparing i + 1 with the size, not i with size - 1, keeps an empty text from wrapping round.
    for (size_t i = 0; i + 1 < out.size(); ++i) {
        if (out[i] == u'\\' && out[i + 1] == u'n') {
            // Two characters replace two, so the length stays the same and the copy can be edited
            // in place.
            out[i] = u' ';
            out[i + 1] = u'\r';
            ++i;
        }
    }
    return out;
}

std::u16string formatPrompt(std::u16string_view text, std::initializer_list<std::u16string_view> args)
{
    std::u16string out;
    auto next = args.begin();
    for (size_t i = 0; i < text.size(); ++i) {
        // A percent sign at the very end has no partner and is copied as it stands.
        if (text[i] == u'%' && i + 1 < text.size()) {
            char16_t kind = text[i + 1];
            if (kind == u'%') {
                out += u'%';
                ++i;
                continue;
            }
            if (kind == u's' || kind == u'd') {
                // Both markers take ready-made text, so a number must be formatted by the caller.
                // With one argument "A", "%s: code %d" becomes "A: code ", as a marker without an
                // argument vanishes; surplus arguments are ignored.
                if (next != args.end())
                    out += *next++;
                ++i;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

} // namespace zel::server
