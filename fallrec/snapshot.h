// The sections that describe the failing process: its modules, all running
// processes, one section per thread, and the screenshot.
#pragma once
#include <windows.h>
#include <dbghelp.h>

#include <cstdint>
#include <string>
#include <vector>

#include "report_file.h"

namespace zel::fallrec {

struct ModuleRecord {
    std::wstring path;
    std::wstring versionText;  // empty when the file has none
    bool hasVersion = false;
    uint32_t base = 0;         // compared unsigned: modules above 2 GB are found too
    uint32_t size = 0;
    HANDLE file = INVALID_HANDLE_VALUE;
    bool hasWriteTime = false;
    FILETIME lastWriteTime{};

    bool contains(uint32_t address) const { return base <= address && address - base <= size; }
};

class Snapshot {
public:
    Snapshot(ReportFile& out, HANDLE process) : out_(out), process_(process) {}

    void listModules();
    void clearModules();
    const std::vector<ModuleRecord>& modules() const { return modules_; }
    const ModuleRecord* moduleAt(uint32_t address) const;

    std::string symbolName(uint32_t address);
    std::string sourceLine(uint32_t address);

    void writeTaskList();
    void writeModuleList();
    // requester: the thread that asked for the report (never suspended).
    bool writeThreads(DWORD processId, DWORD threadId, const CONTEXT* context, int buildNumber, DWORD requester);
    void writeThreadReport(HANDLE thread, const CONTEXT& context, bool isException, bool isHung, int buildNumber);

private:
    ReportFile& out_;
    HANDLE process_;
    std::vector<ModuleRecord> modules_;
};

// The first frame of a stack walk from a thread's context (flat addresses).
STACKFRAME64 firstFrame(const CONTEXT& context);

// Reads one version string ("FileVersion", "ProductName", ...) of a file's first translation.
bool fileVersionString(const std::wstring& path, const wchar_t* name, std::wstring& value);

void saveScreenshot(const std::wstring& dumpPath);

} // namespace zel::fallrec
