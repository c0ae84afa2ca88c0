// A runtime event handler (TypedEventHandler<Sender, Object>) that runs a
// function. Agile, so the runtime calls it on its own threads; nothing
// thrown inside it leaves Invoke.
#pragma once

#include <atomic>

#include "platform/platform.h"
#include "platform/winrt/declarations.h"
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

// AsyncActionCompletedHandler: hands the action's outcome on as a Status.
class ActionCompleted final : public IUnknown {
 public:
  explicit ActionCompleted(std::function<void(platform::Status)> completed) : completed_(std::move(completed)) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    if (!out) return E_POINTER;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, guid(winrt_ids::AsyncActionCompletedHandler)) ||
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
  // Invoke(asyncInfo, status): 1 completed, 2 canceled, 3 error.
  virtual HRESULT STDMETHODCALLTYPE Invoke(IInspectable* action, int status) {
    try {
      HRESULT hr = S_OK;
      if (status == 2) hr = HRESULT_FROM_WIN32(ERROR_CANCELLED);
      if (status == 3) {
        hr = E_FAIL;
        IUnknown* info = nullptr;
        if (action && SUCCEEDED(action->QueryInterface(guid(winrt_ids::IAsyncInfo), reinterpret_cast<void**>(&info)))) {
          HRESULT code = E_FAIL;
          if (SUCCEEDED(static_cast<tellwick::winrt::IAsyncInfo*>(info)->get_ErrorCode(&code))) hr = code;
          info->Release();
        }
      }
      completed_(statusOf(hr));
    } catch (...) {
    }
    return S_OK;
  }

 private:
  ~ActionCompleted() = default;
  std::function<void(platform::Status)> completed_;
  std::atomic<ULONG> count_{1};
};

}  // namespace tellwick::winrt
