// Engine behaviour beyond the case files: inputs that used to loop, bounds
// of the position map, output failures, linear time, progress, abort and
// the session's thread rule.
#include "test_support.h"

#include <chrono>
#include <cstring>
#include <future>
#include <thread>

namespace pinx::test {
namespace {

using namespace std::chrono_literals;

// Checks engine edge cases by running sessions and comparing result codes, output text and timing.
// LoopTest cases open, use and close their session on one worker thread, whereas LibraryTest cases
// use the session already open on the test's own thread. Progress callbacks run inside translate,
// so their hooks let a test act at a known moment in mid-translation, for instance to abort or to
// close from another thread. Buffers a request points into have to outlive the translate call.
std::string Fixture(const std::string& name) { return std::string(PINX_FIXTURE_DIR) + "/" + name; }

// Runs each session on a worker thread with a deadline, so that an input
// that loops fails the test instead of hanging it.
class LoopTest : public LibraryTest {
protected:
    // Left empty because a session opened on the test's thread would refuse calls from the worker;
    // run opens and closes it there instead.
    void SetUp() override {}
    void TearDown() override {}
    // Opens a session, loads `table` and translates, all on one worker
    // thread with a deadline.
    std::string run(const std::string& tableBytesOrPath, bool isPath, const std::string& text, uint32_t options = 0)
    {
        // init, loadTable, translate and close have to share this thread, since the session
        // accepts them only from the one that opened it. Capturing by reference is fine because
        // run does not return before the job has ended.
        auto job = std::async(std::launch::async, [&] {
            EXPECT_EQ(lib.init(), Result::Done);
            Result r = isPath ? lib.loadTable(Widen(tableBytesOrPath), nullptr) : loadBytes(tableBytesOrPath);
            // EXPECT rather than ASSERT, because ASSERT returns void and cannot be used in a
            // lambda that returns a string.
            EXPECT_EQ(r, Result::Done);
            std::string out = translate(text, options);
            lib.close();
            return out;
        });
        if (job.wait_for(10s) != std::future_status::ready) {
            ADD_FAILURE() << "translation of \"" << text << "\" does not end";
            // Returning would not help: the destructor of a future from std::async blocks until
            // its task ends, so a looping translation would hang the test after all. _Exit ends
            // the process without running destructors.
            std::_Exit(1);
        }
        return job.get();
    }
};

TEST_F(LoopTest, CommandWordsNeverStallTheReader)
{
    const std::string english = std::string(PINX_TABLE_DIR) + "/english-g1.tbl";
    EXPECT_EQ(run(english, true, "a $TX b"), ";A $| ;B");
    // $# and $| vanish but the spaces beside them stay. The a and b between them come out without
    // ";", while the c after $| gets it.
    EXPECT_EQ(run(english, true, "$# a $P b $| c"), " A $P B  ;C");
    // A space rule that leaves mode 3: the command word's condition (mode
    // 1, 4, 5 or 6) no longer holds when its unit comes to be translated.
    const std::string spaceMode3 = kHeader + RuleLine(" ", "__131", " ");
    EXPECT_EQ(run(spaceMode3, false, "a $P b"), "a $P b");
}

TEST_F(LoopTest, RulesConsumingNothingCannotStallTheEngine)
{
    const std::string out = run(Fixture("looping.tbl"), true, "ab");
    // Each character gives up after a bounded number of standing rules and
    // comes out as unmatched.
    EXPECT_NE(out.find('a'), std::string::npos);
    EXPECT_NE(out.find('b'), std::string::npos);
    // The input has two characters, so a rule that kept writing output while consuming nothing
    // would soon pass this ceiling.
    EXPECT_LT(out.size(), 64u);
}

TEST_F(LoopTest, ConsumedCountBeyondTheLineStopsAtItsEnd)
{
    EXPECT_EQ(run(Fixture("overrun.tbl"), true, "xa"), "xX");
}

TEST_F(LibraryTest, PositionMapHasOneEntryPerInputCharacter)
{
    ASSERT_EQ(loadShipped("english-g1.tbl"), Result::Done);
    for (const char* text : {"ab", "ab ", "x $PG5", "a $BP", "$TT", "a\r\n", "  ", ""}) {
        translate(text, OPT_CAPITAL_INDICATORS);
        // The samples are plain ASCII, so strlen counts characters as well as bytes; "a\r\n" needs
        // three entries, line ending included. The empty text needs an empty map.
        EXPECT_EQ(lib.positionMap().size(), std::strlen(text)) << text;
        for (int32_t v : lib.positionMap())
            EXPECT_LE(v, int32_t(lib.wideResult().size())) << text;
    }
}

TEST_F(LibraryTest, FailedFileWriteIsReportedAndNeverGrowsTheBuffer)
{
    ASSERT_EQ(loadShipped("english-g1.tbl"), Result::Done);
    std::string big(200000, 'a');
    // Puts a space at 7, 15, 23 and so on, which gives words of seven letters.
    for (size_t k = 7; k < big.size(); k += 8)
        big[k] = ' ';
    std::string in = WriteFile("big.txt", big);
    std::string out = TempPath("big.brl");
    // With 0 the very first non-empty write fails; with 40000 some output may reach the file
    // before a write is refused. Both have to end in Result::Output.
    for (size_t allowed : {size_t(0), size_t(40000)}) {
        host.failWritesAfter = allowed;
        TranslateRequest rq;
        rq.source = TranslateRequest::Source::File;
        std::u16string inW = Widen(in), outW = Widen(out);
        rq.inputPath = inW;
        rq.outputPath = outW;
        rq.wideOutput = false;
        EXPECT_EQ(lib.translate(rq), Result::Output) << allowed;
    }
    host.failWritesAfter = SIZE_MAX;
}

TEST_F(LibraryTest, TextWithoutSpacesTranslatesInLinearTime)
{
    ASSERT_EQ(loadShipped("english-g1.tbl"), Result::Done);
    std::string text;
    // Makes 1,048,576 characters with no space among them. Work that grew with the square of the
    // length would need about 10^12 steps and miss the 20-second limit by far.
    for (int k = 0; k < 1 << 20; ++k)
        text += "aB1$x"[k % 5];
    auto start = std::chrono::steady_clock::now();
    Result r;
    std::string out = translate(text, OPT_CAPITAL_INDICATORS, &r);
    EXPECT_EQ(r, Result::Done);
    // The inserted indicators make the output longer than the input, which shows that the whole
    // text was worked through.
    EXPECT_GT(out.size(), text.size());
    EXPECT_LT(std::chrono::steady_clock::now() - start, 20s);

    // Back-translation: a run of characters skipped by the word-edge tests.
    ASSERT_EQ(loadShipped("english-g1-back.tbl"), Result::Done);
    start = std::chrono::steady_clock::now();
    out = translate(std::string(1 << 20, '0'), OPT_BACK_TRANSLATION, &r);
    EXPECT_EQ(r, Result::Done);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 20s);
}

struct ProgressLog {
    std::vector<int32_t> values;
    std::function<void(int32_t)> hook;
    // Static so that it can serve as a plain callback; self carries the log. The value is stored
    // before the hook runs, so a hook already finds it in values. An empty hook means recording
    // only.
    static void record(void* self, int32_t v)
    {
        auto* log = static_cast<ProgressLog*>(self);
        log->values.push_back(v);
        if (log->hook)
            log->hook(v);
    }
};

TEST_F(LibraryTest, ProgressRunsFromZeroTo1000)
{
    ASSERT_EQ(loadShipped("english-g1.tbl"), Result::Done);
    // With a step of 0 the test clock would stand still, and any report that depends on elapsed
    // time would not come.
    host.tickStep = 150;  // every reading of the clock is 150 ms later
    std::u16string text;
    for (int k = 0; k < 20000; ++k)
        text += u"word\n\n";  // many units
    ProgressLog log;
    TranslateRequest rq;
    rq.options = OPT_PROGRESS;
    rq.inputW = text.c_str();
    rq.progress = {ProgressLog::record, &log};
    EXPECT_EQ(lib.translate(rq), Result::Done);
    ASSERT_GT(log.values.size(), 3u);
    EXPECT_EQ(log.values.front(), 0);
    EXPECT_EQ(log.values.back(), 1000);
    EXPECT_TRUE(std::is_sorted(log.values.begin(), log.values.end()));
    // Without this check, a log holding nothing but 0 and 1000 values could pass.
    EXPECT_TRUE(std::any_of(log.values.begin(), log.values.end(), [](int32_t v) { return v > 0 && v < 1000; }));
}

TEST_F(LibraryTest, AbortFromAnotherThreadStopsTheTranslation)
{
    ASSERT_EQ(loadShipped("english-g1.tbl"), Result::Done);
    std::u16string text(400000, u'a');
    ProgressLog log;
    log.hook = [&](int32_t v) {
        // The join makes sure the abort flag is set before the callback returns. The translation
        // therefore stops after its first report, and the log holds just the 0.
        if (v == 0)
            std::thread([&] { EXPECT_EQ(lib.abort(), 1); }).join();
    };
    TranslateRequest rq;
    rq.options = OPT_PROGRESS;
    rq.inputW = text.c_str();
    rq.progress = {ProgressLog::record, &log};
    EXPECT_EQ(lib.translate(rq), Result::Aborted);
    EXPECT_EQ(log.values, std::vector<int32_t>{0});
    EXPECT_LT(lib.wideResult().size(), text.size());
    // The flag is cleared when the next translation starts.
    EXPECT_EQ(translate("a"), ";A");
}

TEST_F(LibraryTest, CallsFromOtherThreadsOrFromTheCallbackAreRefused)
{
    ASSERT_EQ(loadShipped("english-g1.tbl"), Result::Done);
    std::thread([&] {
        EXPECT_EQ(lib.init(), Result::State);
        EXPECT_EQ(lib.loadTable(u"x", nullptr), Result::State);
        // 3 is the handle of the table loaded above, so the refusal comes from the calling thread
        // and not from an unknown handle.
        EXPECT_EQ(lib.selectTable(3), Result::State);
        std::u16string in = u"a";
        TranslateRequest rq;
        rq.inputW = in.c_str();
        EXPECT_EQ(lib.translate(rq), Result::State);
    }).join();

    ProgressLog log;
    log.hook = [&](int32_t v) {
        // This hook runs on the session's own thread, so here it is the running translation that
        // makes unloadTable and close fail.
        if (v == 0) {
            EXPECT_EQ(lib.unloadTable(3), Result::State);
            EXPECT_EQ(lib.close(), Result::State);
        }
    };
    std::u16string in = u"abc";
    TranslateRequest rq;
    rq.options = OPT_PROGRESS;
    rq.inputW = in.c_str();
    rq.progress = {ProgressLog::record, &log};
    EXPECT_EQ(lib.translate(rq), Result::Done);
    // The refused calls must leave the session and its current table usable.
    EXPECT_EQ(translate("abc"), "ABC");
}

TEST_F(LibraryTest, CloseFromAnotherThreadWaitsForTheTranslation)
{
    ASSERT_EQ(loadShipped("english-g1.tbl"), Result::Done);
    std::u16string text;
    for (int k = 0; k < 100000; ++k)
        text += u"ab cd ";
    std::thread closer;
    std::promise<Result> closed;
    ProgressLog log;
    log.hook = [&](int32_t v) {
        if (v == 0) {
            // The thread is not joined here: close is expected to wait for the translation, which
            // itself waits for this callback, so a join could deadlock.
            closer = std::thread([&] { closed.set_value(lib.close()); });
            std::this_thread::sleep_for(50ms);   // lets the other thread close the library mid-translation
        }
    };
    TranslateRequest rq;
    rq.options = OPT_PROGRESS;
    rq.inputW = text.c_str();
    rq.progress = {ProgressLog::record, &log};
    Result r = lib.translate(rq);
    // Either result is accepted, because the test does not fix whether the translation is cut
    // short or runs to its end.
    EXPECT_TRUE(r == Result::Aborted || r == Result::Done);
    // The join has to come before closer is destroyed, since destroying a joinable std::thread
    // terminates the program.
    closer.join();
    EXPECT_EQ(closed.get_future().get(), Result::Done);
    EXPECT_EQ(lib.translate(rq), Result::NoSession);
    ASSERT_EQ(lib.init(), Result::Done);  // for TearDown
}

} // namespace
} // namespace pinx::test
