// Prints the layout the compiler gives every cross-process record, one line
// per field ("Record.field offset size") and one per record ("Record size N"),
// for check_layout.py to compare with its independent model.
#include <cstddef>
#include <cstdio>

#include "zel/braille.h"
#include "zel/client_share.h"
#include "zel/driver_records.h"
#include "zel/driver_share.h"
#include "zel/install_record.h"
#include "zel/request.h"

namespace {

// The casts match %u, since size_t is wider than unsigned in a 64-bit build. A four-byte field f
// at offset 8 of record R prints as R.f 8 4.
void line(const char* record, const char* field, size_t offset, size_t size)
{
    std::printf("%s.%s %u %u\n", record, field, unsigned(offset), unsigned(size));
}

void total(const char* record, size_t size) { std::printf("%s size %u\n", record, unsigned(size)); }

} // namespace

// The printed name and the measured member come from the same token, so they can't drift apart,
// and a renamed field stops the build until its line here follows. For an array the size is that
// of the whole array.
#define FIELD(R, f) line(#R, #f, offsetof(zel::R, f), sizeof(zel::R::f))
// Includes padding after the last field, which no field line shows. A record with an eight-byte
// field at 0 and a four-byte one at 8 typically has a total of 16, not 12.
#define SIZE(R) total(#R, sizeof(zel::R))

// The macros can't discover members, so a field added to a record needs its own line here. Without
// it, the new field shows up at most as a larger total or shifted offsets.
int main()
{
    SIZE(LoadStatistics);
    FIELD(LoadStatistics, driversLoaded);
    FIELD(LoadStatistics, driversWithoutUnits);
    FIELD(LoadStatistics, driversNotLoaded);
    FIELD(LoadStatistics, synthUnitTotal);
    FIELD(LoadStatistics, brailleUnitTotal);
    FIELD(LoadStatistics, driversFailed);
    FIELD(LoadStatistics, driversPending);
    // Reserved fields are listed like the others, so that named spare room can be told from
    // padding the compiler inserts, which has no line.
    FIELD(LoadStatistics, reserved);

    // Processes that share a record must agree on its offsets. A field whose type changes width
    // with the build, as a plain pointer does, would show here as a different size between a
    // 32-bit and a 64-bit build.
    SIZE(ClientRecord);
    FIELD(ClientRecord, next);
    FIELD(ClientRecord, prev);
    FIELD(ClientRecord, clientWindow);
    FIELD(ClientRecord, channelView);
    FIELD(ClientRecord, dataPointer);
    FIELD(ClientRecord, auxPointer);
    FIELD(ClientRecord, reserved40);
    FIELD(ClientRecord, channelMapping);
    FIELD(ClientRecord, attachReply);
    FIELD(ClientRecord, reserved64);
    FIELD(ClientRecord, channelId);
    FIELD(ClientRecord, processId);
    FIELD(ClientRecord, synthOpen);
    FIELD(ClientRecord, synthLocal);
    FIELD(ClientRecord, brailleOpen);
    FIELD(ClientRecord, lastIndex);
    FIELD(ClientRecord, indexFlags);
    FIELD(ClientRecord, synthIdle);
    FIELD(ClientRecord, notifyMessage);
    FIELD(ClientRecord, mode);
    FIELD(ClientRecord, active);
    FIELD(ClientRecord, responded);
    FIELD(ClientRecord, keepOutput);
    FIELD(ClientRecord, focusProcessId);

    SIZE(ClientShare);
    FIELD(ClientShare, size);
    FIELD(ClientShare, reserved4);
    FIELD(ClientShare, serverWindow);
    FIELD(ClientShare, firstClient);
    FIELD(ClientShare, outputOwner);
    FIELD(ClientShare, slotUsed);
    FIELD(ClientShare, synthUnits);
    FIELD(ClientShare, brailleUnits);
    FIELD(ClientShare, synthParamCount);
    // Printed as one field whose size covers the whole member, not one line per slot. The layout
    // inside a slot is given by the ClientRecord lines above.
    FIELD(ClientShare, clients);
    FIELD(ClientShare, loadStatistics);

    SIZE(RequestHeader);
    FIELD(RequestHeader, code);
    FIELD(RequestHeader, result);
    FIELD(RequestHeader, value);
    FIELD(RequestHeader, index);
    FIELD(RequestHeader, unit);
    FIELD(RequestHeader, strip);
    FIELD(RequestHeader, param1);
    FIELD(RequestHeader, param2);
    FIELD(RequestHeader, language);
    FIELD(RequestHeader, length);
    FIELD(RequestHeader, hasAux);
    FIELD(RequestHeader, hasData);
    FIELD(RequestHeader, reserved44);
    FIELD(RequestHeader, callback);
    FIELD(RequestHeader, context);

    // The parts of the channel are measured as whole members; the fields inside a request header
    // are in the RequestHeader lines.
    SIZE(ClientChannel);
    FIELD(ClientChannel, request);
    FIELD(ClientChannel, data);
    FIELD(ClientChannel, aux);

    SIZE(DriverInfo);
    FIELD(DriverInfo, name);
    FIELD(DriverInfo, enabled);
    FIELD(DriverInfo, type);
    FIELD(DriverInfo, loaded);
    FIELD(DriverInfo, dllPath);

    SIZE(DriverDescription);
    FIELD(DriverDescription, kind);
    FIELD(DriverDescription, driverUnit);
    FIELD(DriverDescription, dllPath);
    FIELD(DriverDescription, registryPath);
    FIELD(DriverDescription, capabilities);

    SIZE(DriverShare);
    FIELD(DriverShare, hostWindow);
    FIELD(DriverShare, request);
    FIELD(DriverShare, data);
    FIELD(DriverShare, aux);
    FIELD(DriverShare, callbackWindow);
    FIELD(DriverShare, callbackValue);
    FIELD(DriverShare, callbackData);
    FIELD(DriverShare, reserved131680);
    FIELD(DriverShare, hasCallbackBuffer);
    FIELD(DriverShare, reserved131708);
    FIELD(DriverShare, callbackFunction);
    FIELD(DriverShare, callbackContext);
    FIELD(DriverShare, callbackBuffer);

    // With a single field listed, its size should equal the total; a difference would mean padding
    // or a member that has no line.
    SIZE(CapabilityTable);
    FIELD(CapabilityTable, has);

    SIZE(InstallRecord);
    FIELD(InstallRecord, userName);
    FIELD(InstallRecord, companyName);
    FIELD(InstallRecord, productName);
    FIELD(InstallRecord, productTag);
    FIELD(InstallRecord, version);
    // The fields ending in 16 are separate from language and build below, and each has its own
    // offset.
    FIELD(InstallRecord, language16);
    FIELD(InstallRecord, installFolder);
    FIELD(InstallRecord, build16);
    FIELD(InstallRecord, reserved790);
    FIELD(InstallRecord, language);
    FIELD(InstallRecord, build);
    FIELD(InstallRecord, beta);

    // Shares several field names with BrailleInfo below, but the offsets are measured separately.
    // The record name at the start of each line keeps them apart.
    SIZE(BrailleInfoEx);
    FIELD(BrailleInfoEx, modelName);
    FIELD(BrailleInfoEx, modelId);
    FIELD(BrailleInfoEx, stripCount);
    FIELD(BrailleInfoEx, cursorBlinkSteps);
    FIELD(BrailleInfoEx, flags);
    FIELD(BrailleInfoEx, languageCount);

    SIZE(StripInfo);
    FIELD(StripInfo, name);
    FIELD(StripInfo, type);
    FIELD(StripInfo, count);
    FIELD(StripInfo, rows);
    FIELD(StripInfo, actionLimit);
    FIELD(StripInfo, actionKinds);
    FIELD(StripInfo, flags);

    SIZE(BrailleInfo);
    FIELD(BrailleInfo, modelName);
    FIELD(BrailleInfo, modelId);
    FIELD(BrailleInfo, cells);
    FIELD(BrailleInfo, lines);
    FIELD(BrailleInfo, statusCells);
    FIELD(BrailleInfo, keys);
    FIELD(BrailleInfo, cursorBlinkSteps);
    FIELD(BrailleInfo, flags);
    FIELD(BrailleInfo, languageCount);

    SIZE(RoutingKey);
    FIELD(RoutingKey, cell);
    FIELD(RoutingKey, row);
    FIELD(RoutingKey, action);

    // The total is also the distance between neighbours in an array, so one byte of padding here
    // would shift each element after the first.
    SIZE(DisplayCell);
    FIELD(DisplayCell, pattern);
    FIELD(DisplayCell, blinkMask);

    // Output to a pipe is buffered, and this pushes out the last lines. The exit code is 0
    // whatever the sizes are, since judging them is left to the comparison.
    std::fflush(stdout);
    return 0;
}
