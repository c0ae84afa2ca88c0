// The two tables every session starts with: the formatting-command table
// "$CMD" and the table-settings table "$TBL".
#pragma once
#include <string>

namespace pinx {

std::u16string BuiltinCommandTableText();
std::u16string BuiltinSettingsTableText();

} // namespace pinx
