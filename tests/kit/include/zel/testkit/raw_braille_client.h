// A braille client over the raw client protocol (the shared records and
// window messages directly): attach, open unit 1, write cells, receive keys.
// Stands in for the client library's braille functions, which do not carry
// requests yet.
#pragma once
#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "zel/braille.h"
#include "zel/client_share.h"
#include "zel/request.h"

namespace zel::sim {

class RawBrailleClient {
public:
    static constexpr UINT NOTIFY_MESSAGE = WM_APP + 9;
    struct Key {
        int strip;
        std::vector<uint8_t> data;
        DWORD receivedAt;   // tick count when the notification arrived
    };

    ~RawBrailleClient();
    // Waits (bounded) for the server window and braille unit 1, then attaches
    // with a visible window of its own that holds the foreground.
    bool attach(DWORD timeoutMs);
    int request(int32_t code, int strip = 0, const void* data = nullptr, size_t size = 0, int32_t language = 44);
    bool open();          // REQ_OPEN_BRAILLE and the record's open flag
    bool close();
    bool query();         // description and every strip
    int setCells(int strip, const std::vector<DisplayCell>& cells);
    // Pumps messages until `count` key events were fetched or the time is up.
    bool waitForKeys(size_t count, DWORD timeoutMs);

    BrailleInfoEx info{};
    std::vector<StripInfo> strips;
    std::vector<Key> keys;
    std::string error;

private:
    static LRESULT CALLBACK windowProc(HWND, UINT, WPARAM, LPARAM);
    void fetch(WPARAM wParam, LPARAM lParam);
    ClientRecord& record() const;

    HANDLE shareMapping_ = nullptr;
    ClientShare* share_ = nullptr;
    HANDLE channelMapping_ = nullptr;
    ClientChannel* channel_ = nullptr;
    HWND server_ = nullptr;
    HWND unit_ = nullptr;
    HWND window_ = nullptr;
    int32_t offset_ = -1;
    int slot_ = -1;
};

} // namespace zel::sim
