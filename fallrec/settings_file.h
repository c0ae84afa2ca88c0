// The settings file "fallrec.ini" beside the host's executable.
#pragma once
#include "report_text.h"

namespace zel::fallrec {

// Re-reads every key when the file exists; otherwise keeps the settings as they are.
void readSettingsFile(Settings& settings);

// The host executable's full path and its folder (empty when unknown).
std::wstring hostExecutablePath();
std::wstring folderOf(const std::wstring& path);

} // namespace zel::fallrec
