/*
 * Turns the raw values of a driver description into a DLL name, a readme location and a USB id. It
 * never touches the disk: readmeFor() asks its caller through a callback whether a file exists.
 * Comparisons ignore case for A to Z only, so they do not depend on the locale. A readme or USB id
 * that breaks the rules gives "!" or nullopt, not an error.
 */
#include "driver_description.h"

#include <array>

namespace zel::server {
namespace {

char16_t lower(char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c - u'A' + u'a') : c; }

bool endsWithNoCase(std::u16string_view text, std::u16string_view suffix)
{
    // Without this test the index below would wrap around for a text shorter than the suffix.
    if (text.size() < suffix.size())
        return false;
    for (size_t i = 0; i < suffix.size(); ++i)
        if (lower(text[text.size() - suffix.size() + i]) != lower(suffix[i]))
            return false;
    return true;
}

bool startsWithNoCase(std::u16string_view text, std::u16string_view prefix)
{
    if (text.size() < prefix.size())
        return false;
    for (size_t i = 0; i < prefix.size(); ++i)
        if (lower(text[i]) != lower(prefix[i]))
            return false;
    return true;
}

constexpr std::array<std::u16string_view, 7> README_EXTENSIONS = {u".chm", u".doc", u".docx", u".htm",
                                                                  u".pdf", u".rtf", u".txt"};

// Up to four hexadecimal digits.
std::optional<uint16_t> hex4(std::u16string_view& text)
{
    // Digits are taken off the front of the caller's text: "046d&pid_" gives 0x046D and leaves
    // "&pid_". A fifth digit stays in the text.
    uint32_t value = 0;
    size_t n = 0;
    while (n < text.size() && n < 4) {
        char16_t c = lower(text[n]);
        int digit = c >= u'0' && c <= u'9' ? c - u'0' : c >= u'a' && c <= u'f' ? c - u'a' + 10 : -1;
        if (digit < 0)
            break;
        value = value * 16 + uint32_t(digit);
        ++n;
    }
    // With no digit at all the text is left unchanged.
    if (n == 0)
        return std::nullopt;
    text.remove_prefix(n);
    return uint16_t(value);
}

} // namespace

std::u16string driverFileName(std::u16string_view value)
{
    std::u16string name(value);
    if (!endsWithNoCase(name, u".dll"))
        name += u".dll";
    return name;
}

std::u16string readmeFor(std::u16string_view value, std::u16string_view folder,
                         const std::function<bool(const std::u16string&)>& isFile)
{
    if (startsWithNoCase(value, u"http://"))
        return std::u16string(value);
    if (value.empty() || value == u"!")
        return u"!";
    bool documentExtension = false;
    for (std::u16string_view extension : README_EXTENSIONS)
        documentExtension |= endsWithNoCase(value, extension);
    std::u16string path = std::u16string(folder) + u"\\" + std::u16string(value);
    // The callback is asked only when the extension is a document's, so "setup.exe" gives "!" even
    // if it exists.
    return documentExtension && isFile(path) ? path : u"!";
}

std::optional<UsbId> parseUsbId(std::u16string_view text)
{
    if (!startsWithNoCase(text, u"vid_"))
        return std::nullopt;
    text.remove_prefix(4);
    auto vendor = hex4(text);
    if (!vendor || !startsWithNoCase(text, u"&pid_"))
        return std::nullopt;
    text.remove_prefix(5);
    auto product = hex4(text);
    // Leftover text fails the whole id, so a product of five digits is refused, not cut short.
    if (!product || !text.empty())
        return std::nullopt;
    return UsbId{*vendor, *product};
}

} // namespace zel::server
