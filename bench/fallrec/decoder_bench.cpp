// Decoder throughput: listing lines per second from our decoder and its
// formatter against Capstone producing its text for the same bytes, in one
// native run with alternating rounds.
//
//   fallrec_decoder_bench <x86 binary> [rounds]
// The file's bytes are decoded front to back as code (a Windows build's
// Zel.exe is a fair sample). Where Capstone rejects a byte it steps over it.
#include <capstone/capstone.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

#include "decoder/listing.h"

namespace {

using Clock = std::chrono::steady_clock;

size_t ours(const std::vector<uint8_t>& code, size_t& sink)
{
    zel::fallrec::DecodedInstruction r;
    char line[400];
    size_t items = 0;
    uint32_t address = 0x00401000;
    for (size_t index = 0; index < code.size(); ++index) {
        zel::fallrec::prepareInstruction(r, address);
        zel::fallrec::decodeInstruction(r, code.data(), code.size(), index);
        sink += zel::fallrec::formatListingLine(r, false, line, sizeof line);
        address += uint32_t(zel::fallrec::itemSize(r));
        ++items;
    }
    return items;
}

size_t capstone(csh handle, cs_insn* insn, const std::vector<uint8_t>& code, size_t& sink)
{
    const uint8_t* p = code.data();
    size_t left = code.size();
    uint64_t address = 0x00401000;
    size_t items = 0;
    char line[400];
    while (left) {
        if (cs_disasm_iter(handle, &p, &left, &address, insn)) {
            sink += size_t(std::snprintf(line, sizeof line, "%08x %s %s", unsigned(insn->address), insn->mnemonic,
                                         insn->op_str));
        } else {
            ++p;
            --left;
            ++address;
        }
        ++items;
    }
    return items;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: fallrec_decoder_bench <x86 binary> [rounds]\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    std::vector<uint8_t> code((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    int rounds = argc > 2 ? std::atoi(argv[2]) : 10;
    csh handle;
    if (code.empty() || cs_open(CS_ARCH_X86, CS_MODE_32, &handle) != CS_ERR_OK)
        return 1;
    cs_insn* insn = cs_malloc(handle);
    std::vector<double> oursRate, theirRate;
    size_t sink = 0;
    for (int round = 0; round < rounds; ++round) {
        auto t0 = Clock::now();
        size_t a = ours(code, sink);
        auto t1 = Clock::now();
        size_t b = capstone(handle, insn, code, sink);
        auto t2 = Clock::now();
        oursRate.push_back(a / std::chrono::duration<double>(t1 - t0).count());
        theirRate.push_back(b / std::chrono::duration<double>(t2 - t1).count());
    }
    std::sort(oursRate.begin(), oursRate.end());
    std::sort(theirRate.begin(), theirRate.end());
    double o = oursRate[oursRate.size() / 2], t = theirRate[theirRate.size() / 2];
    std::printf("bytes %zu, rounds %d (median)\n", code.size(), rounds);
    std::printf("ours:     %.0f instructions/s\n", o);
    std::printf("capstone: %.0f instructions/s\n", t);
    std::printf("ratio ours/capstone: %.2f  (sink %zu)\n", o / t, sink % 10);
    cs_free(insn, 1);
    cs_close(&handle);
    return 0;
}
