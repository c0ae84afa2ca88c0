// Generates the differential corpus and decodes it with our decoder and with
// Capstone. Every case sits in a 16-byte slot: prefixes, opcode, ModRM, SIB,
// then 90 bytes, so that any tool that decodes the slot from its start comes
// back in step at the next slot (an instruction is at most 15 bytes and the
// filler is one-byte nops).
//
//   corpus_decode <blob out> <table out>
// The table has one line per slot: offset, bytes, our length, our text,
// Capstone's length and text (length 0 when Capstone rejects the bytes).
#include <capstone/capstone.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "decoder/decoder.h"

namespace {

constexpr size_t SLOT = 16;

bool isPrefix(uint8_t b)
{
    switch (b) {
    case 0x26: case 0x2E: case 0x36: case 0x3E: case 0x64: case 0x65: case 0x66: case 0x67:
    case 0xF0: case 0xF2: case 0xF3:
        return true;
    default:
        return false;
    }
}

std::vector<std::vector<uint8_t>> corpus()
{
    const std::vector<std::vector<uint8_t>> prefixSets = {{}, {0x66}, {0x67}, {0xF3}, {0xF2}, {0xF0}, {0x2E}};
    const uint8_t sibs[] = {0x88, 0x24, 0x25, 0xE5};
    std::vector<std::vector<uint8_t>> cases;
    for (const auto& prefixes : prefixSets)
        for (unsigned opcode = 0; opcode < 0x200; ++opcode) {
            bool twoByte = opcode >= 0x100;
            uint8_t op = uint8_t(opcode);
            if (!twoByte && (isPrefix(op) || op == 0x0F))
                continue;
            for (unsigned modrm = 0; modrm < 256; ++modrm) {
                bool sibForm = (modrm >> 6) != 3 && (modrm & 7) == 4;
                for (uint8_t sib : sibs) {
                    if (!sibForm && sib != sibs[0])
                        break;
                    std::vector<uint8_t> c = prefixes;
                    if (twoByte)
                        c.push_back(0x0F);
                    c.push_back(op);
                    c.push_back(uint8_t(modrm));
                    if (sibForm)
                        c.push_back(sib);
                    cases.push_back(c);
                }
            }
        }
    return cases;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: corpus_decode <blob out> <table out>\n");
        return 2;
    }
    auto cases = corpus();
    std::vector<uint8_t> blob(cases.size() * SLOT, 0x90);
    for (size_t i = 0; i < cases.size(); ++i)
        std::memcpy(&blob[i * SLOT], cases[i].data(), cases[i].size());

    csh handle;
    if (cs_open(CS_ARCH_X86, CS_MODE_32, &handle) != CS_ERR_OK) {
        std::fprintf(stderr, "corpus_decode: Capstone did not open\n");
        return 1;
    }
    FILE* blobFile = std::fopen(argv[1], "wb");
    FILE* table = std::fopen(argv[2], "w");
    if (!blobFile || !table)
        return 1;
    std::fwrite(blob.data(), 1, blob.size(), blobFile);
    std::fclose(blobFile);

    cs_insn* insn = cs_malloc(handle);
    for (size_t i = 0; i < cases.size(); ++i) {
        const uint8_t* slot = &blob[i * SLOT];
        uint32_t address = uint32_t(i * SLOT);
        zel::fallrec::DecodedInstruction r;
        zel::fallrec::prepareInstruction(r, address);
        size_t index = 0;
        zel::fallrec::decodeInstruction(r, slot, SLOT, index);

        const uint8_t* code = slot;
        size_t size = SLOT;
        uint64_t csAddress = address;
        bool ok = cs_disasm_iter(handle, &code, &size, &csAddress, insn);
        std::fprintf(table, "%zx\t", size_t(address));
        for (size_t b = 0; b < cases[i].size(); ++b)
            std::fprintf(table, "%02x", cases[i][b]);
        std::fprintf(table, "\t%zu\t%s\t%u\t%s%s%s\n", zel::fallrec::itemSize(r), r.text, ok ? unsigned(insn->size) : 0,
                     ok ? insn->mnemonic : "", ok && insn->op_str[0] ? " " : "", ok ? insn->op_str : "");
    }
    cs_free(insn, 1);
    cs_close(&handle);
    std::fclose(table);
    return 0;
}
