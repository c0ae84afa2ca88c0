// The server's units: created for the synthesisers and displays the loaded
// drivers report, numbered across drivers and published in the client share.
#include <algorithm>

#include "server.h"
#include "zel/common/slot.h"
#include "zel/common/debug_output.h"
#include "zel/names.h"

namespace zel::server {

// Creates the units of one driver, numbered from 1 within that driver. A driver that is not loaded
// leaves s and b at 0, so the loop makes nothing. The numbers across drivers come later from
// indexUnits, so a caller has to run that before the share shows these units.
void Server::createUnits(Driver& driver, bool countUnits)
{
    int s = 0, b = 0;
    if (driver.loaded) {
        LoadStatistics& stats = statistics();
        if (driver.isSpeech()) {
            dprintf(L"ZEL: SyndControl(%ls, NUM_SYNTH) ", driver.baseName.c_str());
            // The answer comes from a driver, so it is forced into 0 to MAX_UNITS before it
            // reaches the totals and the loop: a reply of -1 counts as no units.
            s = std::clamp(driver.syndControl(DRIVER_CONTROL_NUM_SYNTH), 0, MAX_UNITS);
            stats.synthUnitTotal += uint32_t(s);
            dprintf(L"ZEL: returned %d\n", s);
        }
        if (driver.isBraille()) {
            dprintf(L"ZEL: BrldControl(%ls, NUM_BRAILLE) ", driver.baseName.c_str());
            b = std::clamp(driver.brldControl(DRIVER_CONTROL_NUM_BRAILLE), 0, MAX_UNITS);
            stats.brailleUnitTotal += uint32_t(b);
            dprintf(L"ZEL: returned %d\n", b);
        }
    }
    // One unit serves both kinds where the counts overlap. With s = 2 and b = 1, unit 1 gets both
    // kind bits and unit 2 only the synthesiser bit.
    for (int i = 1; i <= std::max(s, b); ++i) {
        int kind = (i <= s ? UNIT_KIND_SYNTH : 0) | (i <= b ? UNIT_KIND_BRAILLE : 0);
        auto* unit = new Unit(*this, driver, i, kind, &units_);
        unit->unitThread();
        // A unit without a window is dropped and the loop goes on with the next number, so the
        // remaining units keep the numbers their driver knows them by.
        if (!unit->createWindow(instance_)) {
            unit->close();
            delete unit;
            continue;
        }
        unit->start();
        dprintf(L"ZEL: Unit::Unit() exiting\n");
    }
    // Only a loaded driver's count says anything: one waiting to be loaded
    // keeps its state.
    if (countUnits && driver.loaded)
        driver.enabled = s + b > 0 ? 1 : 0;
}

// Rebuilds the published tables from the unit list in list order. Entry 0 stays empty because
// numbering starts at 1, and clearing first removes the windows of units that are gone.
void Server::indexUnits()
{
    ClientShare* share = clientShare();
    synthUnitCount_ = brailleUnitCount_ = 0;
    for (int n = 0; n < MAX_UNITS; ++n) {
        share->synthUnits[n] = {};
        share->brailleUnits[n] = {};
        share->synthParamCount[n] = 0;
    }
    for (Unit& unit : ListRange<Unit>(units_)) {
        unit.brailleNumber = -1;
        // The count is raised before it is used as an index, so stopping at MAX_UNITS - 1 keeps
        // the highest index inside the array. Units beyond that still exist but get no number.
        if ((unit.kind & UNIT_KIND_SYNTH) && synthUnitCount_ < MAX_UNITS - 1) {
            int n = ++synthUnitCount_;
            share->synthParamCount[n] = unit.parameterCount();
            share->synthUnits[n] = toSlot(unit.window);
        }
        if ((unit.kind & UNIT_KIND_BRAILLE) && brailleUnitCount_ < MAX_UNITS - 1) {
            int n = ++brailleUnitCount_;
            unit.brailleNumber = n;
            share->brailleUnits[n] = toSlot(unit.window);
        }
    }
}

void Server::installAllUnits(bool countUnits)
{
    dprintf(L"ZEL: InstallAllUnits()\n");
    for (Driver& driver : ListRange<Driver>(drivers_))
        createUnits(driver, countUnits);
    indexUnits();
    refreshDriverList();
    dprintf(L"ZEL: Exiting InstallAllUnits()\n");
}

void Server::deleteUnits()
{
    // The loop never moves units_ on by itself: it relies on each unit leaving the list as it is
    // destroyed.
    while (units_)
        delete static_cast<Unit*>(units_);
}

// Clients hear of the closing before the unit windows go, and of the change only once the new
// tables are published. Driver enabled states stay as they are, because nothing is counted.
void Server::reinstallAllUnits()
{
    clients_.notifyAll(NOTIFY_UNITS_CLOSING);
    deleteUnits();
    installAllUnits(false);
    clients_.notifyAll(NOTIFY_UNITS_CHANGED);
}

Unit* Server::findUnit(const void* unit) const
{
    // Only addresses are compared, so a pointer to a unit deleted meanwhile can be passed in and
    // simply gives null.
    for (Unit& u : ListRange<Unit>(units_))
        if (&u == unit)
            return &u;
    return nullptr;
}

// Opens again at the driver whatever openBits says was open, leaving the Unit objects and their
// windows in place. The unit's address goes along as the braille callback's context.
void Server::reopenUnits(Driver& driver)
{
    for (Unit& unit : ListRange<Unit>(units_)) {
        if (&unit.driver != &driver)
            continue;
        if (unit.openBits & OPEN_SYNTH)
            driver.openSynth(unit.driverUnit);
        if (unit.openBits & OPEN_BRAILLE)
            driver.openBraille(unit.driverUnit, ButtonCallback, &unit);
    }
}

KeyCallback Server::keyCallback() const { return ButtonCallback; }

bool Server::isUnitOf(const Driver& driver, uintptr_t context) const
{
    for (Unit& unit : ListRange<Unit>(units_))
        if (reinterpret_cast<uintptr_t>(&unit) == context)
            return &unit.driver == &driver;
    return false;
}

} // namespace zel::server
