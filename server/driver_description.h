// Reading a driver description file (.sdi): the rules for its values.
// Platform-free; the caller reads the file's keys.
#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace zel::server {

// The DLL name with ".dll" appended unless it already ends in ".dll" (any case).
std::u16string driverFileName(std::u16string_view value);

// The readme: a web address beginning with "http://" (any case) unchanged; a
// file joined to the description's folder when it exists and has one of the
// document extensions; otherwise "!" (none).
std::u16string readmeFor(std::u16string_view value, std::u16string_view folder,
                         const std::function<bool(const std::u16string&)>& isFile);

struct UsbId {
    uint16_t vendor;
    uint16_t product;
};

// "vid_%4hx&pid_%4hx" with nothing after the product id; nullopt otherwise.
std::optional<UsbId> parseUsbId(std::u16string_view text);

} // namespace zel::server
