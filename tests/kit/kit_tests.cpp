// The helpers every module links: the guarded copy, the debug output routine,
// the handle owners and the look-up of optional system functions.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "zel/common/guarded_copy.h"
#include "zel/common/scoped_handle.h"
#include "zel/common/system_function.h"
#include "zel/testkit/debug_capture.h"
#include "zel/testkit/process.h"
#include "zel/testkit/wait_until.h"

namespace zel::testkit {
namespace {

// Two adjacent pages, each with its own protection, so a test can place a range wholly on one or
// across the border.
struct Pages {
    Pages(DWORD first, DWORD second)
    {
        // Both pages start writable in one allocation, which makes them contiguous; the
        // protections are set afterwards, page by page.
        base = static_cast<char*>(VirtualAlloc(nullptr, 2 * page, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
        DWORD old;
        VirtualProtect(base, page, first, &old);
        VirtualProtect(base + page, page, second, &old);
    }
    ~Pages() { VirtualFree(base, 0, MEM_RELEASE); }
    static constexpr size_t page = 4096;
    char* base;
};

TEST(GuardedCopy, FaultsBecomeFailuresAndGoodCopiesSucceed)
{
    char source[64], target[64];
    memset(source, 0x5A, sizeof source);
    EXPECT_TRUE(guardedCopy(target, source, sizeof source));
    EXPECT_EQ(memcmp(target, source, sizeof source), 0);
    // A size of zero succeeds even with null pointers, as no byte is touched.
    EXPECT_TRUE(guardedCopy(nullptr, nullptr, 0));

    EXPECT_FALSE(guardedCopy(nullptr, source, 8));
    EXPECT_FALSE(guardedCopy(target, nullptr, 8));
    {
        Pages readOnly(PAGE_READONLY, PAGE_READONLY);
        EXPECT_FALSE(guardedCopy(readOnly.base, source, 8));
        // Reading from the read-only page must work: only the direction that writes to it fails.
        EXPECT_TRUE(guardedCopy(target, readOnly.base, 8));
        EXPECT_FALSE(guardedFill(readOnly.base, 0, 8));
    }
    {
        Pages noAccess(PAGE_NOACCESS, PAGE_NOACCESS);
        EXPECT_FALSE(guardedCopy(target, noAccess.base, 8));
    }
    {
        // A range that starts on a good page and runs into a bad one.
        Pages crossing(PAGE_READWRITE, PAGE_NOACCESS);
        // Four bytes remain before the border, so 16 bytes run 12 into the bad page, 4 fit exactly
        // and a fill of 5 is one too many.
        char* nearEnd = crossing.base + Pages::page - 4;
        EXPECT_FALSE(guardedCopy(nearEnd, source, 16));
        EXPECT_FALSE(guardedCopy(target, nearEnd, 16));
        EXPECT_TRUE(guardedCopy(nearEnd, source, 4));
        EXPECT_FALSE(guardedFill(nearEnd, 1, 5));
    }
    // Still fine after faults: the exception chain was restored each time.
    EXPECT_TRUE(guardedFill(target, 7, sizeof target));
    // The last byte of the 64 shows that the fill covered the whole range.
    EXPECT_EQ(target[63], 7);
}

std::wstring writer() { return binFolder() + L"\\dprintf_writer.exe"; }

TEST(DebugOutput, LinesStayWholeUnderConcurrentWriters)
{
    DebugCapture capture;
    ASSERT_TRUE(capture.ok());
    constexpr int processes = 3, threads = 3, count = 40;
    ChildProcess children[processes];
    // All processes are started before any is waited for, so that their writers overlap. The tag
    // P0, P1 or P2 keeps their lines apart.
    for (int p = 0; p < processes; ++p)
        ASSERT_TRUE(children[p].start(writer(), L"lines " + std::to_wstring(count) + L" P" + std::to_wstring(p) + L" " +
                                                    std::to_wstring(threads)));
    for (ChildProcess& c : children)
        EXPECT_EQ(c.waitExit(60000), 0);
    // The last lines may still be on their way to the capture.
    waitUntil([&] {
        size_t n = 0;
        for (const DebugLine& line : capture.lines())
            n += line.text.rfind("P", 0) == 0;
        // The full number is 3 * 3 * 40 = 360 lines. The wait's answer is not checked here because
        // the count of distinct keys below reports a shortfall.
        return n >= size_t(processes * threads * count);
    }, 5000);
    std::map<std::string, int> seen;
    for (const DebugLine& line : capture.lines()) {
        // Debug output from elsewhere may be in the capture too; only lines starting with "P" are
        // judged.
        if (line.text.rfind("P", 0) != 0)
            continue;
        // "<tag>:<thread>:<i>:<padding>\n" with padding of one letter and a known length.
        char tag[8] = {};
        int thread = -1, index = -1, consumed = 0;
        // %n stores how many characters were read but does not count as a conversion, so a full
        // match gives 3.
        ASSERT_EQ(sscanf(line.text.c_str(), "%7[^:]:%d:%d:%n", tag, &thread, &index, &consumed), 3) << line.text;
        std::string padding = line.text.substr(size_t(consumed));
        // Each thread has its own length, the extra 1 being the newline: thread 2 gives 300 + 34 +
        // 1 = 335. A cut or merged line misses it.
        ASSERT_EQ(padding.size(), size_t(300 + thread * 17 + 1)) << line.text;
        // The first character that is not the thread's letter must be the last one, the newline; a
        // foreign piece inside the padding would be found earlier.
        EXPECT_EQ(padding.find_first_not_of(char('a' + thread)), padding.size() - 1) << line.text;
        // Keys such as "P1:2:39" count each line, so a lost line shows in the map's size and a
        // repeated one in its value.
        ++seen[std::string(tag) + ":" + std::to_string(thread) + ":" + std::to_string(index)];
    }
    EXPECT_EQ(seen.size(), size_t(processes * threads * count));
    for (const auto& [key, n] : seen)
        EXPECT_EQ(n, 1) << key;
}

// The three lines of "<tag>:<thread>:<i>:<n>" groups in the capture's order.
std::vector<std::string> linesTagged(DebugCapture& capture, const std::string& tag)
{
    std::vector<std::string> tagged;
    for (const DebugLine& line : capture.lines())
        if (line.text.rfind(tag + ":", 0) == 0)
            tagged.push_back(line.text);
    return tagged;
}

TEST(DebugOutput, GroupedLinesStayTogetherOrAreDroppedTogether)
{
    DebugCapture capture;
    ASSERT_TRUE(capture.ok());
    constexpr int threads = 3, count = 20;
    ChildProcess single, grouped;
    // Single lines from another process compete with the groups, so a group must hold together
    // against more than its own threads.
    ASSERT_TRUE(single.start(writer(), L"lines 40 S 3"));
    ASSERT_TRUE(grouped.start(writer(), L"groups " + std::to_wstring(count) + L" G " + std::to_wstring(threads)));
    EXPECT_EQ(single.waitExit(60000), 0);
    EXPECT_EQ(grouped.waitExit(60000), 0);
    // This is the third line of thread 0's last group, "G:0:19:3".
    ASSERT_TRUE(capture.waitFor("G:0:" + std::to_string(count - 1) + ":3", 5000));
    // No other line, of another process or of another thread of the same one, comes inside a group.
    std::vector<std::string> all;
    // The texts of all sources are kept in capture order, as filtering by tag would hide a line
    // that came inside a group.
    for (const DebugLine& line : capture.lines())
        all.push_back(line.text);
    int groups = 0;
    for (size_t i = 0; i < all.size(); ++i) {
        if (all[i].rfind("G:", 0) != 0 || !all[i].ends_with(":1\n"))
            continue;
        ++groups;
        // Dropping "1\n" from "G:0:5:1\n" leaves "G:0:5:", to which the endings of the next two
        // lines are added.
        std::string stem = all[i].substr(0, all[i].size() - 2);
        // This must stop the test, as the next two checks index past the group's first line.
        ASSERT_LT(i + 2, all.size());
        EXPECT_EQ(all[i + 1], stem + "2\n");
        EXPECT_EQ(all[i + 2], stem + "3\n");
    }
    // Without this count a group whose first line was lost would go unnoticed; 3 * 20 = 60 are
    // due.
    EXPECT_EQ(groups, threads * count);

    // A group that cannot get the mutex within its wait drops all its lines.
    ChildProcess holder;
    ASSERT_TRUE(holder.start(writer(), L"hold ZelTestDebugHeld ZelTestDebugDone"));
    // CreateEventW opens an event of that name if there is one, so it does not matter which
    // process gets here first. Manual reset keeps it signalled once set.
    HANDLE held = CreateEventW(nullptr, TRUE, FALSE, L"ZelTestDebugHeld");
    HANDLE done = CreateEventW(nullptr, TRUE, FALSE, L"ZelTestDebugDone");
    // The blocked writer may start only when the holder has the mutex, or its group could get
    // through.
    EXPECT_EQ(WaitForSingleObject(held, 20000), WAIT_OBJECT_0);
    ChildProcess blocked;
    ASSERT_TRUE(blocked.start(writer(), L"groups 1 D"));
    // Dropping the group is no error for the writer: it still exits with 0.
    EXPECT_EQ(blocked.waitExit(20000), 0);
    SetEvent(done);
    EXPECT_EQ(holder.waitExit(10000), 0);
    ChildProcess after;
    ASSERT_TRUE(after.start(writer(), L"groups 1 E"));
    EXPECT_EQ(after.waitExit(20000), 0);
    // Group E is written after the blocked writer has ended, so its arrival marks a point by which
    // lines of D would have shown up. Checking for their absence sooner would prove little.
    ASSERT_TRUE(capture.waitFor("E:0:0:3", 5000));
    EXPECT_TRUE(linesTagged(capture, "D").empty());
    CloseHandle(held);
    CloseHandle(done);
}

// A writer that ends holding the mutex, or killed between taking the
// capture's buffer and handing its line over, stops no later writer.
TEST(DebugOutput, LongLinesAreCutAndAbandonedMutexAndBufferAreTakenOver)
{
    DebugCapture capture;
    ASSERT_TRUE(capture.ok());
    // Both modes run before the long line is written, so the later writer has to get past what
    // each of them left behind.
    for (const wchar_t* mode : {L"abandon", L"die-mid-line"}) {
        ChildProcess abandon;
        ASSERT_TRUE(abandon.start(writer(), mode));
        EXPECT_EQ(abandon.waitExit(10000), 0);
    }

    ChildProcess writerProcess;
    ASSERT_TRUE(writerProcess.start(writer(), L"long"));
    EXPECT_EQ(writerProcess.waitExit(10000), 0);
    ASSERT_TRUE(capture.waitFor("ansi:7", 5000));
    bool cut = false;
    for (const DebugLine& line : capture.lines())
        if (line.text.find("xxxx") != std::string::npos)
            cut = line.text == std::string(1499, 'x');
    EXPECT_TRUE(cut);
}

// A handle released behind its owner's back: the owner's own release fails
// and says so in the debug output, naming the call and the error.
TEST(ScopedHandles, AFailedReleaseIsReported)
{
    DebugCapture capture;
    ASSERT_TRUE(capture.ok());
    {
        HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
        ScopedKernelHandle owner(event);
        // The owner still holds the old value, so its destructor at the end of this block closes a
        // handle that is already gone; 6 is ERROR_INVALID_HANDLE.
        CloseHandle(event);
    }
    ASSERT_TRUE(capture.waitFor("ZEL: CloseHandle failed (6)", 5000));
    {
        HKEY key = nullptr;
        ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, L"Software", 0, KEY_READ, &key), ERROR_SUCCESS);
        ScopedRegistryKey owner(key);
        RegCloseKey(key);
    }
    // The text stops before the error number, so any code is accepted here.
    ASSERT_TRUE(capture.waitFor("ZEL: RegCloseKey failed (", 5000));
    {
        SharedMapping mapping;
        ASSERT_TRUE(mapping.create(nullptr, 4096));
        // The view is unmapped directly while `mapping` still owns it, so the failing call is the
        // one made when the block ends.
        UnmapViewOfFile(mapping.view.get());
    }
    ASSERT_TRUE(capture.waitFor("ZEL: UnmapViewOfFile failed (", 5000));
}

TEST(OptionalLibrary, FunctionsAreTypedAndTheLibraryIsFreedWithItsOwner)
{
    using Free = void(WINAPI*)(void*);
    // The library must not be loaded yet: another reference would keep it in the process and the
    // check after the block could not show that the owner freed it.
    ASSERT_EQ(GetModuleHandleW(L"wtsapi32.dll"), nullptr);
    {
        OptionalLibrary library(L"wtsapi32.dll");
        ASSERT_TRUE(library);
        EXPECT_NE(library.function<Free>("WTSFreeMemory"), nullptr);
        EXPECT_EQ(library.function<Free>("NoSuchFunction"), nullptr);
        EXPECT_NE(GetModuleHandleW(L"wtsapi32.dll"), nullptr);
    }
    EXPECT_EQ(GetModuleHandleW(L"wtsapi32.dll"), nullptr);

    OptionalLibrary missing(L"no-such-library.dll");
    EXPECT_FALSE(missing);
    // A look-up in a library that did not load gives null, so callers can test the function alone.
    EXPECT_EQ(missing.function<Free>("WTSFreeMemory"), nullptr);
    using SetShutdown = BOOL(WINAPI*)(DWORD, DWORD);
    EXPECT_NE(systemFunction<SetShutdown>(L"kernel32.dll", "SetProcessShutdownParameters"), nullptr);
    EXPECT_EQ(systemFunction<SetShutdown>(L"kernel32.dll", "NoSuchFunction"), nullptr);
}

} // namespace
} // namespace zel::testkit
