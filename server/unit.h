// One synthesiser or braille display (or both) of a loaded driver, with its
// hidden window that clients address.
#pragma once
#include <windows.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "driver.h"
#include "list.h"
#include "zel/braille.h"
#include "zel/request.h"

namespace zel::server {

class Server;
class MonitorWindow;

// A key event queued on a unit for the client that got its handle.
struct ButtonInfo {
    ButtonInfo* next = nullptr;
    std::vector<uint8_t> keyData;
    int strip = 0;
};

constexpr int UNIT_KIND_SYNTH = 1;
constexpr int UNIT_KIND_BRAILLE = 2;
constexpr int OPEN_SYNTH = 1;
constexpr int OPEN_BRAILLE = 2;
constexpr int MAX_SYNTH_PARAMETERS = int(CHANNEL_AUX_SIZE / sizeof(int32_t));   // what a voice record can hold

enum class BrailleInterface { None = 0, Classic = 1, Strip = 2 };

class Unit : public List {
public:
    Unit(Server& server, Driver& driver, int driverUnit, int kind, List** head);
    ~Unit() override;

    void unitThread();
    void describeBothWays();
    bool createWindow(HINSTANCE instance);
    void start();
    void close();

    LRESULT handleMessage(UINT message, WPARAM wParam, LPARAM lParam);
    int speechRequest(int32_t offset);
    int brailleRequest(int32_t offset);
    void routeButton(const void* keyData, int third);

    // The parameter count of the synthesiser, bounded by what a voice record holds.
    int parameterCount() const;
    // A voice record as large as the driver's own parameter count.
    std::vector<int> voiceBuffer() const;
    int32_t synthFlags() const;
    int32_t voiceCount() const;

    Server& server;
    Driver& driver;
    int driverUnit;
    int kind;
    SynthDescription synthDescription{};
    BrailleInfo classic{};
    BrailleInfoEx stripDescription{};
    StripInfo strips[MAX_STRIPS] = {};
    int buttonsStrip = -1;
    int openBits = 0;
    int synthUsers = 0;
    int brailleUsers = 0;
    int brailleNumber = -1;
    HWND window = nullptr;
    DWORD synthDeadline = 0;
    DWORD brailleDeadline = 0;
    BrailleInterface clientInterface = BrailleInterface::None;
    BrailleInterface driverInterface = BrailleInterface::Classic;
    UINT_PTR idleTimer = 0;
    std::vector<DisplayCell> displayBuffer;
    std::vector<DisplayCell> statusBuffer;
    ButtonInfo* keyQueue = nullptr;
    MonitorWindow* monitor = nullptr;   // while the user has one open

private:
    using Handler = int (Unit::*)(ClientChannel& channel);
    struct RequestEntry {
        int32_t code;
        Handler handler;
    };
    static const RequestEntry SPEECH_REQUESTS[];
    static const RequestEntry BRAILLE_REQUESTS[];
    int dispatch(const RequestEntry* table, size_t count, int32_t offset);
    // The channel's data area as text: what text requests read and answer.
    static WChar* textArea(ClientChannel& c) { return reinterpret_cast<WChar*>(c.data); }
    static constexpr int TEXT_CAPACITY = int(CHANNEL_DATA_UNITS);
    int addUser(int openBit, int& users, const std::function<int()>& open);
    void removeUser(int openBit, int& users, DWORD& deadline, const std::function<void()>& close);

    // Speech requests.
    int getCharSet(ClientChannel& c);
    int appendText(ClientChannel& c);
    int muteRequest(ClientChannel& c);
    int indexRequest(ClientChannel& c);
    int speakRequest(ClientChannel& c);
    int openSynthRequest(ClientChannel& c);
    int closeSynthRequest(ClientChannel& c);
    int querySynth(ClientChannel& c);
    int queryParam(ClientChannel& c);
    int queryParamDesc(ClientChannel& c);
    int queryParamValue(ClientChannel& c);
    int queryParamChoice(ClientChannel& c);
    int getLangId(ClientChannel& c);
    int getVoice(ClientChannel& c);
    int getDefaultVoice(ClientChannel& c);
    int getDriverName(ClientChannel& c);
    int getAudioFormat(ClientChannel& c);
    int getDriverDescription(ClientChannel& c);
    void mute();

    // Braille requests.
    int openBrailleRequest(ClientChannel& c);
    int closeBrailleRequest(ClientChannel& c);
    int getBrailleLangId(ClientChannel& c);
    int queryBraille(ClientChannel& c);
    int queryButton(ClientChannel& c);
    int isKeyValid(ClientChannel& c);
    int getButtonCombination(ClientChannel& c);
    int setDisplay(ClientChannel& c);
    int clearDisplayRequest(ClientChannel& c);
    int setCursor(ClientChannel& c);
    int queryBrailleEx(ClientChannel& c);
    int queryStrip(ClientChannel& c);
    int setDisplayStrip(ClientChannel& c);
    int clearDisplayStrip(ClientChannel& c);
    int setCursorStrip(ClientChannel& c);
    int queryButtonStrip(ClientChannel& c);
    int isKeyValidStrip(ClientChannel& c);
    int getButtonCombinationStrip(ClientChannel& c);
    int getButtonPressed(ClientChannel& c);
    int clearDisplay();
    int setDisplayStripCells(int strip, const DisplayCell* cells);
    bool stripDriver(EntryPoint needed) const { return driver.has(needed); }
    int stripCellCount(int strip) const;
    void clearKeyQueue();
};

// The key callback the server gives every driver with BrldOpenBraille.
void ZEL_STDCALL ButtonCallback(void* user, void* keyData, int third);

} // namespace zel::server
