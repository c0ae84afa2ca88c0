// Runs translation cases against an implementation of the library's
// calls: the engine core natively, or pinx.dll under Wine.
#pragma once
#include "case_file.h"

#include <cstdint>
#include <string>
#include <vector>

namespace pinx::test {

class PinxCalls {
public:
    virtual ~PinxCalls() = default;
    virtual int init() = 0;
    virtual int close() = 0;
    virtual int loadTable(const std::string& path, int32_t* handle) = 0;
    virtual int addExceptions(int32_t handle) = 0;
    // Wide string call; `output` without the NUL, `map` one entry per input character.
    virtual int translateW(uint32_t options, const std::u16string& input, std::u16string& output,
                           std::vector<int32_t>& map) = 0;
    // Narrow string call; false when this implementation has none.
    virtual bool translateA(uint32_t options, const std::string& input, std::string& output, int& result) = 0;
    // How a source path is spelt for this implementation.
    virtual std::string path(const std::string& unixPath) { return unixPath; }
};

// The folders searched for the tables a case names.
std::string FindTable(const std::string& name);
// Every .cases file of the case folder.
std::vector<std::string> CaseFiles();

// Runs one case in a session of its own, reporting failures through gtest.
void RunCase(PinxCalls& calls, const TranslationCase& c);

} // namespace pinx::test
