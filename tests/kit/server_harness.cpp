#include "zel/testkit/server_harness.h"

#include <vector>

#include "zel/common/client_list.h"

namespace zel::testkit {

bool startServer(ChildProcess& server, const std::wstring& folder, const std::wstring& arguments)
{
    return server.start(folder + L"\\Zel.exe", arguments, folder);
}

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

void SharedView::close()
{
    if (view_)
        UnmapViewOfFile(view_);
    if (mapping_)
        CloseHandle(mapping_);
    view_ = nullptr;
    mapping_ = nullptr;
}

HWND waitForServerWindow(SharedView& share, const ChildProcess& server, DWORD timeoutMs, const wchar_t* shareName)
{
    DWORD start = GetTickCount();
    while (GetTickCount() - start < timeoutMs) {
        if (share.data() || share.open(shareName, CLIENT_SHARE_SIZE)) {
            HWND window = reinterpret_cast<HWND>(uintptr_t(share.as<ClientShare>()->serverWindow.low));
            if (window && IsWindow(window))
                return window;
        }
        if (!server.running())
            return nullptr;
        Sleep(10);
    }
    return nullptr;
}

LRESULT sendTimed(HWND window, UINT message, WPARAM wParam, LPARAM lParam, DWORD timeoutMs, bool* ok)
{
    DWORD_PTR result = 0;
    bool sent = SendMessageTimeoutW(window, message, wParam, lParam, SMTO_NORMAL, timeoutMs, &result) != 0;
    if (ok)
        *ok = sent;
    return LRESULT(result);
}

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
        if (auto* self = reinterpret_cast<NotifyWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA)))
            self->received_.push_back(wParam);
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

bool NotifyWindow::waitFor(WPARAM code, DWORD timeoutMs)
{
    DWORD start = GetTickCount();
    for (;;) {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        for (WPARAM w : received_)
            if (w == code)
                return true;
        if (GetTickCount() - start > timeoutMs)
            return false;
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    }
}

} // namespace zel::testkit
