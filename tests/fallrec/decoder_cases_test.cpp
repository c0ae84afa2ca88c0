// Golden cases of the fault-listing decoder, one file per instruction family
// in cases/. A line is
//     bytes | address | hexText | text | remark | length | prefixCount
// and checks the first item decoded from the bytes at the address.
// After an intended change, ZEL_REBASE=1 rewrites the expected columns from
// what the decoder now produces (comments and bytes stay as they are).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "decoder/decoder.h"

using zel::fallrec::DecodedInstruction;

namespace {

// The separator is a bar with a space on both sides, so a bar without them stays part of its
// field. An empty column is kept as an empty string: "nop |  | 1" gives "nop", "" and "1", which
// keeps the later columns at their indexes.
std::vector<std::string> split(const std::string& line)
{
    std::vector<std::string> fields;
    size_t from = 0;
    for (;;) {
        size_t bar = line.find(" | ", from);
        fields.push_back(line.substr(from, bar == std::string::npos ? std::string::npos : bar - from));
        if (bar == std::string::npos)
            break;
        from = bar + 3;
    }
    // Only spaces are trimmed, so columns can be padded for alignment without changing what is
    // compared.
    for (auto& f : fields) {
        while (!f.empty() && f.back() == ' ')
            f.pop_back();
        while (!f.empty() && f.front() == ' ')
            f.erase(f.begin());
    }
    return fields;
}

// Bytes are hex numbers parted by whitespace. A token that does not start as a hex number makes
// std::stoul throw, which fails the test.
std::vector<uint8_t> parseBytes(const std::string& text)
{
    std::vector<uint8_t> bytes;
    std::istringstream in(text);
    std::string b;
    while (in >> b)
        bytes.push_back(uint8_t(std::stoul(b, nullptr, 16)));
    return bytes;
}

// The address reaches the record through prepareInstruction, so that call has to come before the
// decode. Bytes left over after the first item are ignored.
DecodedInstruction decodeFirst(const std::vector<uint8_t>& bytes, uint32_t address)
{
    DecodedInstruction record;
    zel::fallrec::prepareInstruction(record, address);
    size_t index = 0;
    zel::fallrec::decodeInstruction(record, bytes.data(), bytes.size(), index);
    return record;
}

// Builds a line in the layout that split reads back. The byte and address columns are copied as
// text from the case file, so a rebase does not reformat them beyond trimming.
std::string caseLine(const std::string& bytes, const std::string& address, const DecodedInstruction& r)
{
    std::ostringstream out;
    out << bytes << " | " << address << " | " << r.hexText << " | " << r.text << " | " << r.remark << " | "
        << unsigned(r.length) << " | " << unsigned(r.prefixCount);
    std::string line = out.str();
    while (!line.empty() && line.back() == ' ')
        line.pop_back();
    return line;
}

std::vector<std::filesystem::path> caseFiles()
{
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(FALLREC_CASE_DIR))
        if (entry.path().extension() == ".cases")
            files.push_back(entry.path());
    // Directory iteration has no specified order; sorting makes failures appear in the same order
    // on each run.
    std::sort(files.begin(), files.end());
    return files;
}

} // namespace

TEST(DecoderGoldenCases, EveryFamilyFileMatches)
{
    // Being set is enough: ZEL_REBASE=0 also rewrites the files.
    bool rebase = std::getenv("ZEL_REBASE") != nullptr;
    auto files = caseFiles();
    ASSERT_FALSE(files.empty()) << "no case files in " << FALLREC_CASE_DIR;
    size_t cases = 0;
    for (const auto& path : files) {
        std::ifstream in(path);
        std::vector<std::string> lines;
        std::string line;
        int number = 0;
        while (std::getline(in, line)) {
            ++number;
            // Removed before the blank-line test, so that an empty line of a CRLF file is still
            // seen as empty.
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            if (line.empty() || line[0] == '#') {
                lines.push_back(line);
                continue;
            }
            auto f = split(line);
            // Two columns are enough here so that a new case can be entered as "90 | 00401000" and
            // completed by a rebase. A comparing run asks for all seven below, before it indexes
            // them.
            ASSERT_GE(f.size(), 2u) << path << ":" << number;
            auto bytes = parseBytes(f[0]);
            ASSERT_FALSE(bytes.empty()) << path << ":" << number;
            DecodedInstruction r = decodeFirst(bytes, uint32_t(std::stoul(f[1], nullptr, 16)));
            std::string actual = caseLine(f[0], f[1], r);
            lines.push_back(actual);
            ++cases;
            if (rebase)
                continue;
            ASSERT_EQ(f.size(), 7u) << path << ":" << number;
            std::string where = path.filename().string() + ":" + std::to_string(number) + " (" + f[0] + ")";
            EXPECT_EQ(r.hexText, f[2]) << where;
            EXPECT_EQ(r.text, f[3]) << where;
            EXPECT_EQ(r.remark, f[4]) << where;
            EXPECT_EQ(std::to_string(r.length), f[5]) << where;
            EXPECT_EQ(std::to_string(r.prefixCount), f[6]) << where;
        }
        if (rebase) {
            // Reached after the whole file has been parsed; a malformed line ends the test earlier
            // and leaves that file as it was. Binary mode keeps the line ends as a bare "\n".
            std::ofstream out(path, std::ios::binary | std::ios::trunc);
            for (const auto& l : lines)
                out << l << "\n";
        }
    }
    // Catches case files that hold nothing but comments, which would otherwise pass without a
    // check.
    EXPECT_GT(cases, 0u);
}
