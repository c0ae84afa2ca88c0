/*
 * Finds the finished crash log of a process in the common documents folder, reads it whole and
 * splits it into lines. The stack walk functions then work on those lines alone: one collects the
 * frame lines, the other searches them for a function in a module. When no log matches, the list
 * is empty and the later steps find nothing.
 */
#include "zel/testkit/crash_report.h"

#include <shlobj.h>

#include <fstream>
#include <sstream>

namespace zel::testkit {

std::vector<std::string> reportLines(const std::string& text)
{
    std::vector<std::string> lines;
    size_t from = 0;
    while (from < text.size()) {
        size_t end = text.find("\r\n", from);
        // A last line without CR LF runs to the end of the text. "a\r\n\r\nb" gives "a", "" and
        // "b", while a closing CR LF adds no empty line.
        if (end == std::string::npos)
            end = text.size();
        lines.push_back(text.substr(from, end - from));
        from = end + 2;
    }
    return lines;
}

std::vector<std::string> crashReport(DWORD pid)
{
    wchar_t folder[MAX_PATH] = L"";
    SHGetFolderPathW(nullptr, CSIDL_COMMON_DOCUMENTS, nullptr, SHGFP_TYPE_CURRENT, folder);
    // The build number is digits, so this never matches the first log
    // ("crash_<date>_<pid>.log"), which the report renames when it is done.
    std::wstring pattern = std::wstring(folder) + L"\\crash_*_*_*_" + std::to_wstring(pid) + L".log";
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW(pattern.c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return {};
    FindClose(search);
    // Binary mode keeps the CR LF pairs that reportLines splits at.
    std::ifstream in((std::wstring(folder) + L"\\" + found.cFileName).c_str(), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return reportLines(s.str());
}

std::vector<std::string> stackWalkFrames(const std::vector<std::string>& report)
{
    std::vector<std::string> frames;
    bool inWalk = false;
    for (const std::string& line : report) {
        // The column header opens a walk and is not kept itself; the next empty line closes it.
        if (line.rfind("eip:       esp:", 0) == 0)
            inWalk = true;
        else if (line.empty())
            inWalk = false;
        else if (inWalk)
            frames.push_back(line);
    }
    return frames;
}

bool stackWalkNames(const std::vector<std::string>& report, const std::string& function, const std::string& module)
{
    // A frame line ends "<symbol> <module> ..."; the symbol may carry
    // namespaces before the part asked for.
    std::string wanted = function + " " + module + " ";
    for (const std::string& frame : stackWalkFrames(report)) {
        size_t at = frame.find(wanted);
        // "zel::Host::execute" matches a search for "Host::execute", but "GHost::execute" does
        // not.
        if (at != std::string::npos && at > 0 && (frame[at - 1] == ' ' || frame[at - 1] == ':'))
            return true;
    }
    return false;
}

} // namespace zel::testkit
