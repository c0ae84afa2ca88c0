// A braille unit: one display as the strip interface presents it. It holds
// what clients send, composes what the device shows on every timer tick
// (blink, cursor), and turns the device's key reports into key callbacks.
#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "zel/braille.h"
#include "zel/driver/strip.h"
#include "zel/driver/text.h"
#include "zel/entry_points.h"

namespace zel::driver {

class CZelDriver;
class CZelComms;

constexpr int MAX_COMBINATIONS = 51;
// The strips one display of the framework can have (the protocol allows more).
constexpr int MAX_DEVICE_STRIPS = 5;
constexpr uint32_t CURSOR_BLINK_STEPS = 3;
constexpr int32_t DEFAULT_LANGUAGE = 44;

class CBrailleUnit {
public:
    CBrailleUnit(CZelDriver& driver, int unitIndex, CZelComms* connection, WStringView iniPrefix,
                 WStringView modelName, std::string_view modelId, uint32_t stripCount);
    virtual ~CBrailleUnit();
    CBrailleUnit(const CBrailleUnit&) = delete;
    CBrailleUnit& operator=(const CBrailleUnit&) = delete;

    // Building, in this order (after the constructor): FindLanguages,
    // SetupStrip per strip, AddCombination, SetDotOrder, then the driver's AddUnit.
    virtual void SetupStrip(int index, WStringView name, uint32_t type, uint32_t count, uint32_t rows,
                            uint32_t actionLimit, uint32_t actionKinds, uint32_t flags);
    virtual void AddCombination(int function, int strip, int k1, int k2 = -1, int k3 = -1, int k4 = -1, int k5 = -1,
                                int k6 = -1, int k7 = -1, int k8 = -1);
    virtual void SetDotOrder(int b0, int b1, int b2, int b3, int b4, int b5, int b6, int b7);
    virtual void Refresh(uint32_t time);

    // Input from the device's parser.
    virtual void ReportRouting(int strip, int cell, int row, int action);
    virtual void SetKeyBits(int strip, const uint8_t* mask, int firstKey, int lastKey);
    virtual void UpdateKeyBytes(int strip, const uint8_t* bytes);
    virtual void KeyDown(int strip, int key);
    virtual void KeyUp(int strip, int key);
    virtual void FlushKeys(int strip);

    // Output for the device's WriteDisplay.
    virtual bool CellsChanged(int strip);
    virtual uint8_t GetCell(int strip, uint32_t i) const;
    virtual uint32_t GetCellCount(int strip) const;

    virtual void FindLanguages();
    virtual int FindLanguage(int32_t id) const;
    virtual void LoadKeyLabels(int strip, int languageIndex);
    virtual size_t Describe(WChar* buffer, size_t size) const;

    // Entry-point operations; results as the entry points give them.
    virtual int GetLangId(int index, int* langId) const;
    virtual int Open(KeyCallback callback, void* user);
    virtual int Close();
    virtual int QueryDescription(BrailleInfoEx* info, int* size, int langId) const;
    virtual int QueryStrip(int strip, StripInfo* info, int* size, int langId) const;
    virtual int SetDisplay(int strip, const DisplayCell* cells);
    virtual int ClearDisplay(int strip);
    virtual int SetCursor(int strip, int position, int shape, int blinkRate);
    virtual int QueryButton(int strip, int key, WChar* text, int* length, int langId);
    virtual int IsKeyValid(int strip, const void* keyData) const;
    virtual int GetButtonCombination(int function, int* strip, void* keyData) const;
    virtual void CheckRelease(int strip);

    CZelDriver& driver;
    int unitIndex;
    WString iniPrefix;
    CZelComms* connection;
    BrailleInfoEx info{};
    std::vector<std::unique_ptr<CZelStrip>> strips;
    std::array<std::unique_ptr<CBrailleAction>, MAX_COMBINATIONS> actions{};
    std::array<uint8_t, 256> dotTable{};
    bool isOpen = false;
    std::vector<uint32_t> languages{uint32_t(DEFAULT_LANGUAGE)};
    KeyCallback keyCallback = nullptr;
    void* keyUser = nullptr;

protected:
    CZelStrip* StripAt(int strip) const;
    CZelStrip* ButtonsStrip(int strip) const;
    // Hands a snapshot of the pending keys to the callback; the strip's sets
    // are cleared first, so a callback that faults or re-enters finds the unit
    // consistent.
    void ReportKeys(int strip, CZelStrip& s, bool clearHeld);
};

} // namespace zel::driver
