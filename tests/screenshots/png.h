// Writes 8-bit RGB pictures as PNG files (stored, uncompressed deflate
// blocks: the files are large but need no compressor). Test-only.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace zel::screenshots {

struct Picture {
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;   // rows top-down, 3 bytes a pixel
};

// The PNG file's bytes.
std::vector<uint8_t> encodePng(const Picture& picture);

} // namespace zel::screenshots
