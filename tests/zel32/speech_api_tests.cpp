// The synthesiser exports end to end: every speech request reaches the fake
// speech driver (in process and in a driver host) with the arguments the
// client gave, and its answers come back; long texts are split into
// messages; requests the exports never send get the server's answers.
#include <functional>
#include <regex>

#include "api_fixture.h"

namespace zel::testkit {
namespace {

constexpr int32_t SYNTH = 1;   // fake_speech reports two synthesisers
// A handle is the unit number with a tag in its other bits; the bare number 1 is refused where a
// handle is expected.
constexpr int32_t SYNTH_HANDLE = int32_t(SYNTH_HANDLE_TAG | SYNTH);

// The test process is itself the client here: the exports are called directly, while the log shows
// what arrived at the driver. Each test runs once per placement, and the expected strings are the
// same for both, so a difference between the in-process and the hosted path shows as a failure.
class SpeechApiTest : public ::testing::TestWithParam<Placement> {
protected:
    void SetUp() override
    {
        bool hosted = GetParam() == Placement::Hosted;
        std::string name = hosted ? "speech_hosted" : "speech_in_process";
        // The two placements use different installation names, so a test never meets the server
        // set up for the other one. The speech driver comes first because dll(0) below picks its
        // log by position.
        install = &installation(name, {{L"fake_speech", L"Fake Speech", hosted, {"units=2"}},
                                       {L"fake_strip", L"Fake Strip", hosted, {}}});
        ASSERT_NE(install->window, nullptr);
        log = CallLog(install->dll(0));
        // Always mode: these tests are about the requests, not the arbitration.
        ASSERT_EQ(ZelInit(CLIENT_MODE_ALWAYS, nullptr, 0), 0);
        // Marked after the init, so that calls made while the server and the context came up are
        // not counted in a test.
        log.mark();
    }
    void TearDown() override
    {
        // The results are ignored on purpose: some tests never open the unit, and the close is
        // then simply refused.
        ZelCloseSynth(SYNTH_HANDLE);
        ZelEnd();
    }
    // Checks the handle itself but hands the result back, so that a caller can stop the test with
    // ASSERT when the open failed.
    int32_t open()
    {
        int32_t handle = 0;
        int32_t result = ZelOpenSynth(SYNTH, &handle);
        EXPECT_EQ(handle, SYNTH_HANDLE);
        return result;
    }

    // Points at an installation owned elsewhere; the fixture neither stops its server nor frees
    // it.
    Installation* install = nullptr;
    CallLog log;
};

struct RequestCase {
    const char* name;
    // Gives one string, the result followed by the values that came back: "0 6 65 70 0" is result
    // 0, count 6 and three entries of the buffer.
    std::function<std::string()> call;   // the export's result and what it gave back
    std::string answer;
    std::string driverCall;              // the call the driver saw, "" = none
};

// Each case is checked at both ends: the string built from what the export returned, and the one
// line the driver logged with its arguments and result. The log writes pointers as ptr or null, so
// an argument that was passed as null can be told from a buffer.
TEST_P(SpeechApiTest, EveryRequestReachesTheDriverAndItsAnswerComesBack)
{
    ASSERT_EQ(open(), 0);
    ASSERT_EQ(ZelMute(SYNTH_HANDLE), 0);   // takes the output: no owner change below
    const RequestCase cases[] = {
        {"char set", [] {
             // Six entries, 65 to 70, come back in a zeroed buffer of eight; e[6] still being 0
             // shows that nothing was written past the count.
             uint16_t e[8] = {};
             int32_t n = -1;
             int32_t r = ZelGetCharSet(SYNTH, 1, e, &n, 44);
             return outcome(r, {n, e[0], e[5], e[6]});
         }, "0 6 65 70 0", "SyndGetCharSet(1,1,ptr,ptr,44)=0"},
        {"char set of 8-byte entries", [] {
             // An entry takes four 16-bit words here, so e[12] is the first word of the fourth and
             // last entry (4 * 3 = 12).
             uint16_t e[16] = {};
             int32_t n = -1;
             int32_t r = ZelGetCharSet(SYNTH, 3, e, &n, 49);
             return outcome(r, {n, e[0], e[1], e[2], e[12]});
         }, "0 4 65 3 49 68", "SyndGetCharSet(1,3,ptr,ptr,49)=0"},
        {"char set count only", [] {
             int32_t n = -1;
             int32_t r = ZelGetCharSet(SYNTH, 1, nullptr, &n, 44);
             return outcome(r, {n});
         }, "0 6", "SyndGetCharSet(1,1,null,ptr,44)=0"},
        {"query synth", [] {
             // The text is read from the start of the record and the parameter count from byte
             // 272. The 3 found there agrees with the voice cases below, which fill three values.
             uint8_t d[288] = {};
             int32_t r = ZelQuerySynth(SYNTH, d, 49);
             int32_t params = 0;
             memcpy(&params, d + 272, 4);
             return outcome(r, {params}) + " " + narrow(reinterpret_cast<wchar_t*>(d));
         }, "0 3 Fake Synth 1 lang 49", "SyndQuerySynth(1,ptr,49)=0"},
        {"driver name", [] {
             // The name comes back without a driver call, hence the empty last field of this case.
             wchar_t name[128] = {};
             int32_t r = ZelQuerySynthDriverName(SYNTH, name);
             return outcome(r) + " " + narrow(name);
         }, "0 Fake Speech", ""},
        {"query param", [] {
             // The fields are copied out by byte offset: count at 0, default at 4 and a 16-bit
             // type at 10.
             uint8_t d[12] = {};
             int32_t r = ZelQueryParam(SYNTH, 2, d);
             int32_t count, def;
             uint16_t type;
             memcpy(&count, d, 4), memcpy(&def, d + 4, 4), memcpy(&type, d + 10, 2);
             return outcome(r, {count, def, type});
         }, "0 2 20 7", "SyndQueryParam(1,2,ptr)=0"},
        {"param value", [] {
             int32_t v = -1;
             int32_t r = ZelQueryParamValue(SYNTH, 1, 2, &v);
             return outcome(r, {v});
         }, "0 21", "SyndQueryParamValue(1,1,2,ptr)=0"},
        {"param description", [] {
             // The length includes the terminator: "param 1 lang 49" has 15 characters and 16 is
             // reported. The same holds for the choice below, with 24 characters and 25.
             wchar_t t[64] = {};
             int32_t n = -1;
             int32_t r = ZelQueryParamDesc(SYNTH, 1, 49, t, &n);
             return outcome(r, {n}) + " " + narrow(t);
         }, "0 16 param 1 lang 49", "SyndQueryParamDesc(1,1,49,ptr,ptr)=0"},
        {"param description length only", [] {
             int32_t n = -1;
             int32_t r = ZelQueryParamDesc(SYNTH, 0, 44, nullptr, &n);
             return outcome(r, {n});
         }, "0 16", "SyndQueryParamDesc(1,0,44,null,ptr)=0"},
        {"param choice", [] {
             wchar_t t[64] = {};
             int32_t n = -1;
             int32_t r = ZelQueryParamChoice(SYNTH, 2, 1, 44, t, &n);
             return outcome(r, {n}) + " " + narrow(t);
         }, "0 25 param 2 choice 1 lang 44", "SyndQueryParamChoice(1,2,1,44,ptr,ptr)=0"},
        {"failed choice clears the length", [] {
             // A failure of the driver is passed through as the result, here 8, and the length,
             // preset to -1, is set to 0 instead of keeping its old value.
             wchar_t t[64] = {};
             int32_t n = -1;
             int32_t r = ZelQueryParamChoice(SYNTH, 2, 9, 44, t, &n);
             return outcome(r, {n, t[0]});
         }, "8 0 0", "SyndQueryParamChoice(1,2,9,44,ptr,ptr)=8"},
        {"language", [] {
             int32_t l = -1;
             int32_t r = ZelGetLangId(SYNTH, 1, &l);
             return outcome(r, {l});
         }, "0 49", "SyndGetLangId(1,1,ptr)=0"},
        {"voice", [] {
             // Four slots are preset to -1 but the synthesiser has three parameters, so the last
             // -1 proves that the copy stopped after the third.
             int32_t v[4] = {-1, -1, -1, -1};
             int32_t r = ZelGetVoice(SYNTH, 1, v);
             return outcome(r, {v[0], v[1], v[2], v[3]});
         }, "0 100 101 49 -1", "SyndGetVoice(1,1,ptr)=0"},
        {"default voice", [] {
             int32_t v[4] = {-1, -1, -1, -1};
             int32_t r = ZelGetDefaultVoice(SYNTH, 49, v);
             return outcome(r, {v[0], v[1], v[2], v[3]});
         }, "0 900 901 49 -1", "SyndGetDefaultVoice(1,49,ptr)=0"},
        {"audio format", [] {
             uint8_t f[20];
             // The filler 0xEE (238) shows where the copy ends: byte 17 was overwritten with 0 and
             // byte 18 was not, so 18 bytes came back, the size of a WAVEFORMATEX.
             memset(f, 0xEE, sizeof f);
             int32_t r = ZelGetAudioFormat(SYNTH, f);
             uint32_t rate;
             memcpy(&rate, f + 4, 4);
             return outcome(r, {f[0], rate, f[14], f[17], f[18]});
         }, "0 1 22050 16 0 238", "SyndGetAudioFormat(1,ptr)=0"},
        {"append", [] {
             // With length 0 the text is measured up to its terminator, so the driver sees 11
             // characters. The next case passes 3 and gets just "hel" of "hello".
             const int32_t voice[3] = {7, 8, 9};
             return outcome(ZelAppend(SYNTH_HANDLE, L"hello world", 0, 5, voice, 2));
         }, "0", "SyndAppend(1,\"hello world\",11,5,[7,8,9],2)=0"},
        {"append of a given length, no voice", [] { return outcome(ZelAppend(SYNTH_HANDLE, L"hello", 3, 0, nullptr, 0)); },
         "0", "SyndAppend(1,\"hel\",3,0,null,0)=0"},
        {"speak", [] { return outcome(ZelSpeak(SYNTH_HANDLE, 3, 4)); }, "0", "SyndSpeak(1,3,4)=0"},
        {"index", [] {
             // The index itself is not fixed, so it is reduced to whether it is positive, which
             // prints as 1.
             int32_t index = -1, flags = -1;
             int32_t r = ZelIndex(SYNTH_HANDLE, &index, &flags);
             return outcome(r, {index > 0, flags});
         }, "0 1 1", "SyndIndex(1,ptr,ptr)=0"},
        {"mute", [] { return outcome(ZelMute(SYNTH_HANDLE)); }, "0", "SyndMute(1)=0"},
    };
    for (const RequestCase& c : cases) {
        log.mark();
        EXPECT_EQ(c.call(), c.answer) << c.name;
        std::vector<std::string> calls = log.calls();
        if (c.driverCall.empty()) {
            EXPECT_TRUE(calls.empty()) << c.name << ": " << (calls.empty() ? "" : calls[0]);
        } else {
            // Exactly one call is required, so a request that is repeated or brings another call
            // with it fails too; as an ASSERT it also guards calls[0] below.
            ASSERT_EQ(calls.size(), 1u) << c.name;
            EXPECT_EQ(calls[0], c.driverCall) << c.name;
        }
    }
}

TEST_P(SpeechApiTest, OpenAndCloseAreCountedPerClient)
{
    log.mark();
    EXPECT_EQ(open(), 0);
    int32_t handle = 0;
    EXPECT_EQ(ZelOpenSynth(SYNTH, &handle), RESULT_ALREADY_OPEN);
    // Covers both opens since the mark: the refused second one must not add another driver call.
    EXPECT_TRUE(log.callsOf("SyndOpenSynth").size() <= 1u);
    // One close is enough after two opens, because the refused open was not counted.
    EXPECT_EQ(ZelCloseSynth(SYNTH_HANDLE), 0);
    EXPECT_EQ(ZelCloseSynth(SYNTH_HANDLE), RESULT_BAD_UNIT);   // closed on our side
    EXPECT_EQ(ZelSpeak(SYNTH_HANDLE, 0, 0), RESULT_BAD_HANDLE);
    EXPECT_EQ(log.callsOf("SyndCloseSynth").size(), 1u);   // the last user closed it
    EXPECT_EQ(open(), 0);                                 // and it opens again
}

struct CheckCase {
    const char* name;
    // No driver call is listed per case; a test that needs none to happen checks the log once for
    // the whole table.
    std::function<int32_t()> call;
    int32_t result;
};

// Unit 1 is open, so each refusal comes from the argument and not from a missing connection or an
// unopened synthesiser. Exports that take a unit answer RESULT_BAD_UNIT and those that take a
// handle RESULT_BAD_HANDLE, except the close, which answers RESULT_BAD_UNIT for a bad handle.
TEST_P(SpeechApiTest, BadUnitsAndHandlesAreRefusedWithoutARequest)
{
    ASSERT_EQ(open(), 0);
    int32_t handle = 0;
    const CheckCase cases[] = {
        {"unit 0", [&] { return ZelOpenSynth(0, &handle); }, RESULT_BAD_UNIT},
        {"unit 64", [&] { return ZelOpenSynth(64, &handle); }, RESULT_BAD_UNIT},
        {"unit without a synthesiser", [&] { return ZelQuerySynth(3, nullptr, 44); }, RESULT_BAD_UNIT},
        {"braille handle", [] { return ZelSpeak(int32_t(BRAILLE_HANDLE_TAG | SYNTH), 0, 0); }, RESULT_BAD_HANDLE},
        {"handle of a unit not open", [] { return ZelMute(int32_t(SYNTH_HANDLE_TAG | 2)); }, RESULT_BAD_HANDLE},
        {"bare unit number", [] { return ZelAppend(SYNTH, L"x", 1, 0, nullptr, 0); }, RESULT_BAD_HANDLE},
        {"close of a bad handle", [] { return ZelCloseSynth(int32_t(SYNTH_HANDLE_TAG | 64)); }, RESULT_BAD_UNIT},
    };
    // Placed after the open, whose driver call would otherwise make the log non-empty.
    log.mark();
    for (const CheckCase& c : cases)
        EXPECT_EQ(c.call(), c.result) << c.name;
    EXPECT_TRUE(log.calls().empty());
}

TEST_P(SpeechApiTest, BadCallerBuffersGiveBadBuffer)
{
    ASSERT_EQ(open(), 0);
    // Reserved but not committed, so a read or a write through this pointer faults, and no other
    // allocation can take the address while the test runs.
    void* noAccess = VirtualAlloc(nullptr, 4096, MEM_RESERVE, PAGE_NOACCESS);
    auto* bad = static_cast<int32_t*>(noAccess);
    // The text and the voice given to the append are faults on reading, the other bad pointers
    // faults on writing. The last case is the counterpart: null is a valid way to ask for nothing
    // back.
    const CheckCase cases[] = {
        {"open handle", [&] { return ZelOpenSynth(2, bad); }, RESULT_BAD_BUFFER},
        {"appended text", [&] { return ZelAppend(SYNTH_HANDLE, reinterpret_cast<wchar_t*>(bad), 0, 0, nullptr, 0); },
         RESULT_BAD_BUFFER},
        {"voice", [&] { return ZelAppend(SYNTH_HANDLE, L"x", 1, 0, bad, 0); }, RESULT_BAD_BUFFER},
        {"description", [&] { return ZelQuerySynth(SYNTH, bad, 44); }, RESULT_BAD_BUFFER},
        {"voice record", [&] { return ZelGetVoice(SYNTH, 0, bad); }, RESULT_BAD_BUFFER},
        {"text", [&] { return ZelQueryParamDesc(SYNTH, 0, 44, reinterpret_cast<wchar_t*>(bad), nullptr); },
         RESULT_BAD_BUFFER},
        {"null count is allowed", [&] { return ZelGetCharSet(SYNTH, 1, nullptr, nullptr, 44); }, 0},
    };
    for (const CheckCase& c : cases)
        EXPECT_EQ(c.call(), c.result) << c.name;
    // Still connected and serving after the faults.
    EXPECT_EQ(ZelSpeak(SYNTH_HANDLE, 0, 0), 0);
    // MEM_RELEASE requires a size of 0 and frees the whole reservation.
    VirtualFree(noAccess, 0, MEM_RELEASE);
}

// The chunks the driver got: the first character and the length of each.
std::vector<std::pair<char, int>> appendedChunks(const CallLog& log)
{
    // Takes the first character and the length from a logged call; the log may shorten a long text
    // and put "..." after the closing quote. A line with "aaa"...,65536 gives ('a', 65536).
    static const std::regex chunk(R"re(SyndAppend\(1,"(.)[^"]*"(?:\.\.\.)?,(\d+),)re");
    std::vector<std::pair<char, int>> chunks;
    for (const std::string& c : log.callsOf("SyndAppend")) {
        std::smatch m;
        // A line of another form becomes ('?', -1) instead of being skipped, so it spoils the
        // comparison and cannot hide a chunk.
        if (std::regex_search(c, m, chunk))
            chunks.emplace_back(m[1].str()[0], std::stoi(m[2].str()));
        else
            chunks.emplace_back('?', -1);
    }
    return chunks;
}

TEST_P(SpeechApiTest, LongTextsAreSplitIntoMessagesOfTheDataArea)
{
    ASSERT_EQ(open(), 0);
    // Each chunk starts where the letter changes, so a shifted split shows.
    std::wstring text(200000, L' ');
    // The letter changes every 65536 characters: a, b, c, and d from 196608 on, which leaves
    // 200000 - 196608 = 3392 characters for the last chunk.
    for (size_t i = 0; i < text.size(); ++i)
        text[i] = wchar_t(L'a' + i / 65536);
    const std::vector<std::pair<char, int>> expected = {{'a', 65536}, {'b', 65536}, {'c', 65536}, {'d', 3392}};
    const int32_t voice[3] = {1, 2, 3};
    // The explicit length and 0, which measures the text, must split alike.
    for (uint32_t length : {uint32_t(text.size()), 0u}) {
        log.mark();
        EXPECT_EQ(ZelAppend(SYNTH_HANDLE, text.c_str(), length, 0, voice, 0), 0) << length;
        EXPECT_EQ(appendedChunks(log), expected) << length;
        for (const std::string& c : log.callsOf("SyndAppend"))
            EXPECT_NE(c.find(",0,[1,2,3],0)=0"), std::string::npos) << c;   // every chunk carries the voice
    }
    // Exactly one data area: one message.
    log.mark();
    // Starts at the first b and ends right before the first c. A second message, even an empty
    // one, would add an entry to the list and fail.
    EXPECT_EQ(ZelAppend(SYNTH_HANDLE, text.c_str() + 65536, 65536, 0, nullptr, 0), 0);
    EXPECT_EQ(appendedChunks(log), (std::vector<std::pair<char, int>>{{'b', 65536}}));
    // Nothing to say: no message at all.
    log.mark();
    EXPECT_EQ(ZelAppend(SYNTH_HANDLE, L"", 0, 0, nullptr, 0), 0);
    EXPECT_TRUE(log.callsOf("SyndAppend").empty());
}

TEST_P(SpeechApiTest, RequestsTheExportsNeverSendGetTheServersAnswers)
{
    // Sends driver requests to the unit windows itself, since the exports would not let these
    // codes and offsets through.
    RawChannel channel;
    ASSERT_TRUE(channel.ok());
    ClientShare& share = install->clientShare();
    int32_t offset = channel.offset(share);
    // The offset is what a request message carries to name the client's record; a negative one
    // means that no record was found, and the tests below would then prove nothing.
    ASSERT_GE(offset, 0);
    // The share keeps a window handle as a 32-bit value, which is widened through uintptr_t before
    // it becomes an HWND again.
    HWND synth = reinterpret_cast<HWND>(uintptr_t(share.synthUnits[SYNTH].low));
    HWND braille = reinterpret_cast<HWND>(uintptr_t(share.brailleUnits[1].low));
    ASSERT_NE(braille, synth);
    log.mark();
    // The last two are real codes but belong to braille, so a speech unit has to refuse them just
    // like unknown numbers. The refusal is reported twice, as the message result and in the
    // request.
    for (int32_t code : {0, 6, 27, 49, 1000, -1, int32_t(REQ_OPEN_BRAILLE), int32_t(REQ_GET_BUTTON_PRESSED)}) {
        channel->request.code = code;
        EXPECT_EQ(channel.send(synth, WM_DRIVER_REQUEST, offset), RESULT_BAD_REQUEST) << code;
        EXPECT_EQ(channel->request.result, RESULT_BAD_REQUEST) << code;
    }
    // A speech request to a unit without a synthesiser: the message result only.
    channel->request.code = REQ_SPEAK;
    // A marker the server would not produce by itself; finding it unchanged shows that the refusal
    // did not write to the request.
    channel->request.result = 12345;
    EXPECT_EQ(channel.send(braille, WM_DRIVER_REQUEST, offset), RESULT_NOT_SPEECH_UNIT);
    EXPECT_EQ(channel->request.result, 12345);
    // Record offsets that name no linked record: refused, nothing executed.
    for (int32_t bogus : {-1, 1, 1063, 1064 * 31 + 8, 1064 * 32, 0x7FFFFFFF, int32_t(0x80000000)}) {
        // If a listed number happens to be this channel's real offset, it names a linked record
        // and does not belong in this check.
        if (bogus == offset)
            continue;
        EXPECT_EQ(channel.send(synth, WM_DRIVER_REQUEST, bogus), RESULT_BAD_CLIENT) << bogus;
    }
    // The log was marked before the first bad code, so this covers the three groups of requests
    // together.
    EXPECT_TRUE(log.calls().empty());
    EXPECT_TRUE(IsWindow(install->window));   // the server lives on
}

INSTANTIATE_TEST_SUITE_P(Driver, SpeechApiTest, ::testing::Values(Placement::InProcess, Placement::Hosted),
                         placementName);

// Counts from a driver or from the share that exceed the channel's areas.
class SpeechLimitsTest : public ::testing::Test {
protected:
    // The driver claims 200 parameters and 100000 characters, both more than can be passed on, so
    // the tests see the bounds at work.
    void SetUp() override
    {
        // Hosted: a driver in the server's own process could write past the
        // server's voice buffer before anything could bound it.
        install = &installation("speech_limits", {{L"fake_speech", L"Fake Speech", true,
                                                   {"param_count=200", "charset_count=100000"}}});
        ASSERT_NE(install->window, nullptr);
        ASSERT_EQ(ZelInit(CLIENT_MODE_ALWAYS, nullptr, 0), 0);
        int32_t handle = 0;
        ASSERT_EQ(ZelOpenSynth(SYNTH, &handle), 0);
    }
    void TearDown() override
    {
        // Put back before the close, because the tests overwrite this field in a share that the
        // server goes on using.
        install->clientShare().synthParamCount[SYNTH] = published;
        ZelCloseSynth(SYNTH_HANDLE);
        ZelEnd();
    }
    Installation* install = nullptr;
    // Starts at the value the server is expected to publish, so that TearDown writes something
    // sensible after a test that never touched the count.
    int32_t published = 128;
};

TEST_F(SpeechLimitsTest, VoiceRecordsNeverPassTheAuxiliaryArea)
{
    ClientShare& share = install->clientShare();
    EXPECT_EQ(share.synthParamCount[SYNTH], 128);   // the server's bound of 200 parameters
    // Even a share that claims more never makes the library copy more.
    published = share.synthParamCount[SYNTH];
    share.synthParamCount[SYNTH] = 5000;
    // Longer than the 5000 claimed, so a copy that believed the share would stay inside the vector
    // and show up at voice[128] instead of damaging memory.
    std::vector<int32_t> voice(6000, -7);
    EXPECT_EQ(ZelGetVoice(SYNTH, 1, voice.data()), 0);
    // 127 % 3 is 1, so the expected value is 100 + 127 = 227; the 49 applies where the remainder
    // is 2.
    EXPECT_EQ(voice[127], 127 % 3 == 2 ? 49 : 100 + 127);
    EXPECT_EQ(voice[128], -7);
    std::vector<int32_t> given(6000, 3);
    EXPECT_EQ(ZelAppend(SYNTH_HANDLE, L"x", 1, 0, given.data(), 0), 0);
    // A negative count must copy nothing; taken as unsigned it would be huge.
    share.synthParamCount[SYNTH] = -5;
    voice.assign(8, -7);
    EXPECT_EQ(ZelGetVoice(SYNTH, 1, voice.data()), 0);
    EXPECT_EQ(voice[0], -7);
}

TEST_F(SpeechLimitsTest, EntryCountsAreBoundedByTheDataArea)
{
    // The driver reports 100000 two-byte entries; the data area holds 65536.
    std::vector<uint16_t> entries(120000, 0xEEEE);
    // Preset to -1 so that a count which was never written cannot pass for an answer.
    int32_t count = -1;
    EXPECT_EQ(ZelGetCharSet(SYNTH, 1, entries.data(), &count, 44), 0);
    EXPECT_EQ(count, 65536);
    EXPECT_EQ(entries[0], L'A');
    // The last entry that fits was really delivered, and the next one still holds the filler: the
    // copy ends exactly at the bound.
    EXPECT_NE(entries[65535], 0xEEEE);
    EXPECT_EQ(entries[65536], 0xEEEE);
    count = -1;
    EXPECT_EQ(ZelGetCharSet(SYNTH, 3, nullptr, &count, 44), 0);
    // The same area in larger entries: 65536 * 2 bytes / 8 = 16384. The bound applies although no
    // buffer was given.
    EXPECT_EQ(count, 16384);   // of 8-byte entries
}

} // namespace
} // namespace zel::testkit

namespace zel::testkit {
namespace {

// A context outlives its server: every export then answers
// RESULT_NOT_CONNECTED, also those that skip asking about the server window
// because their request would fail on its window anyway.
TEST(ServerGoneTest, ExportsAnswerNotConnectedAndChangeNothing)
{
    // Has an installation name of its own, because the test kills the server and other tests need
    // theirs running.
    Installation& install = installation("server_gone", {{L"fake_speech", L"Fake Speech", false, {}},
                                                         {L"fake_strip", L"Fake Strip", false, {}}});
    ASSERT_NE(install.window, nullptr);
    ASSERT_EQ(ZelInit(CLIENT_MODE_ALWAYS, nullptr, 0), 0);
    int32_t handle = 0;
    ASSERT_EQ(ZelOpenSynth(SYNTH, &handle), 0);
    ASSERT_EQ(ZelOpenBraille(1, &handle), 0);
    ASSERT_EQ(ZelSpeak(SYNTH_HANDLE, 0, 0), 0);   // the output is ours: later claims change nothing
    install.server.kill();
    // The window died with its process, so the installation must not go on naming it.
    install.window = nullptr;
    const int32_t braille = int32_t(BRAILLE_HANDLE_TAG | 1);
    int32_t value = 0;
    // Unit 9 and its handle are included because they would be refused even with a live server;
    // the lost connection has to take precedence over RESULT_BAD_UNIT and RESULT_BAD_HANDLE.
    const std::pair<const char*, std::function<int32_t()>> calls[] = {
        {"speak", [] { return ZelSpeak(SYNTH_HANDLE, 0, 0); }},
        {"append", [] { return ZelAppend(SYNTH_HANDLE, L"x", 0, 0, nullptr, 0); }},
        {"index", [&] { return ZelIndex(SYNTH_HANDLE, &value, &value); }},
        {"query", [&] { return ZelGetLangId(SYNTH, 0, &value); }},
        {"bad unit", [&] { return ZelGetLangId(9, 0, &value); }},
        {"bad handle", [] { return ZelMute(int32_t(SYNTH_HANDLE_TAG | 9)); }},
        {"open", [&] { return ZelOpenSynth(2, &value); }},
        {"close", [] { return ZelCloseSynth(SYNTH_HANDLE); }},
        {"display", [&] { return ZelClearDisplay(braille); }},
        {"braille query", [&] { return ZelGetBrailleLangId(1, 0, &value); }},
        {"braille close", [&] { return ZelCloseBraille(braille); }},
    };
    for (const auto& [name, call] : calls)
        EXPECT_EQ(call(), RESULT_NOT_CONNECTED) << name;
    // The context waits for the next server with its units still open.
    EXPECT_EQ(ZelEnd(), 0);
    ClientShare& share = install.clientShare();
    // The record is looked up by the calling thread's id, so this has to run on the thread that
    // called ZelInit.
    int32_t offset = findRecord(share, GetCurrentThreadId());
    ASSERT_GE(offset, 0);
    // findRecord gives a byte offset, which is divided by the record size to get the array index.
    const ClientRecord& record = share.clients[offset / int32_t(sizeof(ClientRecord))];
    // Still 1 although both closes were called above: a close that answers RESULT_NOT_CONNECTED
    // leaves the open count alone.
    EXPECT_EQ(record.synthOpen[SYNTH], 1);
    EXPECT_EQ(record.brailleOpen[1], 1);
}

} // namespace
} // namespace zel::testkit
