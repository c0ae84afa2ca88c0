/*
 * Speaks the braille protocol as a client would, through shared memory and window messages.
 * `attach` must succeed first: it finds the server and its unit window, creates a window,
 * registers this thread and opens its channel. Each request then fills the channel's header and
 * data and sends the record's offset to the unit window, which replies in the same memory.
 * Notifications come to the client's window, where `fetch` asks for the keys and stores them.
 */
#include "zel/testkit/raw_braille_client.h"

#include <cstdio>
#include <cstring>

#include "zel/codes.h"
#include "zel/common/client_list.h"
#include "zel/testkit/wait_until.h"

namespace zel::sim {
namespace {

LRESULT sendTimed(HWND window, UINT message, WPARAM wParam, LPARAM lParam, bool* ok = nullptr)
{
    // Stays 0 when the send fails or times out, so `ok` is needed to tell that from a real reply
    // of 0.
    DWORD_PTR result = 0;
    bool sent = SendMessageTimeoutW(window, message, wParam, lParam, SMTO_NORMAL, 30000, &result) != 0;
    if (ok)
        *ok = sent;
    return LRESULT(result);
}

} // namespace

RawBrailleClient::~RawBrailleClient()
{
    // The detach goes out while the shared memory is still mapped. An offset below zero means no
    // record was found, so there is nothing to give up.
    if (server_ && offset_ >= 0)
        sendTimed(server_, WM_CLIENT_DETACH, 0, offset_);
    if (channel_)
        UnmapViewOfFile(channel_);
    if (channelMapping_)
        CloseHandle(channelMapping_);
    if (share_)
        UnmapViewOfFile(share_);
    if (shareMapping_)
        CloseHandle(shareMapping_);
    if (window_)
        DestroyWindow(window_);
}

bool RawBrailleClient::attach(DWORD timeoutMs)
{
    // Each poll does only the steps still missing: an opened mapping and view are kept for the
    // next try.
    bool found = testkit::waitUntil([&] {
        if (!shareMapping_)
            shareMapping_ = OpenFileMappingW(FILE_MAP_ALL_ACCESS, FALSE, L"Orvanel_ZEL32_SHARE_V200_");
        if (shareMapping_ && !share_)
            share_ = static_cast<ClientShare*>(MapViewOfFile(shareMapping_, FILE_MAP_ALL_ACCESS, 0, 0, CLIENT_SHARE_SIZE));
        if (share_) {
            HWND s = reinterpret_cast<HWND>(uintptr_t(share_->serverWindow.low));
            HWND u = reinterpret_cast<HWND>(uintptr_t(share_->brailleUnits[1].low));
            // A handle left in the share by an ended server is not enough; both windows must exist
            // now.
            if (s && IsWindow(s) && u && IsWindow(u)) {
                server_ = s;
                unit_ = u;
            }
        }
        return unit_ != nullptr;
    }, timeoutMs, 50);
    if (!found) {
        error = share_ && share_->serverWindow.low ? "the server reports no braille unit" : "no server";
        return false;
    }
    WNDCLASSW wc{};
    wc.lpfnWndProc = windowProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"ZelRawBrailleClient";
    RegisterClassW(&wc);
    window_ = CreateWindowExW(0, wc.lpszClassName, L"Braille client", WS_OVERLAPPEDWINDOW, 0, 0, 200, 100, nullptr,
                              nullptr, wc.hInstance, nullptr);
    SetWindowLongPtrW(window_, GWLP_USERDATA, LONG_PTR(this));
    ShowWindow(window_, SW_SHOW);
    SetForegroundWindow(window_);
    SetFocus(window_);

    DWORD channelId = GetCurrentThreadId();
    bool ok = false;
    if (!sendTimed(server_, WM_CLIENT_ATTACH, channelId, GetCurrentProcessId(), &ok) || !ok) {
        error = "attach refused";
        return false;
    }
    int slots[MAX_CLIENTS];
    // The server has linked a record by now; ours is the one that carries this thread's id.
    int n = collectLinkedSlots(*share_, slots);
    for (int i = 0; i < n; ++i)
        if (share_->clients[slots[i]].channelId == channelId)
            slot_ = slots[i];
    if (slot_ < 0) {
        error = "no record";
        return false;
    }
    // Set before the channel is opened, so that the destructor detaches even if that fails.
    offset_ = recordOffset(slot_);
    wchar_t name[32];
    // The name ends in the id as eight hex digits: thread 420 gives "ZEL_CHANNEL_000001A4".
    swprintf(name, 32, L"ZEL_CHANNEL_%08X", unsigned(channelId));
    channelMapping_ = OpenFileMappingW(FILE_MAP_ALL_ACCESS, FALSE, name);
    if (channelMapping_)
        channel_ = static_cast<ClientChannel*>(MapViewOfFile(channelMapping_, FILE_MAP_ALL_ACCESS, 0, 0, sizeof(ClientChannel)));
    if (!channel_) {
        error = "no channel";
        return false;
    }
    ClientRecord& r = record();
    // The record gets the window and message that `windowProc` listens for, so this waits until
    // the window exists.
    r.clientWindow = {uint32_t(uintptr_t(window_)), 0};
    r.notifyMessage = NOTIFY_MESSAGE;
    r.mode = CLIENT_MODE_FOREGROUND_FIRST;
    return true;
}

ClientRecord& RawBrailleClient::record() const { return share_->clients[slot_]; }

int RawBrailleClient::request(int32_t code, int strip, const void* data, size_t size, int32_t language)
{
    RequestHeader& r = channel_->request;
    // Clearing the header keeps fields of the previous request, such as `hasData` or `context`,
    // out of this one.
    r = RequestHeader{};
    r.code = code;
    r.unit = 1;
    r.strip = strip;
    r.language = language;
    if (data) {
        memcpy(channel_->data, data, size);
        r.hasData = 1;
    }
    bool ok = false;
    int result = int(sendTimed(unit_, WM_BRAILLE_REQUEST, 0, offset_, &ok));
    // A send that failed gives -1 instead of a result.
    return ok ? result : -1;
}

bool RawBrailleClient::open()
{
    if (request(REQ_OPEN_BRAILLE) != RESULT_OK)
        return false;
    record().brailleOpen[1] = 1;
    return true;
}

bool RawBrailleClient::close()
{
    // The mark is cleared before the request, so it is gone even if the server refuses; `open`
    // sets it only after success.
    record().brailleOpen[1] = 0;
    return request(REQ_CLOSE_BRAILLE) == RESULT_OK;
}

bool RawBrailleClient::query()
{
    if (request(REQ_QUERY_BRAILLE_EX) != RESULT_OK)
        return false;
    // Copied out at once, because the strip requests below overwrite the same data area.
    memcpy(&info, channel_->data, sizeof info);
    strips.clear();
    // At most 16 strips are asked for, whatever count the server reports.
    for (uint32_t s = 0; s < info.stripCount && s < 16; ++s) {
        if (request(REQ_QUERY_STRIP, int(s)) != RESULT_OK)
            return false;
        StripInfo strip;
        memcpy(&strip, channel_->data, sizeof strip);
        strips.push_back(strip);
    }
    return true;
}

int RawBrailleClient::setCells(int strip, const std::vector<DisplayCell>& cells)
{
    return request(REQ_SET_DISPLAY_STRIP, strip, cells.data(), cells.size() * sizeof(DisplayCell));
}

LRESULT CALLBACK RawBrailleClient::windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == NOTIFY_MESSAGE) {
        if (auto* self = reinterpret_cast<RawBrailleClient*>(GetWindowLongPtrW(window, GWLP_USERDATA)))
            self->fetch(wParam, lParam);
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

void RawBrailleClient::fetch(WPARAM wParam, LPARAM lParam)
{
    // The low byte tells the kind of event and the next byte the unit, so 0x01 in bits 8 to 15
    // means unit 1.
    if ((wParam & 0xFF) != KEY_EVENT_STRIP)
        return;
    // Taken before the request, so the time does not include the server's reply.
    DWORD at = GetTickCount();
    RequestHeader& r = channel_->request;
    r = RequestHeader{};
    r.code = REQ_GET_BUTTON_PRESSED;
    r.unit = int32_t((wParam >> 8) & 0xFF);
    r.context = {uint32_t(lParam), 0};
    // Set although nothing is copied in: the key bytes come back through the data area.
    r.hasData = 1;
    bool ok = false;
    if (sendTimed(unit_, WM_BRAILLE_REQUEST, 0, offset_, &ok) != RESULT_OK || !ok)
        return;
    // A length outside 1 to 512 counts as 0; the key is still recorded, with no bytes.
    size_t n = r.length > 0 && r.length <= 512 ? size_t(r.length) : 0;
    keys.push_back({r.strip, std::vector<uint8_t>(channel_->data, channel_->data + n), at});
}

bool RawBrailleClient::waitForKeys(size_t count, DWORD timeoutMs)
{
    return testkit::waitUntilPumping([&] { return keys.size() >= count; }, timeoutMs);
}

} // namespace zel::sim
