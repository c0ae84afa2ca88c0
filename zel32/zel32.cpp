// The library's entry point and its process-wide state.
#include "library.h"
#include "local_capture.h"

#include <algorithm>
#include <cwchar>
#include <new>

#include "zel/common/slot.h"
#include "zel/common/client_list.h"
#include "zel/common/debug_output.h"
#include "zel/common/semaphore_lock.h"
#include "zel/names.h"

namespace zel::client {

Library g_library;

namespace {

bool threadOnWinlogonDesktop()
{
    // A thread's desktop handle belongs to the system: it is not closed.
    HDESK desktop = GetThreadDesktop(GetCurrentThreadId());
    if (!desktop)
        return false;
    wchar_t name[130] = {};   // 260 bytes
    DWORD needed = 0;
    if (!GetUserObjectInformationW(desktop, UOI_NAME, name, sizeof name - sizeof(wchar_t), &needed))
        return false;
    return _wcsicmp(name, L"Winlogon") == 0;
}

bool platformIsNt()
{
    OSVERSIONINFOW version{};
    version.dwOSVersionInfoSize = sizeof version;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    GetVersionExW(&version);
#pragma GCC diagnostic pop
    return version.dwPlatformId == VER_PLATFORM_WIN32_NT;
}

} // namespace

void Library::processAttach(HMODULE module)
{
    setDebugTag(L"ZEL32");
    module_ = module;
    GetModuleFileNameW(module, path_, 255);
    path_[255] = 0;
    wcscpy(folder_, path_);
    if (wchar_t* slash = wcsrchr(folder_, L'\\'))
        slash[1] = 0;

    ntPlatform_ = platformIsNt();
    onWinlogonDesktop_ = threadOnWinlogonDesktop();
    contextSlot_ = TlsAlloc();

    // The lock is taken before the share is made, exactly as the server does,
    // so nobody ever sees a share that is created but not yet initialised.
    ScopedKernelHandle semaphore(CreateSemaphoreW(nullptr, 1, 1, semaphoreName()));
    SemaphoreLock lock(semaphore.get());
    if (!share_.create(onWinlogonDesktop_ ? names::CLIENT_SHARE_LOGON : names::CLIENT_SHARE, CLIENT_SHARE_SIZE)) {
        dprintf(L"ZEL32: cannot map the client share (%lu)\n", static_cast<unsigned long>(share_.error));
        return;
    }
    if (!share_.existed) {
        ClientShare* share = this->share();
        ZeroMemory(share, CLIENT_SHARE_SIZE);
        share->size = CLIENT_SHARE_SIZE;
        share->firstClient = NO_RECORD;
        share->outputOwner = NO_RECORD;
    }
}

void Library::threadAttach()
{
    if (contextSlot_ != TLS_OUT_OF_INDEXES)
        TlsSetValue(contextSlot_, nullptr);
}

void Library::threadDetach()
{
    if (contextSlot_ == TLS_OUT_OF_INDEXES)
        return;
    if (auto* own = static_cast<ClientContext*>(TlsGetValue(contextSlot_)))
        end(own, true);
}

void Library::processDetach()
{
    if (processContext_)
        end(processContext_, true);
    // The thread that ends the process gets no thread detach, and threads that
    // were cut off got none either: their contexts end here, so their records
    // do not stay in the server's list after the process is gone.
    AcquireSRWLockShared(&contextsLock_);
    std::vector<ClientContext*> remaining = contexts_;
    ReleaseSRWLockShared(&contextsLock_);
    for (ClientContext* c : remaining)
        end(c, true);
    // Drivers loaded for capture go with the library, whoever still used them.
    capture::unloadAll();
    share_.close();
    if (contextSlot_ != TLS_OUT_OF_INDEXES)
        TlsFree(contextSlot_);
    contextSlot_ = TLS_OUT_OF_INDEXES;
}

const wchar_t* Library::semaphoreName() const
{
    return onWinlogonDesktop_ ? names::CLIENT_SEMAPHORE_LOGON : names::CLIENT_SEMAPHORE;
}

HWND Library::namedServerWindow() const
{
    const ClientShare* s = share();
    if (!s)
        return nullptr;
    return fromSharedSlot<HWND>(s->serverWindow);
}

HWND Library::liveServerWindow() const
{
    HWND window = namedServerWindow();
    return window && IsWindow(window) ? window : nullptr;
}

ClientContext* Library::context() const
{
    if (processContext_)
        return processContext_;
    if (contextSlot_ == TLS_OUT_OF_INDEXES)
        return nullptr;
    return static_cast<ClientContext*>(TlsGetValue(contextSlot_));
}

ClientContext* Library::connected() const
{
    ClientContext* c = attached();
    return c && liveServerWindow() ? c : nullptr;
}

ClientContext* Library::attached() const
{
    ClientContext* c = context();
    if (!c || !c->record)
        return nullptr;
    // The record must still be ours: a server that could not re-create our
    // channel frees the slot, and another client may have taken it since.
    const ClientShare* s = share();
    int slot = recordSlot(recordOffset(*c));
    if (slot < 0 || !s->slotUsed[slot] || c->record->channelId != c->channelId ||
        c->record->processId != GetCurrentProcessId())
        return nullptr;
    return c;
}

int32_t Library::recordOffset(const ClientContext& c) const
{
    if (!c.record)
        return NO_RECORD;
    return int32_t(reinterpret_cast<const uint8_t*>(c.record) - reinterpret_cast<const uint8_t*>(share()->clients));
}

ClientContext* Library::newContext(bool processWide)
{
    auto* c = new (std::nothrow) ClientContext;
    if (!c)
        return nullptr;
    c->processWide = processWide;
    c->channelId = GetCurrentThreadId();
    AcquireSRWLockExclusive(&contextsLock_);
    try {
        contexts_.push_back(c);
    } catch (...) {
        ReleaseSRWLockExclusive(&contextsLock_);
        delete c;
        return nullptr;
    }
    ReleaseSRWLockExclusive(&contextsLock_);
    if (processWide)
        processContext_ = c;
    else
        TlsSetValue(contextSlot_, c);
    return c;
}

void Library::dropContext(ClientContext* c)
{
    AcquireSRWLockExclusive(&contextsLock_);
    contexts_.erase(std::remove(contexts_.begin(), contexts_.end(), c), contexts_.end());
    ReleaseSRWLockExclusive(&contextsLock_);
    // Only the reference to this context is cleared: a thread's own context
    // stays when the process-wide one ends, and the other way round.
    if (processContext_ == c)
        processContext_ = nullptr;
    else if (contextSlot_ != TLS_OUT_OF_INDEXES && TlsGetValue(contextSlot_) == c)
        TlsSetValue(contextSlot_, nullptr);
    delete c;
}

int32_t unservedResult(int32_t whenConnected, int32_t whenNotConnected)
{
    return g_library.connected() ? whenConnected : whenNotConnected;
}

} // namespace zel::client

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID)
{
    using zel::client::g_library;
    switch (reason) {
    case DLL_PROCESS_ATTACH:
        g_library.processAttach(instance);
        break;
    case DLL_THREAD_ATTACH:
        g_library.threadAttach();
        break;
    case DLL_THREAD_DETACH:
        g_library.threadDetach();
        break;
    case DLL_PROCESS_DETACH:
        g_library.processDetach();
        break;
    default:
        break;
    }
    return TRUE;
}
