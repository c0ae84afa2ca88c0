/*
 * Binds the speech SDK at run time: load() looks up each listed function by name and keeps the
 * module just when the set is complete, the destructor frees it, and check() turns a non-zero
 * result into an Error.
 */
#include "speech_sdk.h"

namespace tellwick::sdk {

Library::~Library() {
  if (module_) FreeLibrary(module_);
}

bool Library::available() {
  HMODULE module = LoadLibraryW(kLibrary);
  if (!module) return false;
  FreeLibrary(module);
  return true;
}

bool Library::load() {
  if (module_) return true;
  HMODULE module = LoadLibraryW(kLibrary);
  if (!module) return false;
  bool complete = true;
#define TW_SDK_BIND(name, result, params)                                                   \
  name##_ = reinterpret_cast<decltype(name##_)>(reinterpret_cast<void*>(GetProcAddress(module, #name))); \
  complete = complete && name##_ != nullptr;
  TW_SDK_FUNCTIONS(TW_SDK_BIND)
#undef TW_SDK_BIND
  // A library without every function is not one this recogniser can use.
  if (!complete) {
    FreeLibrary(module);
    return false;
  }
  module_ = module;
  return true;
}

void Library::check(Result result) const {
  if (result == 0) return;
  const char* message = error_get_message_ ? error_get_message_(result) : nullptr;
  std::string text = message ? message : "speech SDK error";
  // Released after the text has been copied into the string, since the message may belong to the
  // error handle.
  if (error_release_) error_release_(result);
  throw Error(text);
}

}  // namespace tellwick::sdk
