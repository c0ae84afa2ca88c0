// Key-label files: "<prefix><language:5 digits>.ini" beside the driver, one
// section per strip, values with \XXXX escapes.
#pragma once
#include <cstdint>
#include <vector>

#include "zel/driver/environment.h"
#include "zel/driver/text.h"

namespace zel::driver {

constexpr size_t INI_KEY_UNITS = 40;
constexpr size_t INI_VALUE_UNITS = 2000;

// 44 first, then each number from 1 to 99,999 (44 aside) that a file name
// gives after the prefix, in listing order, each once.
std::vector<uint32_t> languageList(const std::vector<WString>& fileNames, WStringView prefix);

// "<folder>\<prefix><id:05>.ini"
WString labelFilePath(WStringView folder, WStringView prefix, uint32_t id);

// A backslash and four hexadecimal digits become the unit they name; a
// non-digit among the four ends the escape and stands for itself.
WString unescapeLabel(WStringView text);

// One label: the key and the default formatted with index when they hold a
// "%", the profile string read and unescaped.
WString readIniValue(DriverEnvironment& env, const WString& file, const WString& section, WStringView key,
                     int index, WStringView def);

} // namespace zel::driver
