// Runs a table's setting lines ("$AN", "$KB", "$KE", "$DI", "$ID", "$CL")
// through the built-in settings table.
#pragma once
#include "rule_table.h"
#include "settings.h"

namespace pinx {

// Resets the process-wide settings to their defaults, then applies each
// setting line of `table`; classes, ID and direction go to the table.
void RunSettingLines(RuleTable& table, const RuleTable& settingsTable, Settings& settings);

} // namespace pinx
