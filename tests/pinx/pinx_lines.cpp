// Translates standard input line by line with one table and writes each
// result as one line of Braille ASCII: a thin tool over the engine core,
// used by the liblouis comparison.
//
//   pinx_lines <table> [options-hex] < text > braille
#include "cell_map.h"
#include "library.h"
#include "native_host.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: pinx_lines <table> [options-hex]\n");
        return 2;
    }
    pinx::test::NativeHost host;
    pinx::Library lib(host);
    lib.init();
    if (pinx::Result r = lib.loadTable(pinx::test::Widen(argv[1]), nullptr); r != pinx::Result::Done) {
        std::fprintf(stderr, "pinx_lines: table %s: result %d (line %u: %s)\n", argv[1], int(r),
                     lib.lastTableError().line, lib.lastTableError().message);
        return 1;
    }
    pinx::TranslateRequest rq;
    rq.options = argc > 2 ? uint32_t(std::strtoul(argv[2], nullptr, 16)) : pinx::OPT_CAPITAL_INDICATORS;
    std::string line;
    while (std::getline(std::cin, line)) {
        std::u16string in = pinx::test::Widen(line);
        rq.inputW = in.c_str();
        if (lib.translate(rq) != pinx::Result::Done)
            return 1;
        std::u16string out;
        for (char16_t c : lib.wideResult())
            if (c)
                out += pinx::BrailleCellToAscii(c);
        std::cout << pinx::test::Utf8(out) << '\n';
    }
    return 0;
}
