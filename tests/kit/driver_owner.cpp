/*
 * Gives driver tests an owner: a window that is never shown collects hardware change messages, and
 * a callback collects keys as text. Both go into plain vectors without a lock. Messages from other
 * threads arrive only while the creating thread handles its messages. The free functions install a
 * fake driver and describe it.
 */
#include "zel/testkit/driver_owner.h"

#include <cstdio>

#include "zel/codes.h"

namespace zel::testkit {

// Set by the constructor and cleared by the destructor, so keep one owner alive at a time.
TestDriverOwner* g_current;

TestDriverOwner::TestDriverOwner(const std::wstring& folder, bool logon) : folder_(folder), logon_(logon)
{
    logPath_ = folder + L"\\ZELDriver.log";
    // A window class can be registered only once per process, so the static initialiser does it
    // for the first owner and later ones reuse it.
    static bool registered = [] {
        server::registerDriverWindowClass(GetModuleHandleW(nullptr));
        WNDCLASSW wc{};
        wc.lpfnWndProc = proc;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = L"ZelTestServer";
        return RegisterClassW(&wc) != 0;
    }();
    (void)registered;
    window_ = CreateWindowExW(0, L"ZelTestServer", L"", 0, 0, 0, 0, 0, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    // Messages sent during creation come before this pointer is set; proc finds null and passes
    // them to the default handler.
    SetWindowLongPtrW(window_, GWLP_USERDATA, LONG_PTR(this));
    g_current = this;
}

TestDriverOwner::~TestDriverOwner()
{
    // A window can be destroyed only by the thread that created it.
    DestroyWindow(window_);
    g_current = nullptr;
}

LRESULT CALLBACK TestDriverOwner::proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    auto* self = reinterpret_cast<TestDriverOwner*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (self && message == WM_HARDWARE_CHANGE) {
        self->hardwareChanges.push_back({wParam, lParam});
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

void ZEL_STDCALL TestDriverOwner::keyReceived(void* user, void* keyData, int third)
{
    auto* self = static_cast<TestDriverOwner*>(user);
    if (!self)
        return;
    // Both fakes' strip records: a RoutingKey on strips 0 and 1, KeyBits of 12 keys on strip 2.
    size_t size = third == 2 ? 2 : 12;
    // The text is the strip, a colon and the bytes in memory order: bytes 05 00 on strip 2 give
    // "2:0500".
    std::string text = std::to_string(third) + ":";
    const auto* bytes = static_cast<const uint8_t*>(keyData);
    char hex[4];
    for (size_t i = 0; i < size; ++i) {
        snprintf(hex, sizeof hex, "%02x", bytes[i]);
        text += hex;
    }
    self->keys.push_back(text);
}

std::wstring installFakeDriver(const std::wstring& folder, const std::wstring& fake, const std::wstring& subfolder)
{
    std::wstring dll = subfolder + L"\\" + fake + L".dll";
    // The library's path is relative to the install folder while installing; the caller gets it
    // with that folder in front.
    return installProduct(folder, {{}, {{fake + L".dll", dll}}}) + L"\\" + dll;
}

server::DriverDescriptionValues fakeValues(const std::wstring& dllPath, bool external)
{
    server::DriverDescriptionValues v;
    v.name = L"Fake driver";
    v.dllPath = dllPath;
    v.external = external;
    v.enabled = true;
    return v;
}

} // namespace zel::testkit
