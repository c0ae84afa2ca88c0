/*
 * Finds the case files and tables and runs single cases against an implementation of PinxCalls.
 * RunCase opens a session, makes the wide call, compares text and map, and closes the session. For
 * plain ASCII cases it does the same again with the narrow call. Tables are found by FindTable and
 * then respelt by calls.path() before they are loaded, so the order is always name, file path,
 * implementation's path.
 */
#include "case_runner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

namespace pinx::test {

// The table folder is searched before the fixtures, so it wins when both hold the name. A name
// found in neither comes back unchanged.
std::string FindTable(const std::string& name)
{
    for (const char* dir : {PINX_TABLE_DIR, PINX_FIXTURE_DIR}) {
        std::string p = std::string(dir) + "/" + name;
        if (std::filesystem::exists(p))
            return p;
    }
    return name;
}

std::vector<std::string> CaseFiles()
{
    std::vector<std::string> files;
    for (const auto& e : std::filesystem::directory_iterator(PINX_CASE_DIR))
        if (e.path().extension() == ".cases")
            files.push_back(e.path().generic_string());
    // Directory iteration has no fixed order; sorting keeps the order of the tests the same from
    // run to run.
    std::sort(files.begin(), files.end());
    return files;
}

// Opens a session with the case's tables loaded.
static void OpenSession(PinxCalls& calls, const TranslationCase& c)
{
    ASSERT_EQ(calls.init(), 0);
    for (const std::string& t : c.also) {
        int32_t h = 0;
        ASSERT_EQ(calls.loadTable(calls.path(FindTable(t)), &h), 0) << t;
    }
    for (const std::string& t : c.exceptions) {
        int32_t h = 0;
        ASSERT_EQ(calls.loadTable(calls.path(FindTable(t)), &h), 0) << t;
        ASSERT_EQ(calls.addExceptions(h), 0);
    }
    // The case's own table is loaded after the additional and exception tables. The translate
    // calls name no table, so what they use depends on the state this order leaves in the session.
    int32_t handle = 0;
    ASSERT_EQ(calls.loadTable(calls.path(FindTable(c.table)), &handle), 0) << c.table;
}

void RunCase(PinxCalls& calls, const TranslationCase& c)
{
    SCOPED_TRACE(c.where + " (" + c.name + ")");
    OpenSession(calls, c);
    std::u16string out;
    std::vector<int32_t> map;
    EXPECT_EQ(calls.translateW(c.options, c.input, out, map), 0);
    EXPECT_EQ(Printable(CellsAsAscii(out)), Printable(c.output)) << "input: " << Printable(c.input);
    if (c.hasMap) {
        EXPECT_EQ(map, c.map) << "input: " << Printable(c.input);
    }
    EXPECT_EQ(calls.close(), 0);

    // The narrow call gives the same Braille ASCII for plain ASCII text (in
    // a session of its own: a $TT in the text changes the current table).
    bool ascii = std::all_of(c.input.begin(), c.input.end(), [](char16_t ch) { return ch < 0x80; }) &&
                 std::all_of(c.output.begin(), c.output.end(), [](char16_t ch) { return ch < 0x80; });
    // Below 0x80 each character fits in one byte, so the conversions to std::string further down
    // lose nothing.
    if (!ascii)
        return;
    OpenSession(calls, c);
    int result = 0;
    std::string narrow;
    // False means there is no narrow call to check; the session opened for it is still closed
    // below.
    if (calls.translateA(c.options, std::string(c.input.begin(), c.input.end()), narrow, result)) {
        EXPECT_EQ(result, 0);
        EXPECT_EQ(narrow, std::string(c.output.begin(), c.output.end())) << "narrow call";
    }
    EXPECT_EQ(calls.close(), 0);
}

} // namespace pinx::test
