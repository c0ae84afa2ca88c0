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

// An asynchronous operation's outcome from its completion status (1
// completed, 2 canceled, 3 error: then the operation's own error code).
inline HRESULT asyncOutcome(IInspectable* operation, int status) {
  if (status == 2) return HRESULT_FROM_WIN32(ERROR_CANCELLED);
  if (status != 3) return S_OK;
  HRESULT hr = E_FAIL;
  IUnknown* info = nullptr;
  if (operation && SUCCEEDED(operation->QueryInterface(guid(winrt_ids::IAsyncInfo), reinterpret_cast<void**>(&info)))) {
    HRESULT code = E_FAIL;
    if (SUCCEEDED(static_cast<IAsyncInfo*>(info)->get_ErrorCode(&code))) hr = code;
    info->Release();
  }
  return hr;
}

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
      completed_(statusOf(asyncOutcome(action, status)));
    } catch (...) {
    }
    return S_OK;
  }

 private:
  ~ActionCompleted() = default;
  std::function<void(platform::Status)> completed_;
  std::atomic<ULONG> count_{1};
};

// AsyncOperationCompletedHandler<T> for an interface type T (its identifier
// given): hands on the outcome and, when the operation completed, its result.
class OperationCompleted final : public IUnknown {
 public:
  using Completed = std::function<void(HRESULT, Ref<IInspectable> result)>;
  OperationCompleted(const winrt_ids::Id& iid, Completed completed) : iid_(iid), completed_(std::move(completed)) {}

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
  // Invoke(operation, status).
  virtual HRESULT STDMETHODCALLTYPE Invoke(IInspectable* operation, int status) {
    try {
      HRESULT hr = asyncOutcome(operation, status);
      Ref<IInspectable> result;
      if (SUCCEEDED(hr) && operation)
        hr = static_cast<IAsyncOperationOfInterface*>(operation)->GetResults(result.put());
      completed_(hr, result);
    } catch (...) {
    }
    return S_OK;
  }

 private:
  ~OperationCompleted() = default;
  winrt_ids::Id iid_;
  Completed completed_;
  std::atomic<ULONG> count_{1};
};

}  // namespace tellwick::winrt
