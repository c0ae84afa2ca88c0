// The Windows Runtime's entry points, bound when first needed so a system
// without them loads the library and gets failures instead; a runtime
// string owner; an interface reference owner; HRESULTs as Status.
#pragma once

#include <windows.h>
#include <inspectable.h>

#include <string>
#include <utility>

#include "platform/platform.h"
#include "platform/winrt/interface_ids.h"

namespace tellwick::winrt {

inline const GUID& guid(const winrt_ids::Id& id) { return reinterpret_cast<const GUID&>(id); }

// The failure for a runtime entry point this system lacks.
constexpr HRESULT kNoRuntime = static_cast<HRESULT>(0x8007007F);

platform::Status statusOf(HRESULT hr);

class HString {
 public:
  HString() = default;
  explicit HString(const std::wstring& text);
  ~HString();
  HString(const HString&) = delete;
  HString& operator=(const HString&) = delete;
  HSTRING get() const { return value_; }
  HSTRING* put();  // for out parameters; frees what was held
  HSTRING detach() { return std::exchange(value_, nullptr); }
  std::wstring text() const;
  HRESULT created() const { return created_; }

 private:
  HSTRING value_ = nullptr;
  HRESULT created_ = S_OK;
};

template <typename T>
class Ref {
 public:
  Ref() = default;
  explicit Ref(T* adopted) : p_(adopted) {}
  Ref(const Ref& other) : p_(other.p_) {
    if (p_) p_->AddRef();
  }
  Ref& operator=(Ref other) {
    std::swap(p_, other.p_);
    return *this;
  }
  ~Ref() {
    if (p_) p_->Release();
  }
  T* get() const { return p_; }
  T* operator->() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }
  T** put() {
    *this = Ref();
    return &p_;
  }
  template <typename U>
  HRESULT as(const winrt_ids::Id& iid, Ref<U>* out) const {
    if (!p_) return E_POINTER;
    return p_->QueryInterface(guid(iid), reinterpret_cast<void**>(out->put()));
  }

 private:
  T* p_ = nullptr;
};

HRESULT roInitializeMultithreaded();
void roUninitialize();
HRESULT activateInstance(const wchar_t* className, Ref<IInspectable>* out);
HRESULT activationFactory(const wchar_t* className, const winrt_ids::Id& iid, void** out);

}  // namespace tellwick::winrt
