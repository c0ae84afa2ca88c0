// Assembling the installation record from its registry values and its file.
// Platform-free: the caller fetches the bytes.
#pragma once
#include <cstdint>
#include <optional>
#include <vector>

#include "zel/install_record.h"

namespace zel::server {

using Bytes = std::vector<uint8_t>;

struct InstallRecordSources {
    bool useKey = false;
    std::optional<Bytes> piik;     // binary value "PIIK"; nullopt when absent or not binary
    std::optional<Bytes> piik2;    // binary value "PIIK2"
    bool useFile = false;
    std::optional<Bytes> file;     // the whole of "zel.sys"; nullopt when unreadable
};

enum class InstallRecordStatus { Ok, NotFound };

// "PIIK" supplies bytes 0-789 (a shorter value leaves the rest zero), else a
// file of exactly 790 bytes does; then the 32-bit language and build come from
// their 16-bit copies and "PIIK2" supplies bytes 790-803. A file of exactly
// 804 bytes supplies the whole record.
InstallRecordStatus readInstallRecord(const InstallRecordSources& sources, InstallRecord& record);

// The record used when none can be read.
InstallRecord defaultInstallRecord();

// Text fields read from outside are terminated within their arrays.
void terminateTextFields(InstallRecord& record);

} // namespace zel::server
