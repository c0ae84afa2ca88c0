// Turning drivers on and off from the USB devices found: the row flags, the
// client notices and the timeline of retried detection with its dialog.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "usb_detection.h"

namespace zel::server {
namespace {

// What the detection asked for, one line each; drivers are named by letter.
class Recorder final : public UsbActions {
public:
    // Keeps only the address of the driver to be printed as A; nothing is read through it.
    explicit Recorder(Driver* a) : a_(a) {}
    std::vector<std::string> log;
    int answer = 0;   // the unit count a detection finds

    void notifyClients(int code) override { log.push_back("notify " + std::to_string(code)); }
    void enableDriver(Driver& d) override { log.push_back("enable " + name(d)); }
    void disableDriver(Driver& d) override { log.push_back("disable " + name(d)); }
    int detectUnits(Driver& d) override
    {
        log.push_back("detect " + name(d) + "=" + std::to_string(answer));
        return answer;
    }
    void rebuildUnits() override { log.push_back("rebuild"); }
    void retryNote(int counter) override { log.push_back("retry " + std::to_string(counter)); }
    void dialogConnecting(Driver& d) override { log.push_back("connecting " + name(d)); }
    void dialogIntro() override { log.push_back("intro"); }
    void dialogFailed() override { log.push_back("failed"); }
    void dialogClose() override { log.push_back("close"); }
    void retryTimer(unsigned ms) override { log.push_back("timer " + std::to_string(ms)); }

    // Swapping hands over the lines and leaves the log empty, so a check sees only what was asked
    // for since the previous take().
    std::vector<std::string> take()
    {
        std::vector<std::string> out;
        out.swap(log);
        return out;
    }

private:
    // The comparison is by address. A driver other than a_ prints as B, so the recorder can tell
    // no more than two apart.
    std::string name(Driver& d) const { return &d == a_ ? "A" : "B"; }
    Driver* a_;
};

// Stand-ins for two drivers: only their addresses are used.
alignas(8) char driverA[8], driverB[8];
Driver* const A = reinterpret_cast<Driver*>(driverA);
Driver* const B = reinterpret_cast<Driver*>(driverB);

// UNKNOWN gets no row in table(), which makes it the device that no driver claims.
constexpr UsbId DISPLAY{0x1C4F, 0x0002}, OTHER{0x0403, 0x6001}, UNKNOWN{0x1234, 0x5678};

UsbDetection table()
{
    // After sorting, the B row comes before the A row.
    // ALateAnswerRebuildsTheUnitsOnceAndStopsTheRetries relies on this when it reads the display's
    // flags from rows()[1], and the "both gone" step expects B to be disabled before A.
    UsbDetection usb;
    usb.addRow(OTHER.vendor, OTHER.product, B);
    usb.addRow(DISPLAY.vendor, DISPLAY.product, A);
    usb.sortRows();
    return usb;
}

// A tick of the retry timer: a new enumeration after a device event, else a retry.
void tick(UsbDetection& usb, Recorder& r, const std::vector<UsbId>& connected)
{
    // retries() is 0 at the start and after restartRetries(). Only then is `connected` looked at;
    // on a retry tick the device list is ignored and the presence known from the last enumeration
    // stands.
    if (usb.retries() == 0) {
        usb.setConnected(connected);
        usb.applyChanges(r, false, false);
    } else {
        usb.retryDetect(r, true, true);
    }
}

using Lines = std::vector<std::string>;

TEST(UsbDetection, ADisplayThatNeverAnswersGetsEightAttemptsThenANoticeThenNothing)
{
    UsbDetection usb = table();
    Recorder r(A);
    struct Step {
        Lines expected;
    };
    // One entry per timer tick. Tick 0 enumerates and makes the first attempt, ticks 1 to 7 each
    // retry, which gives eight "detect" lines. Tick 8 makes no attempt, it only shows the failure
    // and sets the longer 8000 ms timer, and tick 9 closes the dialog.
    const Step timeline[] = {
        {{"notify 4", "enable A", "retry 0", "connecting A", "detect A=0", "timer 4000", "intro", "rebuild",
          "notify 5"}},
        {{"retry 1", "connecting A", "detect A=0", "timer 4000", "intro"}},
        {{"retry 2", "connecting A", "detect A=0", "timer 4000", "intro"}},
        {{"retry 3", "connecting A", "detect A=0", "timer 4000", "intro"}},
        {{"retry 4", "connecting A", "detect A=0", "timer 4000", "intro"}},
        {{"retry 5", "connecting A", "detect A=0", "timer 4000", "intro"}},
        {{"retry 6", "connecting A", "detect A=0", "timer 4000", "intro"}},
        {{"retry 7", "connecting A", "detect A=0", "timer 4000", "intro"}},
        {{"retry 8", "timer 8000", "failed"}},
        {{"retry 9", "close"}},   // no timer: the retries have stopped
    };
    for (size_t i = 0; i < std::size(timeline); ++i) {
        tick(usb, r, {DISPLAY});
        EXPECT_EQ(r.take(), timeline[i].expected) << "tick " << i;
    }
    // A new device event starts over with an enumeration.
    usb.restartRetries();
    // The display would answer now, but no "detect A=1" is expected below: its row was already
    // present before this enumeration, so nothing is enabled or detected again.
    r.answer = 1;
    tick(usb, r, {DISPLAY});
    EXPECT_EQ(r.take(), (Lines{"retry 0", "close"})) << "already present: counted as detected";
}

TEST(UsbDetection, PlugRetryUnplugAndStartUp)
{
    struct Step {
        const char* what;
        std::vector<UsbId> connected;
        int answer;
        bool startUp;
        Lines expected;
    };
    // The steps share one table, so each starts from the rows the one before left behind. For
    // instance, the display is still present when OTHER is plugged in, so only B is enabled and
    // detected there. In the step before that, the display is listed twice and still gives one
    // "enable A".
    const Step steps[] = {
        {"present at start-up: no notices, no units built here, no retry", {DISPLAY}, 0, true,
         {"enable A", "retry 0", "connecting A", "detect A=0"}},
        {"unplugged", {}, 0, false, {"notify 4", "disable A", "retry 0", "close", "rebuild", "notify 5"}},
        {"an unknown device changes nothing", {UNKNOWN}, 0, false, {"retry 0", "close"}},
        {"plugged, answering at once, listed once", {DISPLAY, UNKNOWN, DISPLAY}, 1, false,
         {"notify 4", "enable A", "retry 0", "connecting A", "detect A=1", "close", "rebuild", "notify 5"}},
        {"a second display of another driver", {DISPLAY, OTHER}, 1, false,
         {"notify 4", "enable B", "retry 0", "connecting B", "detect B=1", "close", "rebuild", "notify 5"}},
        {"both gone", {}, 1, false, {"notify 4", "disable B", "disable A", "retry 0", "close", "rebuild", "notify 5"}},
    };
    UsbDetection usb = table();
    Recorder r(A);
    for (const Step& s : steps) {
        r.answer = s.answer;
        // Each step plays a new device event. Clearing the count first is what makes every
        // expected list contain "retry 0".
        usb.restartRetries();
        usb.setConnected(s.connected);
        usb.applyChanges(r, s.startUp, false);
        EXPECT_EQ(r.take(), s.expected) << s.what;
    }
}

TEST(UsbDetection, ALateAnswerRebuildsTheUnitsOnceAndStopsTheRetries)
{
    UsbDetection usb = table();
    Recorder r(A);
    // The first tick enumerates; its lines are covered by the timeline test and are dropped here.
    tick(usb, r, {DISPLAY});
    r.take();
    tick(usb, r, {DISPLAY});
    EXPECT_EQ(r.take(), (Lines{"retry 1", "connecting A", "detect A=0", "timer 4000", "intro"}));
    // The answer comes on the third tick. In a retry the notices and the rebuild follow the
    // closing of the dialog, whereas an enumeration sends "notify 4" before it enables the driver.
    // There is no timer line, so no further tick is asked for.
    r.answer = 2;
    tick(usb, r, {DISPLAY});
    EXPECT_EQ(r.take(), (Lines{"retry 2", "connecting A", "detect A=2", "close", "notify 4", "rebuild", "notify 5"}));
    // The row at index 1 is the display's, since the B row sorts before it.
    EXPECT_EQ(usb.rows()[1].flags, uint32_t(USB_PRESENT | USB_DETECTED));
}

TEST(UsbDetection, NotifyingFirstTellsClientsOnceAndTheTableHasRoomFor2000Rows)
{
    UsbDetection usb = table();
    Recorder r(A);
    r.answer = 1;
    usb.setConnected({DISPLAY});
    // Only the last argument differs from the plug step in PlugRetryUnplugAndStartUp. The expected
    // lines are the same, so the early notice must replace the usual "notify 4" and not add a
    // second one.
    usb.applyChanges(r, false, true);
    EXPECT_EQ(r.take(), (Lines{"notify 4", "enable A", "retry 0", "connecting A", "detect A=1", "close", "rebuild",
                               "notify 5"}));

    // The vendor numbers 1 to 2000 are all different and 9999 is not among them, so the last row
    // can only be refused for lack of room, not as a duplicate.
    UsbDetection full;
    for (int i = 0; i < 2000; ++i)
        EXPECT_TRUE(full.addRow(uint16_t(i + 1), 1, A));
    EXPECT_FALSE(full.addRow(9999, 1, A));
}

} // namespace
} // namespace zel::server
