// A unit's monitor window: a rich-edit control showing what clients send to
// the unit (the text itself is made by MonitorView).
#pragma once
#include <windows.h>

#include <string>
#include <vector>

#include "monitor_view.h"
#include "zel/request.h"

namespace zel::server {

class Unit;

inline constexpr wchar_t MONITOR_WINDOW_CLASS[] = L"ZEL Monitor Window";

// Registers the monitor windows' class; 0 on failure.
ATOM registerMonitorWindowClass(HINSTANCE instance);

class MonitorWindow final : private MonitorSink, private MonitorSource {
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

    HWND window() const { return window_; }
    MonitorView& view() { return view_; }

private:
    explicit MonitorWindow(Unit& unit);
    ~MonitorWindow() override = default;
    bool create(HINSTANCE instance);
    void updateTitle();
    void buildStrips();
    void buildParameters();
    void clear();
    void copy();
    void showMenu();

    static LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    static LRESULT CALLBACK editProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

    // MonitorSink
    long length() const override { return length_; }
    void append(std::u16string_view text, const TextLook& look) override;
    void remove(long start, long end) override;
    void restyle(long start, long end, const TextLook& look) override;
    long lineStartAtOrAfter(long position) const override;
    void select(long start, long end) const;
    void format(const TextLook& look) const;
    struct PendingRun {
        std::u16string text;
        TextLook look;
    };
    void flush();
    static std::string rtfOf(const std::vector<PendingRun>& runs);

    // MonitorSource
    int parameterType(int parameter) override;
    std::u16string parameterName(int parameter) override;
    std::u16string charSet(int kind) override;

    Unit& unit_;
    HWND window_ = nullptr;
    HWND edit_ = nullptr;
    WNDPROC previousEditProc_ = nullptr;
    HICON icon_ = nullptr;
    long length_ = 0;   // characters shown and waiting, a paragraph break counting one
    long shown_ = 0;    // characters in the control
    std::vector<PendingRun> pending_;
    UINT_PTR flushTimer_ = 0;
    static constexpr UINT_PTR FLUSH_TIMER = 1;
    static constexpr UINT FLUSH_MS = 200;
    MonitorView view_;
};

} // namespace zel::server
