// Local capture end to end: a synthesiser opened for capture is served by its
// speech driver loaded into this test process (the fake driver notes the
// process of every call), counted per driver DLL and per client context, and
// unloaded by ZelEnd or the process's end; and the results when the
// description and the DLL disagree, or the DLL lies outside the installation.
#include <thread>

#include "api_fixture.h"
#include "zel/testkit/fake_driver_log.h"
#include "zel/driver_records.h"

namespace zel::testkit {
namespace {

// Unit numbers follow the order of the installation's list: the first driver is told units=2 and
// takes 1 and 2, so the driver without the capture entry gets 3.
constexpr int32_t SPEECH_UNIT_1 = 1, SPEECH_UNIT_2 = 2, NO_CAPTURE_UNIT = 3;
constexpr int32_t SQUATTED_UNIT = 60;   // a unit number the server never uses here

// A synthesiser handle is the tag with the unit number OR-ed in, so the tests can predict what an
// open returns.
int32_t handleOf(int32_t unit) { return int32_t(SYNTH_HANDLE_TAG | uint32_t(unit)); }

// The list order matters twice: it fixes the unit numbers above, and install->dll(n) picks from
// it, with 0 for fake_speech, 1 for the driver without capture and 2 for the braille strip.
// log_pid=1 puts the "@pid" mark on the log lines that callsFrom needs.
Installation& captureInstallation()
{
    return installation("capture", {{L"fake_speech", L"Fake Speech", false, {"units=2", "log_pid=1"}},
                                    {L"fake_speech_nocapture", L"No Capture", false, {"log_pid=1"}},
                                    {L"fake_strip", L"Fake Strip", false, {"log_pid=1"}}});
}

// The calls a DLL's copies made from process `pid`, without the "@pid" mark.
std::vector<std::string> callsFrom(const std::wstring& dll, DWORD pid, size_t from = 0)
{
    std::vector<std::string> out;
    std::string mark = "@" + std::to_string(pid);
    auto lines = fakes::readCalls(dll);
    // The mark starts with "@", so process 34 does not match a line ending in "@1234". The size
    // test comes first because the subtraction would wrap on a line shorter than the mark. With
    // pid 1234, "SyndMute(2)=0@1234" comes out as "SyndMute(2)=0".
    for (size_t i = from; i < lines.size(); ++i)
        if (lines[i].size() > mark.size() && lines[i].compare(lines[i].size() - mark.size(), mark.size(), mark) == 0)
            out.push_back(lines[i].substr(0, lines[i].size() - mark.size()));
    return out;
}

// Compares the bare call name, so arguments and results play no part: "SyndMute(2)=0" counts for
// "SyndMute".
long countOf(const std::vector<std::string>& calls, const std::string& entry)
{
    long n = 0;
    for (const std::string& c : calls)
        n += fakes::callName(c) == entry;
    return n;
}

class CaptureTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        install = &captureInstallation();
        ASSERT_NE(install->window, nullptr);
        ASSERT_EQ(ZelInit(CLIENT_MODE_ALWAYS, nullptr, 0), 0);
        dll = install->dll(0);
        // Tests run in one process share its pid, so the mark cannot tell this test's calls from
        // earlier ones. The log length at this point does.
        from = fakes::readCalls(dll).size();
    }
    // Also runs after a failed assertion. Tests that end the context themselves simply call ZelEnd
    // twice.
    void TearDown() override { ZelEnd(); }
    std::vector<std::string> ours() const { return callsFrom(dll, GetCurrentProcessId(), from); }

    Installation* install = nullptr;
    std::wstring dll;
    size_t from = 0;
};

TEST_F(CaptureTest, TheSpeechDriverRunsInTheClientProcessLoadedOncePerDll)
{
    int32_t h1 = 0, h2 = 0;
    ASSERT_EQ(ZelOpenSynthCapture(SPEECH_UNIT_1, &h1, 7, 8), 0);
    EXPECT_EQ(h1, handleOf(SPEECH_UNIT_1));
    ASSERT_EQ(ZelOpenSynthCapture(SPEECH_UNIT_2, &h2, 0, 0), 0);
    // The refusal comes from the library: the expected log below holds no second open of unit 1.
    EXPECT_EQ(ZelOpenSynthCapture(SPEECH_UNIT_1, &h1, 7, 8), RESULT_ALREADY_OPEN);
    // GetModuleHandleW does not raise the module's reference count, so these checks cannot keep
    // the driver loaded themselves.
    EXPECT_NE(GetModuleHandleW(dll.c_str()), nullptr);

    std::wstring text(100000, L'a');
    int32_t voice[3] = {11, 12, 13};
    int32_t index = -1, flags = -1;
    EXPECT_EQ(ZelSpeak(h1, 3, 4), 0);
    EXPECT_EQ(ZelAppend(h1, text.c_str(), uint32_t(text.size()), 5, voice, 9), 0);
    // The length 0 and the null voice reach the driver unchanged, as the expected log shows.
    EXPECT_EQ(ZelAppend(h2, L"xy", 0, 6, nullptr, 1), 0);
    EXPECT_EQ(ZelIndex(h1, &index, &flags), 0);
    EXPECT_EQ(outcome(0, {index, flags}), "0 1 1");
    EXPECT_EQ(ZelMute(h2), 0);

    // The log shows 200 characters of a long text and then dots; the 100000 after them proves that
    // the full length was passed.
    std::string shown(200, 'a');
    std::vector<std::string> expected = {
        "SyndInitialise(\"" + std::string("Software\\\\Orvanel\\\\ZEL\\\\fake_speech") + "\",0)=0",
        "SyndOpenSynthCapture(1,7,8)=0",
        "SyndOpenSynthCapture(2,0,0)=0",
        "SyndSpeak(1,3,4)=0",
        "SyndAppend(1,\"" + shown + "\"...,100000,5,[11,12,13],9)=0",
        "SyndAppend(2,\"xy\",0,6,null,1)=0",
        "SyndIndex(1,ptr,ptr)=0",
        "SyndMute(2)=0",
    };
    auto calls = ours();
    // The first entry is read and overwritten next, so an empty log has to stop the test here.
    ASSERT_GE(calls.size(), 1u);
    EXPECT_EQ(fakes::callName(calls[0]), "SyndInitialise");
    calls[0] = expected[0];   // its settings key depends on the prefix
    // Comparing the whole list also proves order and absence: one SyndInitialise serves both
    // units, and nothing extra was called.
    EXPECT_EQ(calls, expected);
    // Nothing of this went through the server's copy of the driver.
    for (const std::string& c : callsFrom(dll, install->server.id(), from))
        EXPECT_TRUE(c.rfind("SyndControl(", 0) == 0 || c.rfind("SyndQuery", 0) == 0) << c;

    // Closing keeps the DLL loaded; a new open uses it again without initialising it.
    EXPECT_EQ(ZelCloseSynth(h1), 0);
    EXPECT_EQ(ZelCloseSynth(h2), 0);
    EXPECT_EQ(ZelSpeak(h1, 0, 0), RESULT_BAD_HANDLE);
    EXPECT_NE(GetModuleHandleW(dll.c_str()), nullptr);
    ASSERT_EQ(ZelOpenSynthCapture(SPEECH_UNIT_1, &h1, 1, 2), 0);
    EXPECT_EQ(ZelCloseSynth(h1), 0);
    calls = ours();
    EXPECT_EQ(countOf(calls, "SyndInitialise"), 1);
    // Three closes are h1, h2 and the reopened unit 1. The ZelSpeak on the closed handle failed
    // before it reached the driver.
    EXPECT_EQ(countOf(calls, "SyndCloseSynth"), 3);
    EXPECT_EQ(countOf(calls, "SyndCloseDown"), 0);

    // ZelEnd unloads it, a count of none included.
    ZelEnd();
    EXPECT_EQ(countOf(ours(), "SyndCloseDown"), 1);
    EXPECT_EQ(GetModuleHandleW(dll.c_str()), nullptr);
}

TEST_F(CaptureTest, AContextsEndLeavesTheDriverToAnotherContextThatStillUsesIt)
{
    int32_t h1 = 0;
    ASSERT_EQ(ZelOpenSynthCapture(SPEECH_UNIT_1, &h1, 0, 0), 0);
    // Another thread's context uses the same driver and ends.
    std::thread other([] {
        int32_t h2 = 0;
        // Contexts belong to threads here, so this thread has to connect for itself. It takes unit
        // 2 because unit 1 is still open in the first context.
        ASSERT_EQ(ZelInit(CLIENT_MODE_ALWAYS, nullptr, 0), 0);
        EXPECT_EQ(ZelOpenSynthCapture(SPEECH_UNIT_2, &h2, 0, 0), 0);
        EXPECT_EQ(ZelCloseSynth(h2), 0);
        ZelEnd();
    });
    other.join();
    EXPECT_EQ(countOf(ours(), "SyndCloseDown"), 0);
    // A driver that had been closed down or unloaded could not take this call; the log count next
    // confirms that it arrived.
    EXPECT_EQ(ZelSpeak(h1, 1, 1), 0);
    EXPECT_EQ(countOf(ours(), "SyndSpeak"), 1);
    ZelEnd();
    EXPECT_EQ(countOf(ours(), "SyndCloseDown"), 1);
}

TEST_F(CaptureTest, UnloadingTheLibraryOrEndingTheProcessUnloadsTheDriver)
{
    struct Case {
        const wchar_t* steps;
        long closeDowns;
    };
    const Case cases[] = {{L"init 4 capture unload", 1}, {L"init 4 capture", 1}};
    for (const Case& c : cases) {
        ChildProcess client;
        ASSERT_TRUE(client.start(binFolder() + L"\\zel32_client.exe", c.steps));
        // The log is read only after the client has gone, since the second case closes the driver
        // down during process exit. The first case unloads the library while the process is still
        // running.
        EXPECT_EQ(client.waitExit(30000), 0) << narrow(c.steps);
        auto calls = callsFrom(dll, client.id(), from);
        EXPECT_EQ(countOf(calls, "SyndOpenSynthCapture"), 1) << narrow(c.steps);
        EXPECT_EQ(countOf(calls, "SyndCloseDown"), c.closeDowns) << narrow(c.steps);
    }
}

// A window that poses as a synthesiser unit and describes a DLL of its choosing.
class SquatterUnit {
public:
    explicit SquatterUnit(ClientShare& share) : share_(share)
    {
        window_ = makeMessageWindow(L"ZelCaptureSquatter", proc, this);
        // The window is entered in the shared table only once it exists, and the destructor clears
        // the entry before destroying it, so the table never names a dead window. The 32-bit field
        // is enough because window handles have 32 significant bits.
        share_.synthUnits[SQUATTED_UNIT] = {uint32_t(uintptr_t(window_)), 0};
    }
    ~SquatterUnit()
    {
        share_.synthUnits[SQUATTED_UNIT] = {};
        DestroyWindow(window_);
    }
    DriverDescription description{};

private:
    static LRESULT CALLBACK proc(HWND w, UINT m, WPARAM wp, LPARAM lp)
    {
        auto* self = reinterpret_cast<SquatterUnit*>(GetWindowLongPtrW(w, GWLP_USERDATA));
        // Messages that arrive before the user data is set find no object and get the default
        // handling.
        if (m != WM_DRIVER_REQUEST || !self)
            return DefWindowProcW(w, m, wp, lp);
        RawChannel channel;
        if (!channel.ok() || channel->request.code != REQ_GET_DRIVER_DESCRIPTION)
            return RESULT_BAD_REQUEST;
        // The answer travels in the channel's data area; the return value 0 only reports success.
        memcpy(channel->data, &self->description, sizeof self->description);
        return 0;
    }
    ClientShare& share_;
    HWND window_ = nullptr;
};

void describe(DriverDescription& d, int32_t kind, uint32_t capabilities, const std::wstring& path)
{
    // Clearing removes what the previous case left. It also ends long paths: wcsncpy writes no
    // terminator when the path has 259 characters or more.
    d = {};
    d.kind = kind;
    d.driverUnit = 1;
    d.capabilities = capabilities;
    wcsncpy(reinterpret_cast<wchar_t*>(d.dllPath), path.c_str(), 259);
}

TEST_F(CaptureTest, DescriptionsThatDoNotFitTheDllAreRefusedWithoutACrash)
{
    int32_t handle = 0;
    // Through the server: a speech driver without the capture entry.
    EXPECT_EQ(ZelOpenSynthCapture(NO_CAPTURE_UNIT, &handle, 0, 0), RESULT_NOT_SUPPORTED);
    EXPECT_EQ(ZelOpenSynthCapture(63, &handle, 0, 0), RESULT_BAD_UNIT);

    SquatterUnit squatter(install->clientShare());
    // Drops the last two path parts: the inner search finds the backslash before the file name,
    // the outer one the backslash before the driver's folder.
    // C:\\x\\1_fake_speech\\fake_speech.dll gives C:\\x. The missing DLL below is thus named
    // inside a real driver folder, so its place is not what fails.
    const std::wstring folder = dll.substr(0, dll.find_last_of(L'\\', dll.find_last_of(L'\\') - 1));
    const std::wstring outside = binFolder() + L"\\fake_speech.dll";
    struct Case {
        const char* what;
        int32_t kind;
        std::wstring path;
        int32_t result;
        // True where the mismatch shows only once the DLL is loaded. Such a DLL remains loaded
        // after the refusal, until ZelEnd.
        bool staysLoaded;
    };
    const Case cases[] = {
        {"a braille unit", 2, dll, RESULT_NOT_SPEECH_UNIT, false},
        {"a DLL outside the installation is not loaded", 1, outside, RESULT_NOT_SPEECH_UNIT, false},
        {"a DLL that is not there", 1, folder + L"\\1_fake_speech\\missing.dll", RESULT_NOT_SPEECH_UNIT, false},
        {"a braille driver described as speech", 3, install->dll(2), RESULT_NOT_SPEECH_UNIT, true},
        {"a speech driver without the capture entry described with it", 1, install->dll(1), RESULT_NOT_SUPPORTED,
         true},
    };
    for (const Case& c : cases) {
        // The capabilities claim speech and capture in every case, so each refusal has to come
        // from the kind, the path or the DLL itself.
        describe(squatter.description, c.kind, CAP_SPEECH | CAP_SYNTH_CAPTURE, c.path);
        EXPECT_EQ(ZelOpenSynthCapture(SQUATTED_UNIT, &handle, 0, 0), c.result) << c.what;
        EXPECT_EQ(GetModuleHandleW(c.path.c_str()) != nullptr, c.staysLoaded) << c.what;
    }
    EXPECT_TRUE(callsFrom(outside, GetCurrentProcessId()).empty());
    ZelEnd();
    // ZelEnd also unloads drivers whose opens were all refused.
    EXPECT_EQ(GetModuleHandleW(install->dll(1).c_str()), nullptr);
    EXPECT_EQ(GetModuleHandleW(install->dll(2).c_str()), nullptr);
}

class CaptureLimitTest : public CaptureTest {};

TEST_F(CaptureLimitTest, AProcessLoadsAtMost64DifferentDrivers)
{
    SquatterUnit squatter(install->clientShare());
    // 64 paths of one DLL that differ as text: 64 records.
    auto variant = [&](int n) {
        // Each "\\." names the same folder again, so variant(2) ends in "\\.\\.\\fake_speech.dll"
        // and still opens the same file, while variant(0) is the plain path.
        std::wstring path = dll.substr(0, dll.find_last_of(L'\\'));
        for (int i = 0; i < n; ++i)
            path += L"\\.";
        return path + dll.substr(dll.find_last_of(L'\\'));
    };
    int32_t handle = 0;
    for (int n = 0; n < 64; ++n) {
        describe(squatter.description, 1, CAP_SPEECH | CAP_SYNTH_CAPTURE, variant(n));
        ASSERT_EQ(ZelOpenSynthCapture(SQUATTED_UNIT, &handle, 0, 0), 0) << n;
        // Closing frees the unit for the next round but keeps the driver's record. That is how the
        // table fills up with no synthesiser open, and why the 65th path is refused.
        ASSERT_EQ(ZelCloseSynth(handle), 0);
    }
    describe(squatter.description, 1, CAP_SPEECH | CAP_SYNTH_CAPTURE, variant(64));
    EXPECT_EQ(ZelOpenSynthCapture(SQUATTED_UNIT, &handle, 0, 0), RESULT_CANNOT_OPEN);
    // A driver already in the table is found again, in any case.
    std::wstring known = variant(5);
    // CharUpperW changes the string in place. The path with five dots was recorded in the loop, so
    // a lookup that ignores case finds it and needs no new record in the full table.
    CharUpperW(known.data());
    describe(squatter.description, 1, CAP_SPEECH | CAP_SYNTH_CAPTURE, known);
    EXPECT_EQ(ZelOpenSynthCapture(SQUATTED_UNIT, &handle, 0, 0), 0);
    EXPECT_EQ(ZelCloseSynth(handle), 0);
}

} // namespace
} // namespace zel::testkit
