// The library's process-wide state: its view of the client share, the
// thread slot that holds each thread's context, the process-wide context,
// and every context the process has made (so none outlives the process in
// the server's list).
#pragma once
#include <windows.h>

#include <vector>

#include "client_context.h"
#include "zel/client_share.h"
#include "zel/common/scoped_handle.h"

namespace zel::client {

// Waits on the server that are not part of the request protocol proper.
constexpr DWORD SERVER_CALL_TIMEOUT_MS = 60000;   // version, attach, configuration codes
constexpr DWORD DETACH_TIMEOUT_MS = 1000;         // the detach must never hold a client up

class Library {
public:
    void processAttach(HMODULE module);
    void threadAttach();
    void threadDetach();
    void processDetach();

    ClientShare* share() const { return share_.as<ClientShare>(); }
    bool onWinlogonDesktop() const { return onWinlogonDesktop_; }
    bool ntPlatform() const { return ntPlatform_; }
    HMODULE module() const { return module_; }
    const wchar_t* folder() const { return folder_; }
    const wchar_t* semaphoreName() const;

    // The server window named in the share, when it is a live window.
    HWND liveServerWindow() const;
    // The server window named in the share, live or not (0 when none).
    HWND namedServerWindow() const;

    // The calling thread's context: the process-wide one when set.
    ClientContext* context() const;
    // The calling thread's context when it is attached and the server lives.
    ClientContext* connected() const;
    // The same without asking whether the server window lives: for exports
    // whose request would fail on a dead window anyway (that check costs a
    // call into the system on every request).
    ClientContext* attached() const;
    // Offset of the context's record from the share's client records.
    int32_t recordOffset(const ClientContext& context) const;

    // A new context for the calling thread (or the process); null when out of memory.
    ClientContext* newContext(bool processWide);
    // Forgets and frees a context.
    void dropContext(ClientContext* context);

    void cacheTaskSwitcher(HWND window) { taskSwitcher_ = window; }
    HWND taskSwitcher() const { return taskSwitcher_; }

    // Ends a context; `fromLoader` when called while the loader lock is held.
    int end(ClientContext* context, bool fromLoader);

private:
    SharedMapping share_;
    bool onWinlogonDesktop_ = false;
    bool ntPlatform_ = false;
    DWORD contextSlot_ = TLS_OUT_OF_INDEXES;
    ClientContext* processContext_ = nullptr;
    HWND taskSwitcher_ = nullptr;
    HMODULE module_ = nullptr;
    wchar_t path_[256] = {};
    wchar_t folder_[256] = {};   // drive and folder of the library: the server's working directory

    SRWLOCK contextsLock_ = SRWLOCK_INIT;
    std::vector<ClientContext*> contexts_;
};

// Sends to the server window with the long time-out; false when it timed out
// or the window is gone.
inline bool callServer(HWND server, UINT message, WPARAM wParam, LPARAM lParam, DWORD_PTR& result)
{
    result = 0;
    return SendMessageTimeoutW(server, message, wParam, lParam, SMTO_NORMAL, SERVER_CALL_TIMEOUT_MS, &result) != 0;
}

// The one library state of this process.
extern Library g_library;

// The result of an export whose requests are not served yet: the connection
// check's failure, else the export's result for a unit or handle that is
// not there.
int32_t unservedResult(int32_t whenConnected, int32_t whenNotConnected = 10 /* RESULT_NOT_CONNECTED */);

} // namespace zel::client
