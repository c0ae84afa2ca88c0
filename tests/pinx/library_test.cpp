// The session and the table store: handles, reloading, unloading, the
// exception list, settings and the results of misuse.
#include "test_support.h"

namespace pinx::test {
namespace {

// Takes a session through loading, reloading, selecting and unloading tables, and checks both the
// result codes and what the store holds afterwards. The tables are built in memory: kForward turns
// A into X, and kBack, marked by $DI 1, turns X into A, so a single translated letter shows
// whether a table is in use. The tests start with the session already open, and those that close
// it open it again before they end.
const std::string kForward = kHeader + "$ID FWD\r\n" + RuleLine("A", "__131", "X");
const std::string kBack = kHeader + "$DI 1\r\n" + RuleLine("X", "__131", "A");

TEST_F(LibraryTest, HandlesCountFromThreeAndReloadReplaces)
{
    int32_t h1 = 0, h2 = 0, h3 = 0;
    ASSERT_EQ(loadBytes(kForward, &h1, "a.tbl"), Result::Done);
    EXPECT_EQ(h1, 3);  // 1 and 2 went to the built-in tables, which carry 0
    ASSERT_EQ(loadBytes(kForward, &h2, "a.tbl"), Result::Done);
    EXPECT_EQ(h2, 4);
    EXPECT_EQ(lib.store().tables.size(), 3u);  // $CMD, $TBL and one a.tbl
    // Reloading a.tbl gave it handle 4, so the old handle 3 no longer names a table.
    EXPECT_EQ(lib.selectTable(h1), Result::Table);
    ASSERT_EQ(loadBytes(kForward, &h3, "b.tbl"), Result::Done);
    // Loading b.tbl made that table current, so this call really has to switch back.
    EXPECT_EQ(lib.selectTable(h2), Result::Done);
    EXPECT_EQ(lib.store().current->handle, h2);
}

TEST_F(LibraryTest, HandlesKeepCountingAcrossSessions)
{
    int32_t h = 0;
    ASSERT_EQ(loadBytes(kForward, &h), Result::Done);
    ASSERT_EQ(lib.close(), Result::Done);
    ASSERT_EQ(lib.init(), Result::Done);
    int32_t next = 0;
    ASSERT_EQ(loadBytes(kForward, &next), Result::Done);
    // Only growth is checked, not the exact number. It keeps a handle saved from the closed
    // session from naming a table of the new one.
    EXPECT_GT(next, h);
}

TEST_F(LibraryTest, FailedReloadLeavesNeitherTableNorCurrent)
{
    ASSERT_EQ(loadBytes(kForward, nullptr, "a.tbl"), Result::Done);
    EXPECT_EQ(loadBytes(kHeader + "6A|__1\r\n", nullptr, "a.tbl"), Result::BadTable);
    // Only the two built-in tables remain: the earlier a.tbl is gone although its replacement did
    // not load.
    EXPECT_EQ(lib.store().tables.size(), 2u);
    EXPECT_EQ(translate("a"), "");
    Result r;
    translate("a", 0, &r);
    EXPECT_EQ(r, Result::Table);
}

TEST_F(LibraryTest, UnloadAndClear)
{
    int32_t h = 0, e = 0;
    ASSERT_EQ(loadBytes(kForward, &e, "e.tbl"), Result::Done);
    ASSERT_EQ(lib.addExceptions(e), Result::Done);
    ASSERT_EQ(lib.addExceptions(e), Result::Done);  // may stand twice
    ASSERT_EQ(loadBytes(kForward, &h, "a.tbl"), Result::Done);
    EXPECT_EQ(lib.store().exceptions.size(), 2u);
    EXPECT_EQ(lib.unloadTable(0), Result::Table);   // built-in tables stay
    EXPECT_EQ(lib.unloadTable(99), Result::Table);
    EXPECT_EQ(lib.addExceptions(0), Result::Table);
    EXPECT_EQ(lib.unloadTable(e), Result::Done);
    // One unload has to remove both entries for the table, or the list would still refer to a
    // table that no longer exists.
    EXPECT_TRUE(lib.store().exceptions.empty());
    EXPECT_EQ(lib.unloadTable(h), Result::Done);
    EXPECT_EQ(lib.store().current, nullptr);
    EXPECT_EQ(lib.store().tables.size(), 2u);
    ASSERT_EQ(loadBytes(kForward, &h, "a.tbl"), Result::Done);
    EXPECT_EQ(lib.clearTables(), Result::Done);
    EXPECT_EQ(lib.store().tables.size(), 2u);
    EXPECT_EQ(lib.store().current, nullptr);
    EXPECT_EQ(translate("$P x"), "");  // no current table
}

TEST_F(LibraryTest, FileNamedLikeBuiltinTableDoesNotReplaceIt)
{
    // Loading "$CMD" from a file must not free the command table the
    // engine keeps using.
    ASSERT_EQ(lib.loadTable(Widen(WriteFile("$CMD", kForward)), nullptr), Result::Done);
    std::string cwdFile = "$CMD";
    std::ofstream(cwdFile, std::ios::binary) << kForward;
    EXPECT_EQ(lib.loadTable(u"$CMD", nullptr), Result::Done);
    std::remove(cwdFile.c_str());
    // The two built-in tables, the one loaded by its full path and the one loaded as plain "$CMD"
    // stand side by side.
    EXPECT_EQ(lib.store().tables.size(), 4u);
    // $P still comes through as a command word, which shows that the built-in command table is in
    // use; kForward alone turns a into X.
    EXPECT_EQ(translate("a $P a"), "X $P X");
}

TEST_F(LibraryTest, DirectionMustMatchTheTable)
{
    ASSERT_EQ(loadBytes(kBack), Result::Done);
    Result r;
    // Without OPT_BACK_TRANSLATION the request runs forward, which a $DI 1 table refuses.
    translate("x", 0, &r);
    EXPECT_EQ(r, Result::Table);
    EXPECT_EQ(translate("x", OPT_BACK_TRANSLATION, &r), "a");
    EXPECT_EQ(r, Result::Done);
}

TEST_F(LibraryTest, MisuseResults)
{
    EXPECT_EQ(lib.init(), Result::State);
    ASSERT_EQ(loadBytes(kForward), Result::Done);
    TranslateRequest rq;  // no input string
    EXPECT_EQ(lib.translate(rq), Result::State);
    ASSERT_EQ(lib.close(), Result::Done);
    EXPECT_EQ(lib.close(), Result::State);
    EXPECT_EQ(lib.translate(rq), Result::NoSession);
    EXPECT_EQ(lib.loadTable(u"x", nullptr), Result::NoSession);
    EXPECT_EQ(lib.abort(), 0);  // the flag, unchanged
    ASSERT_EQ(lib.init(), Result::Done);
    EXPECT_EQ(lib.abort(), 1);
}

struct SettingCase {
    std::string lines;
    int indicatorMode;
    std::u16string skipAfter;
};

TEST_F(LibraryTest, SettingLines)
{
    // Each load starts again from the defaults: the last case has no $AN line and expects mode 1
    // although the case before it set 4. "7", "2 3" and an empty $AN all give 1, while 0 is taken
    // as it stands. $KE text is trimmed and upper-cased, and an empty $KE restores the default
    // list.
    const SettingCase cases[] = {
        {"$AN 7\r\n", 1, u"'-01234678"},
        {"$AN 0\r\n", 0, u"'-01234678"},
        {"$AN\r\n", 1, u"'-01234678"},
        {"$AN 2 3\r\n", 1, u"'-01234678"},
        {"$AN 4\r\n$KE ab \r\n", 4, u"AB"},
        {"$KE x\r\n$KE\r\n", 1, u"'-01234678"},
    };
    for (const SettingCase& c : cases) {
        ASSERT_EQ(loadBytes(kHeader + c.lines), Result::Done) << c.lines;
        EXPECT_EQ(lib.settings().indicatorMode, c.indicatorMode) << c.lines;
        EXPECT_EQ(lib.settings().skipAfter, c.skipAfter) << c.lines;
    }
    ASSERT_EQ(loadBytes(kHeader + "$ID  my-table-long-id \r\n$CL V AEIOU\r\n$CL V XY\r\n$DI 1\r\n"), Result::Done);
    const RuleTable& t = *lib.store().current;
    // The identifier is trimmed, upper-cased and cut to 11 characters.
    EXPECT_EQ(t.id, u"MY-TABLE-LO");
    ASSERT_EQ(t.classes.size(), 1u);
    // The first definition of class V stands; the second $CL V line neither replaces it nor adds
    // an entry.
    EXPECT_EQ(t.classes[0], u"V AEIOU");
    EXPECT_TRUE(t.backTranslation());
}

TEST_F(LibraryTest, SelectingATableRunsItsSettings)
{
    int32_t a = 0, b = 0;
    ASSERT_EQ(loadBytes(kHeader + "$AN 3\r\n", &a, "a.tbl"), Result::Done);
    ASSERT_EQ(loadBytes(kHeader + "$AN 2\r\n", &b, "b.tbl"), Result::Done);
    EXPECT_EQ(lib.settings().indicatorMode, 2);
    ASSERT_EQ(lib.selectTable(a), Result::Done);
    EXPECT_EQ(lib.settings().indicatorMode, 3);
}

TEST_F(LibraryTest, TableClassesTakePrecedenceInContexts)
{
    // Class V: vowels; "S" is redefined to mean only "-".
    ASSERT_EQ(loadBytes(kHeader + "$CL VAEIOU\r\n$CL S-\r\n" + RuleLine("N", "V_131", "1") +
                        RuleLine("N", "S_131", "2") + RuleLine("N", "__131", "3")),
              Result::Done);
    // The n after the vowel a takes the first rule and gives 1, and the n after "-" takes the
    // second and gives 2. The last n follows a space, which is in neither class, so it falls to
    // the rule without a context and gives 3.
    EXPECT_EQ(translate("an -n n"), "a1 -2 3");
}

} // namespace
} // namespace pinx::test
