// A runtime event handler (TypedEventHandler<Sender, Object>) that runs a
// function. Agile, so the runtime calls it on its own threads; nothing
// thrown inside it leaves Invoke.
#pragma once

#include <atomic>

#include "platform/platform.h"
#include "platform/winrt/runtime.h"

namespace tellwick::winrt {

class Delegate final : public IUnknown {
 public:
  Delegate(const winrt_ids::Id& iid, platform::Handler handler) : iid_(iid), handler_(std::move(handler)) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    if (!out) return E_POINTER;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, guid(iid_)) ||
        IsEqualIID(riid, guid(winrt_ids::IAgileObject))) {
      *out = this;
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++count_; }
  ULONG STDMETHODCALLTYPE Release() override {
    ULONG left = --count_;
    if (left == 0) delete this;
    return left;
  }
  // Slot 3, after IUnknown: Invoke(sender, args).
  virtual HRESULT STDMETHODCALLTYPE Invoke(IInspectable*, IInspectable*) {
    try {
      handler_();
    } catch (...) {
    }
    return S_OK;
  }

 private:
  ~Delegate() = default;
  winrt_ids::Id iid_;
  platform::Handler handler_;
  std::atomic<ULONG> count_{1};
};

}  // namespace tellwick::winrt
