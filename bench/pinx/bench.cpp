// Characters per second of pinx and of liblouis (en-us-g1.ctb) on the same
// English corpus of at least 1 MB, translated line by line, in alternating
// rounds; prints both rates and their ratio.
//
//   pinx_bench [rounds]
#include "host.h"
#include "library.h"

#include <dlfcn.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// Only table loading needs the host here.
class BenchHost : public pinx::Host {
public:
    bool readFile(std::u16string_view path, std::vector<uint8_t>& bytes) override
    {
        // Each UTF-16 unit of the path is narrowed to one char, so the table path has to be plain
        // ASCII.
        std::ifstream f(std::string(path.begin(), path.end()), std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(f), {});
        // A file that cannot be opened leaves the vector empty, so it is reported as a failure
        // just as an empty file is.
        return !bytes.empty();
    }
    std::unique_ptr<pinx::OutputFile> createFile(std::u16string_view) override { return nullptr; }
    std::u16string ansiToWide(std::string_view t) override { return std::u16string(t.begin(), t.end()); }
    uint32_t currentThreadId() override { return 1; }
    uint32_t ticks() override { return 0; }
};

// The public liblouis entry points, resolved from the installed library.
struct Louis {
    using TranslateString = int (*)(const char*, const void*, int*, void*, int*, void*, char*, int);
    void* lib = nullptr;
    TranslateString translate = nullptr;
    // Bytes per liblouis character; the 2 stays in force when the library has no lou_charSize to
    // ask.
    int charSize = 2;
    bool load()
    {
        lib = dlopen("liblouis.so.20", RTLD_NOW);
        if (!lib)
            return false;
        translate = reinterpret_cast<TranslateString>(dlsym(lib, "lou_translateString"));
        auto size = reinterpret_cast<int (*)()>(dlsym(lib, "lou_charSize"));
        if (size)
            charSize = size();
        return translate != nullptr;
    }
};

using Clock = std::chrono::steady_clock;

} // namespace

int main(int argc, char** argv)
{
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 5;
    std::ifstream f(PINX_CORPUS);
    std::string text((std::istreambuf_iterator<char>(f)), {});
    std::vector<std::string> lines;
    size_t chars = 0;
    // The whole corpus is repeated until 2^20 = 1,048,576 characters are counted: a text with
    // 300,000 gets four passes and ends at 1,200,000. Newlines are not counted, and only lines
    // that end in one are taken, so the corpus needs at least one such non-empty line for the
    // count to grow.
    while (chars < (1u << 20)) {
        size_t start = 0;
        for (size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1) {
            lines.push_back(text.substr(start, nl - start));
            chars += nl - start;
        }
    }

    BenchHost host;
    pinx::Library lib(host);
    lib.init();
    // The empty u"" literal joins with the narrow PINX_TABLE literal and makes the whole path
    // UTF-16, while the message below uses the same macro as a char string.
    if (lib.loadTable(std::u16string(u"" PINX_TABLE), nullptr) != pinx::Result::Done) {
        std::fprintf(stderr, "pinx_bench: cannot load %s\n", PINX_TABLE);
        return 1;
    }
    Louis louis;
    const bool haveLouis = louis.load();

    std::vector<std::u16string> wide;
    for (const std::string& l : lines)
        wide.emplace_back(l.begin(), l.end());
    std::vector<std::vector<uint8_t>> louisIn;
    for (const std::string& l : lines) {
        // The buffer starts zeroed and each byte goes to the lowest address of its character,
        // which is the little-endian layout: with charSize 4, the character at k = 2 fills byte 8
        // and bytes 9 to 11 stay 0.
        std::vector<uint8_t> w(l.size() * louis.charSize, 0);
        for (size_t k = 0; k < l.size(); ++k)
            w[k * louis.charSize] = uint8_t(l[k]);
        louisIn.push_back(std::move(w));
    }
    std::vector<uint8_t> louisOut(8192 * 4);

    auto runPinx = [&] {
        pinx::TranslateRequest rq;
        rq.options = pinx::OPT_CAPITAL_INDICATORS;
        for (const std::u16string& l : wide) {
            rq.inputW = l.c_str();
            lib.translate(rq);
        }
    };
    auto runLouis = [&] {
        for (size_t k = 0; k < lines.size(); ++k) {
            // liblouis writes the consumed and produced lengths back through these pointers, so
            // both are set afresh for each line.
            int inlen = int(lines[k].size());
            int outlen = int(louisOut.size() / louis.charSize);
            louis.translate("en-us-g1.ctb", louisIn[k].data(), &inlen, louisOut.data(), &outlen, nullptr,
                            nullptr, 0);
        }
    };
    auto timed = [](auto&& fn) {
        auto start = Clock::now();
        fn();
        return std::chrono::duration<double>(Clock::now() - start).count();
    };

    if (haveLouis)
        runLouis();  // table compilation happens on first use
    // The shortest time counts, as the round least disturbed by other load; 1e30 lets the first
    // round replace it.
    double bestPinx = 1e30, bestLouis = 1e30;
    for (int r = 0; r < rounds; ++r) {
        bestPinx = std::min(bestPinx, timed(runPinx));
        if (haveLouis)
            bestLouis = std::min(bestLouis, timed(runLouis));
    }
    std::printf("corpus: %zu characters in %zu lines, best of %d alternating rounds\n", chars, lines.size(), rounds);
    std::printf("pinx     %12.0f characters/s\n", double(chars) / bestPinx);
    if (!haveLouis) {
        std::printf("liblouis not found (liblouis.so.20)\n");
        return 0;
    }
    std::printf("liblouis %12.0f characters/s\n", double(chars) / bestLouis);
    // The character count cancels out, so the rate ratio is the inverse ratio of the times: 0.5 s
    // against 1.0 s for liblouis prints 2.00.
    std::printf("ratio pinx/liblouis: %.2f\n", bestLouis / bestPinx);
    return 0;
}
