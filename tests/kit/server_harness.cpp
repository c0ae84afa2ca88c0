/*
 * Starts a server process for a test and gives the test ways to reach it. The server's window
 * handle is read from named shared memory, which SharedView maps, and messages can then be sent to
 * that window with a time limit. Client records are found by walking the linked slots in the same
 * memory. NotifyWindow is the other direction: it collects the codes sent to the test, and its
 * messages arrive while the test's thread pumps.
 */
#include "zel/testkit/server_harness.h"

#include <algorithm>
#include <vector>

#include "zel/common/client_list.h"
#include "zel/testkit/wait_until.h"

namespace zel::testkit {

bool startServer(ChildProcess& server, const std::wstring& folder, const std::wstring& arguments)
{
    return server.start(folder + L"\\Zel.exe", arguments, folder);
}

// Drops an earlier mapping first. A failure at either step leaves both members null, so the object
// is either fully mapped or empty.
bool SharedView::open(const wchar_t* name, DWORD size)
{
    close();
    mapping_ = OpenFileMappingW(FILE_MAP_ALL_ACCESS, FALSE, name);
    if (mapping_)
        view_ = MapViewOfFile(mapping_, FILE_MAP_ALL_ACCESS, 0, 0, size);
    if (!view_)
        close();
    return view_ != nullptr;
}

bool SharedView::create(const wchar_t* name, DWORD size)
{
    close();
    mapping_ = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, size, name);
    if (mapping_)
        view_ = MapViewOfFile(mapping_, FILE_MAP_ALL_ACCESS, 0, 0, size);
    if (!view_)
        close();
    return view_ != nullptr;
}

// Resetting the members makes a repeated call do nothing.
void SharedView::close()
{
    if (view_)
        UnmapViewOfFile(view_);
    if (mapping_)
        CloseHandle(mapping_);
    view_ = nullptr;
    mapping_ = nullptr;
}

// Returns null on timeout or when the server exits early. The share stays mapped afterwards, so
// the caller can go on using it.
HWND waitForServerWindow(SharedView& share, const ChildProcess& server, DWORD timeoutMs, const wchar_t* shareName)
{
    HWND window = nullptr;
    waitUntil([&] {
        // The share may not exist yet, so opening is tried again on each pass until it succeeds.
        if (share.data() || share.open(shareName, CLIENT_SHARE_SIZE)) {
            window = reinterpret_cast<HWND>(uintptr_t(share.as<ClientShare>()->serverWindow.low));
            if (window && IsWindow(window))
                return true;
        }
        window = nullptr;
        // A server that has stopped ends the wait at once; window was cleared just before, so this
        // isn't mistaken for success.
        return !server.running();
    }, timeoutMs, 10);
    return window;
}

LRESULT sendTimed(HWND window, UINT message, WPARAM wParam, LPARAM lParam, DWORD timeoutMs, bool* ok)
{
    DWORD_PTR result = 0;
    bool sent = SendMessageTimeoutW(window, message, wParam, lParam, SMTO_NORMAL, timeoutMs, &result) != 0;
    // A result of 0 can be a real answer or a timeout; ok tells them apart.
    if (ok)
        *ok = sent;
    return LRESULT(result);
}

// Follows the linked list, so a leftover record in an unlinked slot isn't found. Returns -1 if no
// linked record has the channel.
int32_t findRecord(const ClientShare& share, DWORD channelId)
{
    for (int slot : listSlots(share))
        if (share.clients[slot].channelId == channelId)
            return recordOffset(slot);
    return -1;
}

std::vector<int> listSlots(const ClientShare& share)
{
    int slots[MAX_CLIENTS];
    int n = collectLinkedSlots(share, slots);
    return std::vector<int>(slots, slots + n);
}

HWND makeMessageWindow(const wchar_t* className, WNDPROC proc, void* user)
{
    WNDCLASSW wc{};
    wc.lpfnWndProc = proc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = className;
    // Registering a class name again fails and leaves the first registration in force, so later
    // windows of that name still get the first proc.
    RegisterClassW(&wc);
    HWND window = CreateWindowExW(0, className, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, wc.hInstance, user);
    SetWindowLongPtrW(window, GWLP_USERDATA, LONG_PTR(user));
    return window;
}

NotifyWindow::NotifyWindow() { window_ = makeMessageWindow(L"ZelTestNotify", proc, this); }

NotifyWindow::~NotifyWindow()
{
    if (window_)
        DestroyWindow(window_);
}

LRESULT CALLBACK NotifyWindow::proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == MESSAGE) {
        // Null until makeMessageWindow has stored the pointer, which happens after CreateWindowExW
        // has already sent its first messages.
        if (auto* self = reinterpret_cast<NotifyWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA)))
            self->received_.push_back(wParam);
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

// Codes are kept once received, so one that arrived before this call satisfies it immediately.
bool NotifyWindow::waitFor(WPARAM code, DWORD timeoutMs)
{
    return waitUntilPumping([&] { return std::find(received_.begin(), received_.end(), code) != received_.end(); },
                            timeoutMs);
}

} // namespace zel::testkit
