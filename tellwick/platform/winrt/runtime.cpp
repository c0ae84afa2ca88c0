/*
 * Looks up the Windows Runtime functions in combase.dll at run time and wraps them for string
 * ownership, apartment setup, activation and error reporting. One table of function pointers,
 * filled on first use, is shared by the wrappers, and a null entry means the function is absent.
 * Activation and string creation then return kNoRuntime, while apartment setup falls back to
 * classic COM. A thread should enter its apartment through the initializer before activating
 * classes.
 */
#include "platform/winrt/runtime.h"

namespace tellwick::winrt {
namespace {

using RoInitializeFn = HRESULT(WINAPI*)(int);
using RoUninitializeFn = void(WINAPI*)();
using RoActivateInstanceFn = HRESULT(WINAPI*)(HSTRING, IInspectable**);
using RoGetActivationFactoryFn = HRESULT(WINAPI*)(HSTRING, REFIID, void**);
using WindowsCreateStringFn = HRESULT(WINAPI*)(LPCWSTR, UINT32, HSTRING*);
using WindowsDeleteStringFn = HRESULT(WINAPI*)(HSTRING);
using WindowsGetStringRawBufferFn = PCWSTR(WINAPI*)(HSTRING, UINT32*);

struct Entries {
  RoInitializeFn roInitialize = nullptr;
  RoUninitializeFn roUninitialize = nullptr;
  RoActivateInstanceFn roActivateInstance = nullptr;
  RoGetActivationFactoryFn roGetActivationFactory = nullptr;
  WindowsCreateStringFn createString = nullptr;
  WindowsDeleteStringFn deleteString = nullptr;
  WindowsGetStringRawBufferFn rawBuffer = nullptr;
};

// A null module and a missing export both end as null, the one sign callers test for.
template <typename Fn>
void bind(HMODULE module, const char* name, Fn* out) {
  *out = module ? reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module, name))) : nullptr;
}

// The lambda runs once, and C++ guards that first run against concurrent callers. The module is
// not freed here, so the pointers stay valid.
const Entries& entries() {
  static const Entries bound = [] {
    Entries e;
    HMODULE combase = LoadLibraryW(L"combase.dll");
    bind(combase, "RoInitialize", &e.roInitialize);
    bind(combase, "RoUninitialize", &e.roUninitialize);
    bind(combase, "RoActivateInstance", &e.roActivateInstance);
    bind(combase, "RoGetActivationFactory", &e.roGetActivationFactory);
    bind(combase, "WindowsCreateString", &e.createString);
    bind(combase, "WindowsDeleteString", &e.deleteString);
    bind(combase, "WindowsGetStringRawBuffer", &e.rawBuffer);
    return e;
  }();
  return bound;
}

}  // namespace

platform::Status statusOf(HRESULT hr) {
  platform::Status status;
  status.hr = hr;
  if (SUCCEEDED(hr)) return status;
  // The runtime raises its named exceptions for these; any other failure is
  // its generic COM exception.
  constexpr HRESULT kBounds = static_cast<HRESULT>(0x8000000B), kChangedState = static_cast<HRESULT>(0x8000000C);
  static const HRESULT kNamed[] = {E_INVALIDARG,  E_NOTIMPL, E_ACCESSDENIED, REGDB_E_CLASSNOTREG,
                                   E_OUTOFMEMORY, E_POINTER, E_NOINTERFACE,  E_FAIL,
                                   kBounds,       kChangedState, RPC_E_WRONG_THREAD, RPC_E_DISCONNECTED};
  // Starts as a generic COM failure and is cleared on a match: E_ACCESSDENIED ends with com false,
  // while kNoRuntime is not listed and keeps com true.
  status.com = true;
  for (HRESULT named : kNamed)
    if (named == hr) status.com = false;
  wchar_t* text = nullptr;
  // The system allocates the buffer, which is why LocalFree follows. Inserts are ignored because
  // no arguments are passed for them.
  DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                           nullptr, static_cast<DWORD>(hr), 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  if (n && text) {
    status.message.assign(text, n);
    // System messages end in a line break: "Access is denied.\r\n" loses two characters here.
    while (!status.message.empty() && (status.message.back() == L'\n' || status.message.back() == L'\r' ||
                                       status.message.back() == L' '))
      status.message.pop_back();
  }
  if (text) LocalFree(text);
  return status;
}

// A constructor cannot return the HRESULT, so it is kept in created_, to be checked before get()
// is used.
HString::HString(const std::wstring& text) {
  auto create = entries().createString;
  created_ = create ? create(text.c_str(), static_cast<UINT32>(text.size()), &value_) : kNoRuntime;
}

HString::~HString() {
  if (value_ && entries().deleteString) entries().deleteString(value_);
}

// Clearing value_ after the delete keeps the destructor from freeing the old string again if the
// out call fails.
HSTRING* HString::put() {
  if (value_ && entries().deleteString) entries().deleteString(value_);
  value_ = nullptr;
  return &value_;
}

// The length comes from the runtime, so embedded null characters survive the copy.
std::wstring HString::text() const {
  if (!value_ || !entries().rawBuffer) return std::wstring();
  UINT32 length = 0;
  PCWSTR raw = entries().rawBuffer(value_, &length);
  return raw ? std::wstring(raw, length) : std::wstring();
}

HRESULT roInitializeMultithreaded() {
  if (!entries().roInitialize) return CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  // 1 is RO_INIT_MULTITHREADED.
  return entries().roInitialize(1);
}

void roUninitialize() {
  if (entries().roUninitialize)
    entries().roUninitialize();
  else
    CoUninitialize();
}

HRESULT activateInstance(const wchar_t* className, Ref<IInspectable>* out) {
  if (!entries().roActivateInstance) return kNoRuntime;
  HString name(className);
  if (FAILED(name.created())) return name.created();
  return entries().roActivateInstance(name.get(), out->put());
}

// *out is nulled first, so the early returns also leave a defined value. On success the caller
// owns the reference.
HRESULT activationFactory(const wchar_t* className, const winrt_ids::Id& iid, void** out) {
  *out = nullptr;
  if (!entries().roGetActivationFactory) return kNoRuntime;
  HString name(className);
  if (FAILED(name.created())) return name.created();
  return entries().roGetActivationFactory(name.get(), guid(iid), out);
}

}  // namespace tellwick::winrt
