// A unit's monitor window: a rich-edit control showing what clients send to
// the unit. The text is made on the server's thread (MonitorView, fed from
// the unit's requests) and shown by a thread of the window's own, so laying
// out and painting the text never holds up a client's request.
#pragma once
#include <windows.h>

#include <memory>
#include <string>

#include "monitor_text.h"
#include "monitor_view.h"
#include "zel/common/scoped_handle.h"
#include "zel/request.h"

namespace zel::server {

class Unit;
class MonitorScreen;

inline constexpr wchar_t MONITOR_WINDOW_CLASS[] = L"ZEL Monitor Window";

// Registers the monitor windows' classes; 0 on failure.
ATOM registerMonitorWindowClass(HINSTANCE instance);
void unregisterMonitorWindowClass(HINSTANCE instance);

// Lives on the server's thread.
class MonitorWindow final : private MonitorSource {
public:
    // Shows the unit's monitor, creating it when it has none. Null when it cannot be made.
    static MonitorWindow* show(Unit& unit, HINSTANCE instance);
    // Closes the window and deletes the object; the unit's link is cleared.
    void close();

    // A client's request to the unit, before and after its handler ran.
    void beforeRequest(int32_t code, ClientChannel& channel);
    void afterRequest(int32_t code, ClientChannel& channel);
    // The unit's synthesiser muted (REQ_MUTE, closing).
    void muted() { view_.mute(); }

private:
    MonitorWindow(Unit& unit, HINSTANCE instance);
    ~MonitorWindow() override = default;
    bool create(HINSTANCE instance);
    std::u16string title() const;
    void updateTitle();
    void buildStrips();
    void buildParameters();
    static LRESULT CALLBACK linkProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

    // MonitorSource
    int parameterType(int parameter) override;
    std::u16string parameterName(int parameter) override;
    std::u16string charSet(int kind) override;

    Unit& unit_;
    HWND link_ = nullptr;                   // hears the window's thread: the user's Clear and Close
    std::shared_ptr<MonitorScreen> screen_;
    ScopedKernelHandle thread_;
    MonitorView view_;
};

} // namespace zel::server
