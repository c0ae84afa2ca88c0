// Number-to-name tables printed in log lines. Values outside a table print
// as their number, so no line ever reads past a table.
#pragma once

#include <string>

namespace tellwick {

std::wstring featureName(int feature);
std::wstring levelName(int level);
std::wstring recognizerStateName(int state);
std::wstring confidenceName(int confidence);
std::wstring recognitionStatusName(int status);

}  // namespace tellwick
