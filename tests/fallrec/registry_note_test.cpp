// Where the report's name is noted: HKLM, HKCU when HKLM refuses with access
// denied, nowhere on any other failure.
#include <gtest/gtest.h>

#include <vector>

#include "registry_note.h"

using namespace zel::fallrec;

namespace {

// Stands in for the registry by handing out the root itself as the opened key, so setString can
// tell from the key which hive a value went to.
class FakeRegistry : public RegistryAccess {
public:
    LONG machineResult = ERROR_SUCCESS;
    std::vector<std::pair<HKEY, bool>> opened;
    std::vector<std::wstring> written;
    HKEY lastRoot = nullptr;

    LONG openForWrite(HKEY root, const wchar_t*, bool create, HKEY* key) override
    {
        opened.push_back({root, create});
        lastRoot = root;
        *key = root;
        // Only HKLM can be made to fail; an open under HKCU succeeds.
        return root == HKEY_LOCAL_MACHINE ? machineResult : ERROR_SUCCESS;
    }
    LONG setString(HKEY key, const wchar_t* name, const std::wstring& value) override
    {
        written.push_back(std::wstring(key == HKEY_LOCAL_MACHINE ? L"HKLM " : L"HKCU ") + name + L"=" + value);
        return ERROR_SUCCESS;
    }
    void close(HKEY) override {}
};

} // namespace

TEST(RegistryNote, WhereTheNameGoes)
{
    // With ERROR_ACCESS_DENIED the note moves to HKCU; with ERROR_FILE_NOT_FOUND the list stays
    // empty, which shows that the fallback is tied to that one error.
    const struct {
        LONG machine;
        std::vector<std::wstring> written;
    } cases[] = {
        {ERROR_SUCCESS, {L"HKLM ZEL crash log=crash_1"}},
        {ERROR_ACCESS_DENIED, {L"HKCU ZEL crash log=crash_1"}},
        {ERROR_FILE_NOT_FOUND, {}},
    };
    for (const auto& c : cases) {
        FakeRegistry registry;
        registry.machineResult = c.machine;
        noteReport(registry, L"ZEL", L"crash_1");
        EXPECT_EQ(registry.written, c.written) << c.machine;
    }
}

// A name of 300 characters is cut to its first 256 and still written, not dropped.
TEST(RegistryNote, ValueHoldsAtMost256Characters)
{
    FakeRegistry registry;
    noteReport(registry, L"ZEL", std::wstring(300, L'n'));
    ASSERT_EQ(registry.written.size(), 1u);
    EXPECT_EQ(registry.written[0], L"HKLM ZEL crash log=" + std::wstring(256, L'n'));
}
