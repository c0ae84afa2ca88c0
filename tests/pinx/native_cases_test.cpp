// The translation case files, run against the engine core.
#include "case_runner.h"
#include "library.h"
#include "native_host.h"

#include <gtest/gtest.h>

namespace pinx::test {
namespace {

// Runs the shared translation cases against the engine core in this process. Each case file
// becomes one test, which loads its cases and passes them to RunCase together with a NativeCalls
// object. That object turns each call into a Library call, hands the result code back as an int
// and strips the terminator from the output, so that cases compare text alone.
class NativeCalls : public PinxCalls {
public:
    int init() override { return int(lib_.init()); }
    int close() override { return int(lib_.close()); }
    int loadTable(const std::string& path, int32_t* handle) override
    {
        return int(lib_.loadTable(Widen(path), handle));
    }
    int addExceptions(int32_t handle) override { return int(lib_.addExceptions(handle)); }
    int translateW(uint32_t options, const std::u16string& input, std::u16string& output,
                   std::vector<int32_t>& map) override
    {
        TranslateRequest rq;
        rq.options = options;
        rq.inputW = input.c_str();
        rq.wantPositionMap = true;
        Result r = lib_.translate(rq);
        output = lib_.wideResult();
        if (!output.empty() && output.back() == 0)
            output.pop_back();
        map = lib_.positionMap();
        return int(r);
    }
    bool translateA(uint32_t options, const std::string& input, std::string& output, int& result) override
    {
        TranslateRequest rq;
        rq.options = options;
        rq.source = TranslateRequest::Source::StringA;
        rq.inputA = input.c_str();
        rq.wideOutput = false;
        result = int(lib_.translate(rq));
        output = lib_.narrowResult();
        if (!output.empty() && output.back() == 0)
            output.pop_back();
        // The engine's own result code goes out through the result parameter; the return value is
        // true whatever that code is.
        return true;
    }

private:
    // Has to be declared before lib_: members are built in order of declaration and destroyed in
    // reverse, so the host exists for as long as the library that refers to it.
    NativeHost host_;
    Library lib_{host_};
};

class CaseFileTest : public ::testing::TestWithParam<std::string> {};

TEST_P(CaseFileTest, Translates)
{
    std::vector<TranslationCase> cases;
    std::string error;
    ASSERT_TRUE(LoadCaseFile(GetParam(), cases, error)) << error;
    // A file without cases would otherwise pass without checking anything.
    ASSERT_FALSE(cases.empty());
    // One session object serves all cases of a file, so they run in order on the same library.
    NativeCalls calls;
    for (const TranslationCase& c : cases)
        RunCase(calls, c);
}

INSTANTIATE_TEST_SUITE_P(Cases, CaseFileTest, ::testing::ValuesIn(CaseFiles()),
                         [](const auto& info) {
                             // GoogleTest accepts only letters, digits and underscores here and
                             // needs unique names. The directory and everything from the first dot
                             // on are cut, so "dir/a-b.x.txt" becomes "a_b"; file names must still
                             // differ after that.
                             std::string n = info.param.substr(info.param.find_last_of('/') + 1);
                             n = n.substr(0, n.find('.'));
                             for (char& ch : n)
                                 if (!isalnum(static_cast<unsigned char>(ch)))
                                     ch = '_';
                             return n;
                         });

} // namespace
} // namespace pinx::test
