/*
 * Builds one installation record from bytes the caller has already fetched, either registry values
 * or a file. readInstallRecord clears the record and then lays the sources over it in turn, so a
 * later copy wins; on NotFound the record is left zeroed and the caller can turn to
 * defaultInstallRecord. Text is copied unchecked, which is why terminateTextFields follows as a
 * separate step.
 */
#include "install_record_reader.h"

#include <algorithm>
#include <cstring>

#include "zel/codes.h"

namespace zel::server {
namespace {

// Bytes beyond capacity are dropped, so an oversized registry value cannot run over the fields
// that follow.
void copyInto(InstallRecord& record, size_t offset, size_t capacity, const Bytes& bytes)
{
    auto* raw = reinterpret_cast<uint8_t*>(&record) + offset;
    std::memset(raw, 0, capacity);
    std::memcpy(raw, bytes.data(), std::min(capacity, bytes.size()));
}

template <size_t N>
void setText(WChar (&field)[N], const char* text)
{
    size_t i = 0;
    for (; text[i] && i + 1 < N; ++i)
        field[i] = WChar(text[i]);
    field[i] = 0;
}

} // namespace

InstallRecordStatus readInstallRecord(const InstallRecordSources& sources, InstallRecord& record)
{
    std::memset(&record, 0, sizeof record);
    bool found = false;
    if (sources.useKey && sources.piik) {
        copyInto(record, 0, INSTALL_RECORD_PIIK_SIZE, *sources.piik);
        found = true;
    } else if (sources.useFile && sources.file && sources.file->size() == INSTALL_RECORD_PIIK_SIZE) {
        copyInto(record, 0, INSTALL_RECORD_PIIK_SIZE, *sources.file);
        found = true;
    }
    if (found) {
        record.language = record.language16;
        record.build = record.build16;
        // Must follow the widening above, so that PIIK2's own bytes have the last word. Without
        // PIIK it is ignored.
        if (sources.useKey && sources.piik2)
            copyInto(record, INSTALL_RECORD_PIIK_SIZE, INSTALL_RECORD_PIIK2_SIZE, *sources.piik2);
    }
    if (sources.useFile && sources.file && sources.file->size() == INSTALL_RECORD_SIZE) {
        std::memcpy(&record, sources.file->data(), INSTALL_RECORD_SIZE);
        found = true;
    }
    return found ? InstallRecordStatus::Ok : InstallRecordStatus::NotFound;
}

InstallRecord defaultInstallRecord()
{
    InstallRecord record{};
    setText(record.userName, "Unknown");
    setText(record.companyName, "Unknown");
    setText(record.productName, "ZEL");
    setText(record.productTag, "ZEL");
    setText(record.version, "3.17");
    record.language = 44;
    record.build = BUILD_NUMBER;
    record.beta = 0;
    return record;
}

// A field filled to the end loses its last character: a six-character version keeps five.
void terminateTextFields(InstallRecord& record)
{
    record.userName[40] = 0;
    record.companyName[40] = 0;
    record.productName[40] = 0;
    record.productTag[3] = 0;
    record.version[5] = 0;
    record.installFolder[259] = 0;
}

} // namespace zel::server
