// The incident report a crashed process left in the common documents folder.
#pragma once
#include <windows.h>

#include <string>
#include <vector>

namespace zel::testkit {

// The lines (without line ends) of the final report log of process `pid`,
// "crash_<build>_<program>_<date>_<pid>.log"; empty when there is none.
std::vector<std::string> crashReport(DWORD pid);

// A report's text split at its CR LF line ends.
std::vector<std::string> reportLines(const std::string& text);

// The frame lines of every stack walk in a report, all threads together.
std::vector<std::string> stackWalkFrames(const std::vector<std::string>& report);

// Whether a frame line names `function` (its last name parts, e.g.
// "Host::execute") in `module` (a file name, e.g. "Zel.exe").
bool stackWalkNames(const std::vector<std::string>& report, const std::string& function, const std::string& module);

} // namespace zel::testkit
