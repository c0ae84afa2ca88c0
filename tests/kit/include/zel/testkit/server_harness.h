// Running the server under test and talking to it over the raw client
// protocol (the records and messages directly, not through the client library).
#pragma once
#include <windows.h>

#include <string>
#include <vector>

#include "zel/client_share.h"
#include "zel/request.h"
#include "zel/testkit/install.h"
#include "zel/testkit/process.h"

namespace zel::testkit {

// Starts "<folder>\Zel.exe <arguments>".
bool startServer(ChildProcess& server, const std::wstring& folder, const std::wstring& arguments);

// A view of an existing mapping of exactly `size` bytes (never creates one).
class SharedView {
public:
    SharedView() = default;
    ~SharedView() { close(); }
    SharedView(const SharedView&) = delete;
    SharedView& operator=(const SharedView&) = delete;
    bool open(const wchar_t* name, DWORD size);
    bool create(const wchar_t* name, DWORD size);   // create or open
    void close();
    void* data() const { return view_; }
    template <class T> T* as() const { return static_cast<T*>(view_); }

private:
    HANDLE mapping_ = nullptr;
    void* view_ = nullptr;
};

// Waits until the client share exists and names a live server window; stops
// early when `server` ends. Returns the window or null.
HWND waitForServerWindow(SharedView& share, const ChildProcess& server, DWORD timeoutMs,
                         const wchar_t* shareName = L"Orvanel_ZEL32_SHARE_V200_");

// Sends with a time-out so a hung server fails the test instead of hanging it.
LRESULT sendTimed(HWND window, UINT message, WPARAM wParam, LPARAM lParam, DWORD timeoutMs = 10000, bool* ok = nullptr);

// The record offset of the linked record whose channel id is `channelId`, or -1.
int32_t findRecord(const ClientShare& share, DWORD channelId);

// Slots on the list, head first (stops after 32 steps).
std::vector<int> listSlots(const ClientShare& share);

// A message-only window of this process with `user` in its GWLP_USERDATA.
HWND makeMessageWindow(const wchar_t* className, WNDPROC proc, void* user);

// A window of this process that collects the notifications posted to it.
class NotifyWindow {
public:
    static constexpr UINT MESSAGE = WM_APP + 7;
    NotifyWindow();
    ~NotifyWindow();
    HWND handle() const { return window_; }
    // Pumps messages until a notification with this wParam arrived.
    bool waitFor(WPARAM code, DWORD timeoutMs);
    std::vector<WPARAM> received() const { return received_; }

private:
    static LRESULT CALLBACK proc(HWND, UINT, WPARAM, LPARAM);
    HWND window_ = nullptr;
    std::vector<WPARAM> received_;
};

} // namespace zel::testkit
