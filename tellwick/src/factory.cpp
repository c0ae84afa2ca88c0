// The library's only export, and its module instance.
#define TELLWICK_EXPORT __declspec(dllexport)
#include <cstring>
#include <new>

#include "module.h"
#include "tellwick_object.h"

namespace {
// Stays null until the process attach in DllMain has run.
HINSTANCE g_module = nullptr;
}

namespace tellwick {
HINSTANCE moduleInstance() { return g_module; }
}  // namespace tellwick

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, void*) {
  if (reason == DLL_PROCESS_ATTACH) {
    g_module = instance;
    // The library does nothing on thread attach or detach, so those notifications are switched
    // off.
    DisableThreadLibraryCalls(instance);
  }
  return TRUE;
}

extern "C" TELLWICK_EXPORT long __stdcall Create_Tellwick(const TellwickGuid* iid, TellwickAPI** out) {
  constexpr long kNoInterface = static_cast<long>(0x80004002);
  // The identifier is compared byte by byte and before `out`, so a wrong identifier with a null
  // `out` yields the no-interface code.
  if (!iid || std::memcmp(iid, &IID_TellwickAPI, sizeof(TellwickGuid)) != 0) return kNoInterface;
  if (!out) return static_cast<long>(0x80004003);  // E_POINTER
  try {
    *out = new OrvanelTellwick::Tellwick(tellwick::platform::createPlatform());
  } catch (...) {
    // No exception may cross the C boundary: whatever the construction throws becomes this code,
    // and `*out` keeps its old value.
    return static_cast<long>(0x8007000E);  // E_OUTOFMEMORY
  }
  return 0;
}
