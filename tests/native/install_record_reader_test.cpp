// Assembling the installation record from "PIIK", "PIIK2" and "zel.sys".
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <optional>
#include <string>

#include "install_record_reader.h"

namespace {

using zel::InstallRecord;
using zel::server::Bytes;
using zel::server::InstallRecordSources;
using zel::server::InstallRecordStatus;
using zel::server::readInstallRecord;

// Clears the whole field first and always leaves the last unit zero, so a longer text is cut to N
// - 1 units. "ZEL" just fits the tag's four units with its terminator.
template <size_t N>
void setText(zel::WChar (&field)[N], const char16_t* text)
{
    std::memset(field, 0, sizeof field);
    for (size_t i = 0; text[i] && i + 1 < N; ++i)
        field[i] = zel::WChar(text[i]);
}

// Two records that differ in every field, and whose 32-bit language and
// build differ from their 16-bit copies, so a result shows where each byte
// came from.
InstallRecord recordA()
{
    InstallRecord r{};
    setText(r.userName, u"Ada");
    setText(r.companyName, u"Analytical");
    setText(r.productName, u"ZEL");
    setText(r.productTag, u"ZEL");
    setText(r.version, u"3.17");
    r.language16 = 9;
    setText(r.installFolder, u"C:\\Zel");
    r.build16 = 201;
    // Not zero, so that a result shows whether the first two bytes of the "PIIK2" part were really
    // copied.
    r.reserved790 = 0x5A5A;
    r.language = 7;
    r.build = 202;
    r.beta = 3;
    return r;
}

InstallRecord recordB()
{
    InstallRecord r{};
    setText(r.userName, u"Bob");
    setText(r.companyName, u"Builders");
    setText(r.productName, u"Other");
    setText(r.productTag, u"OTH");
    setText(r.version, u"9.99");
    r.language16 = 31;
    setText(r.installFolder, u"D:\\Elsewhere");
    r.build16 = 150;
    r.reserved790 = 0x1111;
    r.language = 33;
    r.build = 151;
    r.beta = 1;
    return r;
}

// Returns exactly count bytes even where the record ends sooner: 40 bytes from offset 790 are 14
// of the record and 26 of filler. The second loop condition keeps the read inside the record.
Bytes bytesOf(const InstallRecord& r, size_t from, size_t count)
{
    auto* raw = reinterpret_cast<const uint8_t*>(&r);
    Bytes out(count, 0xEE);   // past the record: filler that must never be used
    for (size_t i = 0; i < count && from + i < sizeof r; ++i)
        out[i] = raw[from + i];
    return out;
}
// The two parts meet without a gap: 790 bytes here and 14 in piik2Of make up the 804 of the whole
// record. A longer size takes in bytes that belong to the second part, which the reader must not
// use.
Bytes piikOf(const InstallRecord& r, size_t size = 790) { return bytesOf(r, 0, size); }
Bytes piik2Of(const InstallRecord& r, size_t size = 14) { return bytesOf(r, 790, size); }
Bytes fileOf(const InstallRecord& r, size_t size) { return bytesOf(r, 0, size); }

// An absent value and an empty one are different inputs: std::nullopt for "PIIK" leads to
// NotFound, while Bytes{} is a value of length 0 and gives a zeroed record with status Ok.
InstallRecordSources keyOnly(std::optional<Bytes> piik, std::optional<Bytes> piik2)
{
    InstallRecordSources s;
    s.useKey = true;
    s.piik = std::move(piik);
    s.piik2 = std::move(piik2);
    return s;
}
// Leaves useKey at its default, which the cases without a key depend on.
InstallRecordSources fileOnly(std::optional<Bytes> file)
{
    InstallRecordSources s;
    s.useFile = true;
    s.file = std::move(file);
    return s;
}
InstallRecordSources keyAndFile(std::optional<Bytes> piik, std::optional<Bytes> piik2, std::optional<Bytes> file)
{
    InstallRecordSources s = keyOnly(std::move(piik), std::move(piik2));
    s.useFile = true;
    s.file = std::move(file);
    return s;
}

// Bytes 0-`count` of `from`, the rest zero, then language and build from the
// 16-bit copies: what a "PIIK" part without "PIIK2" yields.
InstallRecord piikPart(const InstallRecord& from, size_t count = 790)
{
    // count may not exceed the record's size. Starting from zero is what fills the rest after a
    // short value.
    InstallRecord r{};
    std::memcpy(&r, &from, count);
    // Has to follow the copy, as it reads what was copied. With 10 bytes language16 is still 0 and
    // so is language. With 268 bytes language16, at 266 and 267, is just included, so language
    // becomes 9 while build stays 0.
    r.language = r.language16;
    r.build = r.build16;
    return r;
}

struct ReaderCase {
    const char* name;
    // A function, so the sources are built when the case runs and not while the table is being set
    // up.
    std::function<InstallRecordSources()> sources;
    InstallRecordStatus status;
    std::function<InstallRecord()> expected;   // empty: contents are of no use then
};

// A file of 804 bytes is a full record and replaces everything from the key. One of 790 bytes only
// stands in for an absent "PIIK", and "PIIK2" is still applied on top when the key is in use. A
// file of another size counts as no file. "PIIK2" alone is not enough for a record.
const ReaderCase READER_CASES[] = {
    {"piik_alone", [] { return keyOnly(piikOf(recordA()), std::nullopt); },
     InstallRecordStatus::Ok, [] { return piikPart(recordA()); }},
    {"piik_and_piik2", [] { return keyOnly(piikOf(recordA()), piik2Of(recordA())); },
     InstallRecordStatus::Ok, [] { return recordA(); }},
    {"piik_short_rest_zero", [] { return keyOnly(piikOf(recordA(), 10), std::nullopt); },
     InstallRecordStatus::Ok, [] { return piikPart(recordA(), 10); }},
    {"piik_short_up_to_language16", [] { return keyOnly(piikOf(recordA(), 268), std::nullopt); },
     InstallRecordStatus::Ok, [] { return piikPart(recordA(), 268); }},
    {"piik_empty", [] { return keyOnly(Bytes{}, std::nullopt); },
     InstallRecordStatus::Ok, [] { return InstallRecord{}; }},
    {"piik_too_long_only_790_used", [] { return keyOnly(piikOf(recordA(), 804), std::nullopt); },
     InstallRecordStatus::Ok, [] { return piikPart(recordA()); }},
    {"piik_much_too_long", [] { return keyOnly(piikOf(recordA(), 4000), std::nullopt); },
     InstallRecordStatus::Ok, [] { return piikPart(recordA()); }},
    {"piik2_short_rest_zero", [] { return keyOnly(piikOf(recordA()), piik2Of(recordA(), 6)); },
     InstallRecordStatus::Ok,
     [] {
         InstallRecord r = recordA();   // 790-795 from PIIK2, build and beta zero-filled
         // Once "PIIK2" is present, even a short one, the 16-bit copies are no longer used: build
         // becomes 0 and not 201.
         r.build = 0;
         r.beta = 0;
         return r;
     }},
    {"piik2_too_long_only_14_used", [] { return keyOnly(piikOf(recordA()), piik2Of(recordA(), 40)); },
     InstallRecordStatus::Ok, [] { return recordA(); }},
    {"piik2_without_piik_or_file", [] { return keyOnly(std::nullopt, piik2Of(recordA())); },
     InstallRecordStatus::NotFound, nullptr},
    {"piik_wins_over_file_790", [] { return keyAndFile(piikOf(recordA()), std::nullopt, fileOf(recordB(), 790)); },
     InstallRecordStatus::Ok, [] { return piikPart(recordA()); }},
    {"file_790_when_piik_absent", [] { return keyAndFile(std::nullopt, std::nullopt, fileOf(recordB(), 790)); },
     InstallRecordStatus::Ok, [] { return piikPart(recordB()); }},
    {"file_790_then_piik2_from_key", [] { return keyAndFile(std::nullopt, piik2Of(recordA()), fileOf(recordB(), 790)); },
     InstallRecordStatus::Ok,
     [] {
         // A mixture: names and 16-bit fields come from B, so build16 is 150, and the last 14
         // bytes from A, so language is 7, build 202 and beta 3.
         InstallRecord r = recordB();
         InstallRecord a = recordA();
         std::memcpy(reinterpret_cast<uint8_t*>(&r) + 790, reinterpret_cast<const uint8_t*>(&a) + 790, 14);
         return r;
     }},
    {"file_790_alone", [] { return fileOnly(fileOf(recordB(), 790)); },
     InstallRecordStatus::Ok, [] { return piikPart(recordB()); }},
    {"file_804_alone", [] { return fileOnly(fileOf(recordB(), 804)); },
     InstallRecordStatus::Ok, [] { return recordB(); }},
    {"file_804_overrides_key", [] { return keyAndFile(piikOf(recordA()), piik2Of(recordA()), fileOf(recordB(), 804)); },
     InstallRecordStatus::Ok, [] { return recordB(); }},
    {"file_804_when_piik_absent", [] { return keyAndFile(std::nullopt, piik2Of(recordA()), fileOf(recordB(), 804)); },
     InstallRecordStatus::Ok, [] { return recordB(); }},
    {"file_789", [] { return fileOnly(fileOf(recordB(), 789)); }, InstallRecordStatus::NotFound, nullptr},
    {"file_791", [] { return fileOnly(fileOf(recordB(), 791)); }, InstallRecordStatus::NotFound, nullptr},
    {"file_803", [] { return fileOnly(fileOf(recordB(), 803)); }, InstallRecordStatus::NotFound, nullptr},
    {"file_805", [] { return fileOnly(fileOf(recordB(), 805)); }, InstallRecordStatus::NotFound, nullptr},
    {"file_empty", [] { return fileOnly(Bytes{}); }, InstallRecordStatus::NotFound, nullptr},
    {"other_size_file_leaves_piik", [] { return keyAndFile(piikOf(recordA()), std::nullopt, fileOf(recordB(), 805)); },
     InstallRecordStatus::Ok, [] { return piikPart(recordA()); }},
    {"key_values_ignored_without_key", [] {
         InstallRecordSources s = keyOnly(piikOf(recordA()), piik2Of(recordA()));
         // The values stay filled in, so only the switch can be what keeps them out.
         s.useKey = false;
         return s;
     },
     InstallRecordStatus::NotFound, nullptr},
    {"piik2_ignored_without_key", [] {
         InstallRecordSources s = fileOnly(fileOf(recordB(), 790));
         // If this were used, language and build would be A's 7 and 202. Expected are B's own
         // 16-bit copies, 31 and 150.
         s.piik2 = piik2Of(recordA());
         return s;
     },
     InstallRecordStatus::Ok, [] { return piikPart(recordB()); }},
    {"file_ignored_without_file", [] {
         InstallRecordSources s = fileOnly(fileOf(recordB(), 804));
         s.useFile = false;
         return s;
     },
     InstallRecordStatus::NotFound, nullptr},
    {"nothing", [] { return keyAndFile(std::nullopt, std::nullopt, std::nullopt); },
     InstallRecordStatus::NotFound, nullptr},
    {"no_sources_at_all", [] { return InstallRecordSources{}; }, InstallRecordStatus::NotFound, nullptr},
};

// The record with guard bytes behind it: a copy past byte 803 shows there.
#pragma pack(push, 4)
struct Guarded {
    InstallRecord record;
    uint8_t guard[64];
};
#pragma pack(pop)
// The guard must start right at byte 804. With padding in between, an overrun of a few bytes would
// land there unseen.
static_assert(offsetof(Guarded, guard) == sizeof(InstallRecord));

// The byte number points to the field and the part it came from: 790 and above belong to the
// "PIIK2" part.
std::string firstDifference(const InstallRecord& got, const InstallRecord& want)
{
    auto* g = reinterpret_cast<const uint8_t*>(&got);
    auto* w = reinterpret_cast<const uint8_t*>(&want);
    for (size_t i = 0; i < sizeof got; ++i)
        if (g[i] != w[i])
            return "byte " + std::to_string(i) + ": got " + std::to_string(g[i]) + ", want " + std::to_string(w[i]);
    return "";
}

void PrintTo(const ReaderCase& c, std::ostream* os) { *os << c.name; }

class ReaderTable : public ::testing::TestWithParam<ReaderCase> {};

TEST_P(ReaderTable, AssemblesTheRecord)
{
    const ReaderCase& c = GetParam();
    Guarded out;
    std::memset(&out, 0xA5, sizeof out);   // stale contents must not survive
    InstallRecordSources sources = c.sources();

    // Doesn't stop the test, so the contents and the guard are still examined after a wrong
    // status.
    EXPECT_EQ(readInstallRecord(sources, out.record), c.status);
    // A nullptr in the table makes an empty function, which tests false here, so the contents are
    // left unchecked for NotFound.
    if (c.expected) {
        InstallRecord want = c.expected();
        EXPECT_EQ(firstDifference(out.record, want), "");
    }
    // Runs for every status, since a failed read may not write past the record either. Fatal, to
    // report one spoilt byte instead of up to 64.
    for (uint8_t b : out.guard)
        ASSERT_EQ(b, 0xA5) << "written past the record";
}

INSTANTIATE_TEST_SUITE_P(Cases, ReaderTable, ::testing::ValuesIn(READER_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

// Takes all N units and doesn't stop at the terminator, so leftovers behind the text are noticed
// too. The cast relies on WChar being 16 bits wide.
template <size_t N>
std::u16string field(const zel::WChar (&f)[N])
{
    return std::u16string(reinterpret_cast<const char16_t*>(f), N);
}
// Brings the expected text to the same full length: "3.17" becomes four characters and two zero
// units. The text must not be longer than N, as resize would cut it.
template <size_t N>
std::u16string padded(const char16_t* text)
{
    std::u16string s(text);
    s.resize(N, u'\0');
    return s;
}

TEST(InstallRecordDefaults, AreTheBuiltInValuesWithEverythingElseZero)
{
    InstallRecord r = zel::server::defaultInstallRecord();
    EXPECT_EQ(field(r.userName), padded<41>(u"Unknown"));
    EXPECT_EQ(field(r.companyName), padded<41>(u"Unknown"));
    EXPECT_EQ(field(r.productName), padded<41>(u"ZEL"));
    EXPECT_EQ(field(r.productTag), padded<4>(u"ZEL"));
    EXPECT_EQ(field(r.version), padded<6>(u"3.17"));
    EXPECT_EQ(field(r.installFolder), padded<260>(u""));
    EXPECT_EQ(r.language, 44);
    EXPECT_EQ(r.build, 202);
    EXPECT_EQ(r.beta, 0);
    EXPECT_EQ(r.reserved790, 0);
}

TEST(InstallRecordText, TerminateTextFieldsEndsEveryTextAndTouchesNothingElse)
{
    InstallRecord r;
    // Every 16-bit unit becomes 0x4141, so no text has an end until the call gives it one.
    std::memset(&r, 0x41, sizeof r);   // no terminator anywhere
    InstallRecord want = r;
    // The last unit of each field is overwritten, so a text that fills its field loses its last
    // character. The copy was taken before the call, and any other changed byte shows up as a
    // difference.
    want.userName[40] = 0;
    want.companyName[40] = 0;
    want.productName[40] = 0;
    want.productTag[3] = 0;
    want.version[5] = 0;
    want.installFolder[259] = 0;

    zel::server::terminateTextFields(r);
    EXPECT_EQ(firstDifference(r, want), "");
}

} // namespace
