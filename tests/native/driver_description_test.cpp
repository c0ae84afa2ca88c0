// The rules for the values of a driver description file.
#include <gtest/gtest.h>

#include <set>

#include "driver_description.h"

namespace zel::server {
namespace {

// Only the end of the value counts. "tavrin.dl" doesn't end in the extension and gets all of it,
// giving "tavrin.dl.dll", while a name that has it keeps its own spelling and a folder in front is
// left alone.
TEST(DriverFileName, DllIsAppendedUnlessPresentInAnyCase)
{
    const std::pair<std::u16string, std::u16string> cases[] = {
        {u"tavrin", u"tavrin.dll"},
        {u"tavrin.dll", u"tavrin.dll"},
        {u"TAVRIN.DLL", u"TAVRIN.DLL"},
        {u"tavrin.Dll", u"tavrin.Dll"},
        {u"tavrin.dl", u"tavrin.dl.dll"},
        {u"sub\\tavrin", u"sub\\tavrin.dll"},
    };
    for (const auto& [value, expected] : cases)
        EXPECT_EQ(driverFileName(value), expected);
}

TEST(Readme, WebAddressesPassAndFilesNeedADocumentExtensionAndToExist)
{
    // The lookup is passed in as a function, so no real files are needed. Its set is
    // case-sensitive, so a value is found only if folder, backslash and name are joined unchanged.
    // x.exe is listed to show that the extension alone rules it out; "!" is the answer for no
    // readme.
    std::set<std::u16string> files = {u"C:\\d\\read.txt", u"C:\\d\\Guide.PDF", u"C:\\d\\x.exe", u"C:\\d\\book.docx"};
    auto isFile = [&](const std::u16string& p) { return files.count(p) > 0; };
    const std::pair<std::u16string, std::u16string> cases[] = {
        {u"http://example.org/help", u"http://example.org/help"},
        {u"HTTP://EXAMPLE.ORG", u"HTTP://EXAMPLE.ORG"},
        {u"https://example.org", u"!"},            // only the plain scheme is a web address
        {u"read.txt", u"C:\\d\\read.txt"},
        {u"Guide.PDF", u"C:\\d\\Guide.PDF"},
        {u"book.docx", u"C:\\d\\book.docx"},
        {u"x.exe", u"!"},                          // not a document
        {u"missing.txt", u"!"},                    // not there (or a folder)
        {u"!", u"!"},
        {u"", u"!"},
    };
    for (const auto& [value, expected] : cases)
        EXPECT_EQ(readmeFor(value, u"C:\\d", isFile), expected);
}

// Either part takes one to four hex digits: "vid_1" gives 1, five digits or none are refused, and
// the prefixes may be in either case.
TEST(UsbId, VendorAndProductInHexWithNothingAfter)
{
    struct Case {
        std::u16string text;
        bool valid;
        // Read only for valid cases.
        uint16_t vendor, product;
    };
    const Case cases[] = {
        {u"vid_0403&pid_6001", true, 0x0403, 0x6001},
        {u"VID_1C71&PID_C004", true, 0x1C71, 0xC004},
        {u"vid_1&pid_2", true, 1, 2},
        {u"vid_0403&pid_6001x", false, 0, 0},
        {u"vid_0403 pid_6001", false, 0, 0},
        {u"vid_&pid_6001", false, 0, 0},
        {u"vid_12345&pid_6001", false, 0, 0},
        {u"", false, 0, 0},
    };
    for (const Case& c : cases) {
        auto id = parseUsbId(c.text);
        // Fatal, and the text in the message is narrowed to char, which suits these ASCII cases.
        ASSERT_EQ(id.has_value(), c.valid) << std::string(c.text.begin(), c.text.end());
        if (id) {
            EXPECT_EQ(id->vendor, c.vendor);
            EXPECT_EQ(id->product, c.product);
        }
    }
}

} // namespace
} // namespace zel::server
