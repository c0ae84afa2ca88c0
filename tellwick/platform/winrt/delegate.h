// Handlers the runtime calls on its own threads: an event handler
// (TypedEventHandler<Sender, Object>) that runs a function, and the
// completion handlers of asynchronous actions and operations. All are agile;
// nothing thrown inside one leaves Invoke.
#pragma once

#include <atomic>

#include "platform/platform.h"
#include "platform/winrt/declarations.h"
#include "platform/winrt/runtime.h"

namespace tellwick::winrt {

// The IUnknown of such a handler: it answers its own interface, IUnknown and
// IAgileObject. No virtual destructor, so the handler's Invoke stays in slot
// 3, right after IUnknown's.
template <typename Self>
class AgileHandler : public IUnknown {
 public:
  explicit AgileHandler(const winrt_ids::Id& iid) : iid_(iid) {}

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
    if (left == 0) delete static_cast<Self*>(this);
    return left;
  }

 private:
  winrt_ids::Id iid_;
  std::atomic<ULONG> count_{1};
};

class Delegate final : public AgileHandler<Delegate> {
 public:
  Delegate(const winrt_ids::Id& iid, platform::Handler handler) : AgileHandler(iid), handler_(std::move(handler)) {}

  // Slot 3, after IUnknown: Invoke(sender, args).
  virtual HRESULT STDMETHODCALLTYPE Invoke(IInspectable*, IInspectable*) {
    try {
      handler_();
    } catch (...) {
    }
    return S_OK;
  }

 private:
  friend class AgileHandler<Delegate>;
  ~Delegate() = default;
  platform::Handler handler_;
};

// An event handler that hands the event's arguments to a function.
class ArgsDelegate final : public AgileHandler<ArgsDelegate> {
 public:
  using Handler = std::function<void(IInspectable* args)>;
  ArgsDelegate(const winrt_ids::Id& iid, Handler handler) : AgileHandler(iid), handler_(std::move(handler)) {}

  // Slot 3, after IUnknown: Invoke(sender, args).
  virtual HRESULT STDMETHODCALLTYPE Invoke(IInspectable*, IInspectable* args) {
    try {
      handler_(args);
    } catch (...) {
    }
    return S_OK;
  }

 private:
  friend class AgileHandler<ArgsDelegate>;
  ~ArgsDelegate() = default;
  Handler handler_;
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
class ActionCompleted final : public AgileHandler<ActionCompleted> {
 public:
  explicit ActionCompleted(std::function<void(platform::Status)> completed)
      : AgileHandler(winrt_ids::AsyncActionCompletedHandler), completed_(std::move(completed)) {}

  // Invoke(asyncInfo, status).
  virtual HRESULT STDMETHODCALLTYPE Invoke(IInspectable* action, int status) {
    try {
      completed_(statusOf(asyncOutcome(action, status)));
    } catch (...) {
    }
    return S_OK;
  }

 private:
  friend class AgileHandler<ActionCompleted>;
  ~ActionCompleted() = default;
  std::function<void(platform::Status)> completed_;
};

// AsyncOperationCompletedHandler<T> for an interface type T (its identifier
// given): hands on the outcome and, when the operation completed, its result.
class OperationCompleted final : public AgileHandler<OperationCompleted> {
 public:
  using Completed = std::function<void(HRESULT, Ref<IInspectable> result)>;
  OperationCompleted(const winrt_ids::Id& iid, Completed completed)
      : AgileHandler(iid), completed_(std::move(completed)) {}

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
  friend class AgileHandler<OperationCompleted>;
  ~OperationCompleted() = default;
  Completed completed_;
};

// Gives a started operation its completion handler.
inline HRESULT whenCompleted(IAsyncOperationOfInterface* operation, const winrt_ids::Id& handlerIid,
                             OperationCompleted::Completed completed) {
  if (!operation) return E_POINTER;
  Ref<OperationCompleted> handler(new OperationCompleted(handlerIid, std::move(completed)));
  return operation->put_Completed(handler.get());
}

}  // namespace tellwick::winrt
