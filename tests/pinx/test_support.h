// Helpers for the native tests: a library with a test host, tables from
// bytes written to temporary files, and translation shortcuts.
#pragma once
#include "case_file.h"
#include "library.h"
#include "native_host.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

namespace pinx::test {

// Gives the tests a library that reads its tables from real files. Bytes go to a file in a folder
// named after the process, and the fixture passes that path to the library, so loading takes the
// same way as for a shipped table. SetUp must have initialised the library before a helper loads
// or translates.
inline std::string TempPath(const std::string& name)
{
    auto dir = std::filesystem::temp_directory_path() / ("pinx-test-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    return (dir / name).string();
}

inline std::string WriteFile(const std::string& name, const std::string& bytes)
{
    std::string p = TempPath(name);
    // The unnamed stream is destroyed at the end of this statement, so the file is complete before
    // the caller loads it.
    std::ofstream(p, std::ios::binary) << bytes;
    return p;
}

inline std::string ReadFileBytes(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

// One rule line with its length field and CR LF.
inline std::string RuleLine(const std::string& match, const std::string& fields, const std::string& output)
{
    std::string body = match + "|" + fields + output;
    // The extra 1 is the length field itself. Above 9 the character simply runs on past '9': a
    // body of 12 gives 13, which is '='.
    return std::string(1, char('0' + body.size() + 1)) + body + "\r\n";
}

class LibraryTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(lib.init(), Result::Done); }
    void TearDown() override { lib.close(); }

    Result loadBytes(const std::string& bytes, int32_t* handle = nullptr, const std::string& name = "t.tbl")
    {
        return lib.loadTable(Widen(WriteFile(name, bytes)), handle);
    }
    Result loadShipped(const std::string& name, int32_t* handle = nullptr)
    {
        return lib.loadTable(Widen(std::string(PINX_TABLE_DIR) + "/" + name), handle);
    }
    // Translates and returns the result as Braille ASCII.
    std::string translate(const std::string& text, uint32_t options = 0, Result* result = nullptr)
    {
        std::u16string in = Widen(text);
        TranslateRequest rq;
        rq.options = options;
        rq.inputW = in.c_str();
        rq.wantPositionMap = true;
        Result r = lib.translate(rq);
        if (result)
            *result = r;
        // Comes back even when the translation failed, so a test that cares passes result.
        return Utf8(CellsAsAscii(lib.wideResult()));
    }

    // Must stay above lib, whose initialiser uses it.
    NativeHost host;
    Library lib{host};
};

inline const std::string kHeader = "[Tessel V2.01]\r\n";

} // namespace pinx::test
