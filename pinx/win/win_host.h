// The platform services of the engine core on Windows: mapped input files,
// output files, the ANSI code page, the tick count and thread ids.
#pragma once
#include "host.h"

#include <string>
#include <string_view>

namespace pinx {

class WinHost final : public Host {
public:
    bool readFile(std::u16string_view path, std::vector<uint8_t>& bytes) override;
    std::unique_ptr<OutputFile> createFile(std::u16string_view path) override;
    std::u16string ansiToWide(std::string_view text) override;
    uint32_t currentThreadId() override;
    uint32_t ticks() override;
};

// Converts an ANSI string (code page of the process) to UTF-16.
std::u16string AnsiToWide(std::string_view text);

} // namespace pinx
