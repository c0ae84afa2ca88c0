/*
 * Adapts the Windows speech recognizer to the platform interface, turning HRESULTs into Status and
 * runtime callbacks into std::function calls. Small COM objects defined here serve as event
 * handlers, completion handlers and the string list a list constraint reads. Constraints are
 * appended first and then compiled, after which recognition runs once or as a continuous session.
 * An asynchronous call that cannot start fails through its return value, while later outcomes
 * arrive at its callback. Event callbacks can arrive on runtime threads, so what they capture must
 * outlive the subscription.
 */
#include "platform/winrt/speech_recognizer.h"

#include <atomic>
#include <vector>

#include "platform/winrt/delegate.h"
#include "platform/winrt/runtime.h"
#include "platform/winrt/speech_declarations.h"
#include "platform/winrt/speech_ids.h"

namespace tellwick::winrt {
namespace {

using platform::Status;

const GUID& idOf(const winrt_ids::Derived& derived) { return guid(derived.id); }

// A reference-counted COM object answering IUnknown, IAgileObject and the
// interfaces given. No virtual function of its own: the vtable stays the
// interface's (a virtual destructor would take the slots after IUnknown's).
template <typename Derived, typename Base>
class Agile : public Base {
 public:
  // The object starts with one reference, which belongs to whoever called new; Ref adopts it as
  // is.
  explicit Agile(std::vector<GUID> iids) : iids_(std::move(iids)) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    if (!out) return E_POINTER;
    // IAgileObject tells COM that the object may be called from any apartment directly, without
    // marshaling.
    bool known = IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, guid(winrt_ids::IAgileObject));
    for (const GUID& iid : iids_) known = known || IsEqualIID(riid, iid);
    if (!known) {
      *out = nullptr;
      return E_NOINTERFACE;
    }
    *out = this;
    // The reference handed out through out belongs to the caller, as COM requires of a successful
    // query.
    this->AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++count_; }
  // The decremented value is kept in left. Reading count_ again could see another thread's change
  // and delete twice or not at all.
  ULONG STDMETHODCALLTYPE Release() override {
    ULONG left = --count_;
    // With no virtual destructor, deleting through the base would skip the members of Derived, so
    // the cast restores the full type.
    if (left == 0) delete static_cast<Derived*>(this);
    return left;
  }

 private:
  std::vector<GUID> iids_;
  // Atomic because the runtime may add and release references on different threads.
  std::atomic<ULONG> count_{1};
};

// Delegates derive from IUnknown, not IInspectable, so Invoke must be the fourth slot, right after
// Release.
struct IEventHandler : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Invoke(IInspectable* sender, IInspectable* args) = 0;
};
// The second argument is an AsyncStatus value passed as int, unlike the object pointer an event
// handler gets.
struct IOperationHandler : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Invoke(IInspectable* operation, int status) = 0;
};

// TypedEventHandler<Sender, Args>: the handler reads the arguments; a
// failure to read them goes back to the platform and nothing is sent.
class ArgsHandler final : public Agile<ArgsHandler, IEventHandler> {
 public:
  // The id must fit the event subscribed to, since the handler casts args according to that
  // event's type.
  ArgsHandler(const winrt_ids::Derived& iid, std::function<HRESULT(IInspectable*)> handler)
      : Agile({idOf(iid)}), handler_(std::move(handler)) {}
  HRESULT STDMETHODCALLTYPE Invoke(IInspectable*, IInspectable* args) override {
    try {
      // Null args are refused here, so the handlers can cast and dereference without a check.
      return args ? handler_(args) : E_POINTER;
    } catch (...) {
      // A C++ exception must not cross the COM boundary, so it is turned into a failure code.
      return E_FAIL;
    }
  }

 private:
  std::function<HRESULT(IInspectable*)> handler_;
};

// AsyncOperationCompletedHandler<T>: the outcome, and the results when the
// operation completed.
class OperationCompleted final : public Agile<OperationCompleted, IOperationHandler> {
 public:
  OperationCompleted(const winrt_ids::Derived& iid, std::function<void(const Status&, IInspectable*)> completed)
      : Agile({idOf(iid)}), completed_(std::move(completed)) {}
  // Turns the AsyncStatus into an HRESULT: 1 is completed, 2 canceled and 3 error. With status 3
  // and an error code of E_ACCESSDENIED, for example, the callback receives that code; if the code
  // cannot be read it receives E_FAIL.
  HRESULT STDMETHODCALLTYPE Invoke(IInspectable* operation, int status) override {
    try {
      HRESULT hr = S_OK;
      Ref<IInspectable> results;
      if (status == 1) {
        // The cast is valid because the handler is registered on such an operation alone.
        // GetResults may itself fail, and that failure then becomes the outcome.
        hr = operation ? static_cast<IAsyncOperationOfObject*>(operation)->GetResults(results.put()) : E_POINTER;
      } else {
        hr = status == 2 ? HRESULT_FROM_WIN32(ERROR_CANCELLED) : E_FAIL;
        // The operation is borrowed from the caller, while Ref will release what it holds. The
        // AddRef on the next line balances that.
        Ref<IInspectable> op(operation);
        if (operation) operation->AddRef();
        Ref<IAsyncInfo> info;
        HRESULT code = E_FAIL;
        if (status == 3 && SUCCEEDED(op.as(winrt_ids::IAsyncInfo, &info)) && SUCCEEDED(info->get_ErrorCode(&code)))
          hr = code;
      }
      // results is null unless GetResults delivered an object, and it is released when Invoke
      // returns. A callback that wraps it in a Ref must add a reference first.
      completed_(statusOf(hr), results.get());
    } catch (...) {
    }
    // The outcome has already gone to the callback, so the runtime is told S_OK whatever it was.
    return S_OK;
  }

 private:
  std::function<void(const Status&, IInspectable*)> completed_;
};

// IIterable<String> and its iterator over a list of texts.
struct IIteratorOfString : IInspectable {
  // The order of these four methods is the runtime's vtable order for IIterator and must not
  // change.
  virtual HRESULT STDMETHODCALLTYPE get_Current(HSTRING* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_HasCurrent(boolean* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE MoveNext(boolean* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetMany(UINT32 capacity, HSTRING* items, UINT32* actual) = 0;
};
struct IIterableOfString : IInspectable {
  virtual HRESULT STDMETHODCALLTYPE First(IIteratorOfString** first) = 0;
};

// Fills in the three IInspectable methods with minimal answers, so derived classes write just
// their own interface. Each method checks its out pointers before writing.
template <typename Derived, typename Base>
class Inspectable : public Agile<Derived, Base> {
 public:
  using Agile<Derived, Base>::Agile;
  // An empty list is a valid answer; callers find the interfaces through QueryInterface instead.
  HRESULT STDMETHODCALLTYPE GetIids(ULONG* count, IID** iids) override {
    if (!count || !iids) return E_POINTER;
    *count = 0;
    *iids = nullptr;
    return S_OK;
  }
  // A null HSTRING is the runtime's empty string, so no class name is given and nothing needs
  // freeing.
  HRESULT STDMETHODCALLTYPE GetRuntimeClassName(HSTRING* name) override {
    if (!name) return E_POINTER;
    *name = nullptr;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetTrustLevel(TrustLevel* level) override {
    if (!level) return E_POINTER;
    *level = BaseTrust;
    return S_OK;
  }
};

// A new runtime string handed to the caller, who frees it.
HRESULT createString(const std::wstring& text, HSTRING* out) {
  // The string is built in an owner and then detached, so ownership moves to the caller only after
  // creation succeeded. On failure *out is not written.
  HString made(text);
  if (FAILED(made.created())) return made.created();
  *out = made.detach();
  return S_OK;
}

// Walks its own copy of the texts, so it stays valid after the list that made it is released. at_
// runs from 0 to the size, where the size means past the end.
class StringIterator final : public Inspectable<StringIterator, IIteratorOfString> {
 public:
  explicit StringIterator(std::vector<std::wstring> texts)
      : Inspectable({idOf(winrt_ids::IIterator_String)}), texts_(std::move(texts)) {}
  HRESULT STDMETHODCALLTYPE get_Current(HSTRING* value) override {
    if (!value) return E_POINTER;
    if (at_ >= texts_.size()) return static_cast<HRESULT>(0x8000000B);  // E_BOUNDS
    return createString(texts_[at_], value);
  }
  HRESULT STDMETHODCALLTYPE get_HasCurrent(boolean* value) override {
    if (!value) return E_POINTER;
    *value = at_ < texts_.size();
    return S_OK;
  }
  // Stops at the end instead of running past it. With two texts the first call moves to 1 and
  // reports true, the second moves to 2 and reports false, and further calls stay at 2.
  HRESULT STDMETHODCALLTYPE MoveNext(boolean* value) override {
    if (at_ < texts_.size()) ++at_;
    if (value) *value = at_ < texts_.size();
    return S_OK;
  }
  // Copies from the current position and advances past what it copied. With three texts and a
  // capacity of 2, the first call gives 2 and the next gives 1. At the end it succeeds with 0.
  HRESULT STDMETHODCALLTYPE GetMany(UINT32 capacity, HSTRING* items, UINT32* actual) override {
    if (!actual || (capacity && !items)) return E_POINTER;
    UINT32 n = 0;
    for (; n < capacity && at_ < texts_.size(); ++n, ++at_) {
      HRESULT hr = createString(texts_[at_], &items[n]);
      if (FAILED(hr)) return hr;
    }
    *actual = n;
    return S_OK;
  }

 private:
  std::vector<std::wstring> texts_;
  size_t at_ = 0;
};

// Presents the commands as a runtime collection. Each First call starts a fresh iterator at the
// beginning, so several readers do not disturb each other.
class StringList final : public Inspectable<StringList, IIterableOfString> {
 public:
  explicit StringList(std::vector<std::wstring> texts)
      : Inspectable({idOf(winrt_ids::IIterable_String)}), texts_(std::move(texts)) {}
  // The new iterator's initial reference passes to the caller, so no AddRef follows.
  HRESULT STDMETHODCALLTYPE First(IIteratorOfString** first) override {
    if (!first) return E_POINTER;
    *first = new StringIterator(texts_);
    return S_OK;
  }

 private:
  std::vector<std::wstring> texts_;
};

// Compares identity, not value: two language objects for the same tag count as different unless
// they are one object.
bool sameObject(IUnknown* a, IUnknown* b) {
  // Two nulls are equal, and null differs from an object.
  if (!a || !b) return a == b;
  // One object may show different pointers for different interfaces. COM guarantees a stable
  // pointer only for IUnknown, so both sides are reduced to it before comparing.
  Ref<IUnknown> ia, ib;
  if (FAILED(a->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(ia.put())))) return false;
  if (FAILED(b->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(ib.put())))) return false;
  return ia.get() == ib.get();
}

// result must not be null; both callers check first. Reading stops at the first failure, which is
// left in *hr, and the fields after it keep their defaults. Callers must therefore test *hr before
// using the value.
platform::RecognitionResult readResult(ISpeechRecognitionResult* result, HRESULT* hr) {
  platform::RecognitionResult r;
  HString text;
  *hr = result->get_Status(&r.status);
  if (SUCCEEDED(*hr)) *hr = result->get_Text(text.put());
  if (SUCCEEDED(*hr)) *hr = result->get_Confidence(&r.confidence);
  r.text = text.text();
  return r;
}

// Owns the recognizer and fetches its other interfaces per call. The event lambdas capture the
// caller's handler and not this object, so a late event does not touch a destroyed wrapper.
class RuntimeRecognizer final : public platform::SpeechRecognizer {
 public:
  RuntimeRecognizer(Ref<ISpeechRecognizer> recognizer, LanguageUnwrap unwrap)
      : recognizer_(std::move(recognizer)), unwrap_(std::move(unwrap)) {}

  Status isCurrentLanguage(const platform::LanguageRef& language, bool* same) override {
    Ref<ILanguage> currentLanguage;
    HRESULT hr = recognizer_->get_CurrentLanguage(currentLanguage.put());
    // *same is written on success alone; after a failed Status it still holds the caller's value.
    if (SUCCEEDED(hr)) *same = sameObject(currentLanguage.get(), unwrap_(language));
    return statusOf(hr);
  }
  Status state(int* out) override {
    Ref<ISpeechRecognizer2> second;
    HRESULT hr = recognizer_.as(winrt_ids::ISpeechRecognizer2, &second);
    if (SUCCEEDED(hr)) hr = second->get_State(out);
    return statusOf(hr);
  }
  // The arguments are 100-nanosecond ticks, so 30,000,000 means three seconds. The setters run one
  // by one, and if one fails the timeouts already set stay in force.
  Status setTimeouts(int64_t initial, int64_t babble, int64_t end) override {
    Ref<ISpeechRecognizerTimeouts> timeouts;
    HRESULT hr = recognizer_->get_Timeouts(timeouts.put());
    if (SUCCEEDED(hr) && !timeouts) hr = E_POINTER;
    if (SUCCEEDED(hr)) hr = timeouts->put_InitialSilenceTimeout(initial);
    if (SUCCEEDED(hr)) hr = timeouts->put_BabbleTimeout(babble);
    if (SUCCEEDED(hr)) hr = timeouts->put_EndSilenceTimeout(end);
    return statusOf(hr);
  }

  // Handlers run on the thread the runtime raises the event on. The token written here is what
  // removeStateChanged needs later.
  Status addStateChanged(std::function<void(int)> handler, platform::EventToken* token) override {
    Ref<ArgsHandler> delegate(new ArgsHandler(winrt_ids::TypedEventHandler_SpeechRecognizer_StateChanged,
                                              [handler](IInspectable* args) {
                                                // The state is passed on only if it was read. A
                                                // failed read goes back to the runtime as the
                                                // delegate's result, without a call to the handler.
                                                int state = 0;
                                                HRESULT hr = static_cast<ISpeechRecognizerStateChangedEventArgs*>(args)->get_State(&state);
                                                if (SUCCEEDED(hr)) handler(state);
                                                return hr;
                                              }));
    return statusOf(recognizer_->add_StateChanged(delegate.get(), token));
  }
  Status removeStateChanged(platform::EventToken token) override {
    return statusOf(recognizer_->remove_StateChanged(token));
  }
  // The event belongs to ISpeechRecognizer2, so a recognizer without that interface fails here
  // before a delegate is made.
  Status addHypothesisGenerated(std::function<void(const std::wstring&)> handler,
                                platform::EventToken* token) override {
    Ref<ISpeechRecognizer2> second;
    HRESULT hr = recognizer_.as(winrt_ids::ISpeechRecognizer2, &second);
    if (FAILED(hr)) return statusOf(hr);
    Ref<ArgsHandler> delegate(new ArgsHandler(
        winrt_ids::TypedEventHandler_SpeechRecognizer_HypothesisGenerated, [handler](IInspectable* args) {
          Ref<ISpeechRecognitionHypothesis> hypothesis;
          HString text;
          HRESULT hr = static_cast<ISpeechRecognitionHypothesisGeneratedEventArgs*>(args)->get_Hypothesis(hypothesis.put());
          // A null hypothesis with a success code would crash the next call, so it is treated as a
          // failure.
          if (SUCCEEDED(hr) && !hypothesis) hr = E_POINTER;
          if (SUCCEEDED(hr)) hr = hypothesis->get_Text(text.put());
          if (SUCCEEDED(hr)) handler(text.text());
          return hr;
        }));
    return statusOf(second->add_HypothesisGenerated(delegate.get(), token));
  }
  // Removal must go through the same interface that added the handler, since the token has meaning
  // only for that event.
  Status removeHypothesisGenerated(platform::EventToken token) override {
    Ref<ISpeechRecognizer2> second;
    HRESULT hr = recognizer_.as(winrt_ids::ISpeechRecognizer2, &second);
    if (SUCCEEDED(hr)) hr = second->remove_HypothesisGenerated(token);
    return statusOf(hr);
  }
  // Reports the end of a continuous session with its status, whereas the callback of
  // startContinuous concerns the start.
  Status addSessionCompleted(std::function<void(int)> handler, platform::EventToken* token) override {
    Ref<ISpeechContinuousRecognitionSession> s;
    HRESULT hr = session(&s);
    if (FAILED(hr)) return statusOf(hr);
    Ref<ArgsHandler> delegate(new ArgsHandler(winrt_ids::TypedEventHandler_Session_Completed, [handler](IInspectable* args) {
      int status = 0;
      HRESULT hr = static_cast<ISpeechContinuousRecognitionCompletedEventArgs*>(args)->get_Status(&status);
      if (SUCCEEDED(hr)) handler(status);
      return hr;
    }));
    return statusOf(s->add_Completed(delegate.get(), token));
  }
  Status removeSessionCompleted(platform::EventToken token) override {
    Ref<ISpeechContinuousRecognitionSession> s;
    HRESULT hr = session(&s);
    if (SUCCEEDED(hr)) hr = s->remove_Completed(token);
    return statusOf(hr);
  }
  Status addResultGenerated(std::function<void(const platform::RecognitionResult&)> handler,
                            platform::EventToken* token) override {
    Ref<ISpeechContinuousRecognitionSession> s;
    HRESULT hr = session(&s);
    if (FAILED(hr)) return statusOf(hr);
    Ref<ArgsHandler> delegate(new ArgsHandler(winrt_ids::TypedEventHandler_Session_ResultGenerated, [handler](IInspectable* args) {
      Ref<ISpeechRecognitionResult> result;
      HRESULT hr = static_cast<ISpeechContinuousRecognitionResultGeneratedEventArgs*>(args)->get_Result(result.put());
      if (SUCCEEDED(hr) && !result) hr = E_POINTER;
      platform::RecognitionResult r;
      // readResult writes its own failure into hr, so the handler below sees complete results
      // only.
      if (SUCCEEDED(hr)) r = readResult(result.get(), &hr);
      if (SUCCEEDED(hr)) handler(r);
      return hr;
    }));
    return statusOf(s->add_ResultGenerated(delegate.get(), token));
  }
  Status removeResultGenerated(platform::EventToken token) override {
    Ref<ISpeechContinuousRecognitionSession> s;
    HRESULT hr = session(&s);
    if (SUCCEEDED(hr)) hr = s->remove_ResultGenerated(token);
    return statusOf(hr);
  }

  // Topic constraints come from a factory because scenario and hint must be supplied at creation.
  // append then adds the result to the recognizer, and it takes part once compileConstraints has
  // run.
  Status appendTopicConstraint(int scenario, const std::wstring& hint) override {
    Ref<ISpeechRecognitionTopicConstraintFactory> factory;
    HRESULT hr = activationFactory(L"Windows.Media.SpeechRecognition.SpeechRecognitionTopicConstraint",
                                   winrt_ids::ISpeechRecognitionTopicConstraintFactory,
                                   reinterpret_cast<void**>(factory.put()));
    HString text(hint);
    Ref<IInspectable> constraint;
    // Checked after the factory, so the earlier failure wins, and before get() hands the string
    // over.
    if (SUCCEEDED(hr)) hr = text.created();
    if (SUCCEEDED(hr)) hr = factory->Create(scenario, text.get(), constraint.put());
    return statusOf(SUCCEEDED(hr) ? append(constraint) : hr);
  }
  // The tag comes back in the result of recognizeOnce, which lets a caller tell several command
  // lists apart.
  Status appendListConstraint(const std::vector<std::wstring>& commands, const std::wstring& tag) override {
    Ref<ISpeechRecognitionListConstraintFactory> factory;
    HRESULT hr = activationFactory(L"Windows.Media.SpeechRecognition.SpeechRecognitionListConstraint",
                                   winrt_ids::ISpeechRecognitionListConstraintFactory,
                                   reinterpret_cast<void**>(factory.put()));
    HString text(tag);
    // The list has its own copy of commands and is reference-counted, so the runtime may keep it
    // after this call returns.
    Ref<StringList> list(new StringList(commands));
    Ref<IInspectable> constraint;
    if (SUCCEEDED(hr)) hr = text.created();
    if (SUCCEEDED(hr)) hr = factory->CreateWithTag(list.get(), text.get(), constraint.put());
    return statusOf(SUCCEEDED(hr) ? append(constraint) : hr);
  }
  // A start failure is returned and completed is not called. Once the handler is registered,
  // failures come through completed instead, together with a status of 0 if none could be read.
  Status compileConstraints(std::function<void(const Status&, int)> completed) override {
    Ref<IAsyncOperationOfObject> operation;
    HRESULT hr = recognizer_->CompileConstraintsAsync(operation.put());
    if (SUCCEEDED(hr) && !operation) hr = E_POINTER;
    if (FAILED(hr)) return statusOf(hr);
    Ref<OperationCompleted> handler(new OperationCompleted(
        winrt_ids::AsyncOperationCompletedHandler_CompilationResult, [completed](const Status& outcome, IInspectable* results) {
          int status = 0;
          // A failed operation has no results to read, so its outcome is passed on unchanged.
          Status read = outcome;
          if (read.ok()) {
            // results is borrowed for the length of the callback, so the AddRef that follows pays
            // for the release held will make. A null object falls through to E_POINTER in as().
            Ref<IInspectable> held(results);
            if (results) results->AddRef();
            Ref<ISpeechRecognitionCompilationResult> result;
            HRESULT hr = held.as(winrt_ids::ISpeechRecognitionCompilationResult, &result);
            if (SUCCEEDED(hr)) hr = result->get_Status(&status);
            read = statusOf(hr);
          }
          completed(read, status);
        }));
    // If the operation has finished before this line, the runtime still calls the handler, so
    // completed may run before this method returns.
    return statusOf(operation->put_Completed(handler.get()));
  }

  // completed tells that the session has started, or why it could not. Phrases and the session's
  // end arrive through the ResultGenerated and Completed events, so those handlers belong in place
  // first.
  Status startContinuous(std::function<void(const Status&)> completed) override {
    Ref<ISpeechContinuousRecognitionSession> s;
    Ref<IAsyncAction> action;
    HRESULT hr = session(&s);
    if (SUCCEEDED(hr)) hr = s->StartAsync(action.put());
    if (SUCCEEDED(hr) && action) {
      Ref<ActionCompleted> handler(new ActionCompleted(std::move(completed)));
      hr = action->put_Completed(handler.get());
    }
    return statusOf(hr);
  }
  // The action is released without waiting, so a good Status means that the stop was requested,
  // not that the session has ended.
  Status stopContinuous() override {
    Ref<ISpeechContinuousRecognitionSession> s;
    Ref<IAsyncAction> action;
    HRESULT hr = session(&s);
    if (SUCCEEDED(hr)) hr = s->StopAsync(action.put());
    return statusOf(hr);
  }
  // Listens for one phrase. The failure rules are those of compileConstraints, and r carries
  // usable data only when the Status passed with it is ok.
  Status recognizeOnce(std::function<void(const Status&, const platform::RecognitionResult&)> completed) override {
    Ref<IAsyncOperationOfObject> operation;
    HRESULT hr = recognizer_->RecognizeAsync(operation.put());
    if (SUCCEEDED(hr) && !operation) hr = E_POINTER;
    if (FAILED(hr)) return statusOf(hr);
    Ref<OperationCompleted> handler(new OperationCompleted(
        winrt_ids::AsyncOperationCompletedHandler_RecognitionResult, [completed](const Status& outcome, IInspectable* results) {
          platform::RecognitionResult r;
          Status read = outcome;
          if (read.ok()) {
            Ref<IInspectable> held(results);
            if (results) results->AddRef();
            Ref<ISpeechRecognitionResult> result;
            HRESULT hr = held.as(winrt_ids::ISpeechRecognitionResult, &result);
            if (SUCCEEDED(hr)) r = readResult(result.get(), &hr);
            Ref<ISpeechRecognitionConstraint> constraint;
            // The constraint tells which list or topic matched. Null is accepted and leaves
            // hasConstraint and tag as they were, so untagged speech is not an error.
            if (SUCCEEDED(hr)) hr = result->get_Constraint(constraint.put());
            if (SUCCEEDED(hr) && constraint) {
              HString tag;
              hr = constraint->get_Tag(tag.put());
              r.hasConstraint = true;
              r.tag = tag.text();
            }
            read = statusOf(hr);
          }
          completed(read, r);
        }));
    return statusOf(operation->put_Completed(handler.get()));
  }
  // Asks the recognizer to end a single recognition without waiting for it. The outcome still
  // comes through the callback given to recognizeOnce.
  Status stopRecognition() override {
    Ref<ISpeechRecognizer2> second;
    Ref<IAsyncAction> action;
    HRESULT hr = recognizer_.as(winrt_ids::ISpeechRecognizer2, &second);
    if (SUCCEEDED(hr)) hr = second->StopRecognitionAsync(action.put());
    return statusOf(hr);
  }
  // Closing frees the runtime's resources at once, even if other references remain; recognizer_
  // itself is released by the destructor.
  Status close() override {
    Ref<IClosable> closable;
    HRESULT hr = recognizer_.as(winrt_ids::IClosable, &closable);
    if (SUCCEEDED(hr)) hr = closable->Close();
    return statusOf(hr);
  }

 private:
  // Fetches the continuous session for the methods that need it. Success guarantees a non-null
  // *out, so callers test just the HRESULT.
  HRESULT session(Ref<ISpeechContinuousRecognitionSession>* out) {
    Ref<ISpeechRecognizer2> second;
    HRESULT hr = recognizer_.as(winrt_ids::ISpeechRecognizer2, &second);
    if (SUCCEEDED(hr)) hr = second->get_ContinuousRecognitionSession(out->put());
    if (SUCCEEDED(hr) && !*out) hr = E_POINTER;
    return hr;
  }
  // Shared last step of both constraint kinds. A factory that succeeded with null is caught here
  // rather than in each caller.
  HRESULT append(const Ref<IInspectable>& constraint) {
    if (!constraint) return E_POINTER;
    Ref<IVectorOfConstraint> constraints;
    Ref<IInspectable> typed;
    // The vector's elements are ISpeechRecognitionConstraint pointers. Passing the factory's
    // pointer unconverted would compile, but the vector could then call through the wrong vtable.
    HRESULT hr = constraint.as(winrt_ids::ISpeechRecognitionConstraint, &typed);
    if (SUCCEEDED(hr)) hr = recognizer_->get_Constraints(constraints.put());
    if (SUCCEEDED(hr) && !constraints) hr = E_POINTER;
    if (SUCCEEDED(hr)) hr = constraints->Append(typed.get());
    return hr;
  }

  Ref<ISpeechRecognizer> recognizer_;
  // Maps a platform language to its runtime object; needed after creation to compare against the
  // current language.
  LanguageUnwrap unwrap_;
};

}  // namespace

// Gets the factory, unwraps the language and creates the recognizer for it. A language that
// unwraps to null is E_POINTER, and *out is set only when a recognizer exists.
platform::Status createSpeechRecognizer(const platform::LanguageRef& language, const LanguageUnwrap& unwrap,
                                        std::shared_ptr<platform::SpeechRecognizer>* out) {
  Ref<ISpeechRecognizerFactory> factory;
  HRESULT hr = activationFactory(L"Windows.Media.SpeechRecognition.SpeechRecognizer",
                                 winrt_ids::ISpeechRecognizerFactory, reinterpret_cast<void**>(factory.put()));
  Ref<ISpeechRecognizer> recognizer;
  ILanguage* runtimeLanguage = unwrap(language);
  if (SUCCEEDED(hr) && !runtimeLanguage) hr = E_POINTER;
  if (SUCCEEDED(hr)) hr = factory->Create(runtimeLanguage, recognizer.put());
  if (SUCCEEDED(hr) && !recognizer) hr = E_POINTER;
  // The wrapper gets its own reference and its own copy of unwrap, so neither argument needs to
  // outlive this call.
  if (SUCCEEDED(hr)) *out = std::make_shared<RuntimeRecognizer>(recognizer, unwrap);
  return statusOf(hr);
}

}  // namespace tellwick::winrt
