// What the configuration dialog shows that does not need a window: the
// order of its driver list and the About text. Platform-free.
#pragma once
#include <string>
#include <string_view>

namespace zel::server {

// One row of the driver list as the sort sees it.
struct DriverRow {
    int enabled = 0;
    int type = 0;         // driver type bits
    int units = 0;
    std::u16string_view name;
};

// The list's columns: check box, type icon, name, units.
constexpr int DRIVER_COLUMN_CHECK = 0;
constexpr int DRIVER_COLUMN_TYPE = 1;
constexpr int DRIVER_COLUMN_NAME = 2;
constexpr int DRIVER_COLUMN_UNITS = 3;

// Below zero when a comes first. Column 0: enabled drivers first; column 3:
// more units first; then, for every column but the name, speech only,
// speech and braille, braille only, none; finally by name.
int compareDriverRows(const DriverRow& a, const DriverRow& b, int column);

// The About box: "ZEL <version> 3.17[ Beta <n>]", "<build> 202", a blank
// line and the notice.
std::u16string aboutText(std::u16string_view versionWord, std::u16string_view buildWord, int beta);

} // namespace zel::server
