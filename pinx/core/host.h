// What the engine core needs from the platform: files, the ANSI code page,
// the tick count and thread identities. The Windows layer and the native
// tests each supply one.
#pragma once
#include "engine.h"
#include "streams.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace pinx {

class Host : public Clock {
public:
    // The whole file; false when it cannot be opened or mapped (an empty
    // file cannot be mapped).
    virtual bool readFile(std::u16string_view path, std::vector<uint8_t>& bytes) = 0;
    // Creates or replaces a file for writing; null on failure.
    virtual std::unique_ptr<OutputFile> createFile(std::u16string_view path) = 0;
    virtual std::u16string ansiToWide(std::string_view text) = 0;
    virtual uint32_t currentThreadId() = 0;
};

} // namespace pinx
