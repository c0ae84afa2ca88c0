// Our own declarations of the speech recognition interfaces the real backend
// calls, in the runtime's vtable order. Slots this component never calls
// keep their place with a generic signature.
#pragma once

#include "platform/winrt/declarations.h"

namespace tellwick::winrt {

// IAsyncOperation<T> for a runtime class T.
struct IAsyncOperationOfObject : IInspectable {
  // The handler must answer the completed-handler id specialized for T; OperationCompleted is
  // given that id by its creator.
  virtual HRESULT STDMETHODCALLTYPE put_Completed(IUnknown* handler) = 0;
  TW_SLOT(get_Completed);
  // Valid once the operation has completed. The caller owns the returned reference and queries it
  // for the concrete result interface.
  virtual HRESULT STDMETHODCALLTYPE GetResults(IInspectable** results) = 0;
};

// Time values count 100-nanosecond ticks, so five seconds is 50,000,000. Getter slots sit between
// the setters and must stay, or each later setter would call its neighbour.
struct ISpeechRecognizerTimeouts : IInspectable {
  TW_SLOT(get_InitialSilenceTimeout);
  virtual HRESULT STDMETHODCALLTYPE put_InitialSilenceTimeout(TimeSpan value) = 0;
  TW_SLOT(get_EndSilenceTimeout);
  virtual HRESULT STDMETHODCALLTYPE put_EndSilenceTimeout(TimeSpan value) = 0;
  TW_SLOT(get_BabbleTimeout);
  virtual HRESULT STDMETHODCALLTYPE put_BabbleTimeout(TimeSpan value) = 0;
};

// Common interface of the constraint kinds. The recognizer's vector holds this interface, and a
// recognition result hands it back to tell which constraint matched.
struct ISpeechRecognitionConstraint : IInspectable {
  TW_SLOT(get_IsEnabled);
  virtual HRESULT STDMETHODCALLTYPE put_IsEnabled(boolean) = 0;
  // The caller owns the returned string and frees it, here by receiving it through HString::put.
  virtual HRESULT STDMETHODCALLTYPE get_Tag(HSTRING* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_Tag(HSTRING value) = 0;
};

// IVector<ISpeechRecognitionConstraint>.
struct IVectorOfConstraint : IInspectable {
  // The elements are constraints, yet the item parameters are declared as IInspectable. The
  // compiler therefore cannot check them, and callers must query for ISpeechRecognitionConstraint
  // before passing a pointer.
  TW_SLOT(GetAt_);
  virtual HRESULT STDMETHODCALLTYPE get_Size(UINT32* size) = 0;
  TW_SLOT(GetView);
  virtual HRESULT STDMETHODCALLTYPE IndexOf(IInspectable*, UINT32*, boolean*) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetAt(UINT32, IInspectable*) = 0;
  virtual HRESULT STDMETHODCALLTYPE InsertAt(UINT32, IInspectable*) = 0;
  virtual HRESULT STDMETHODCALLTYPE RemoveAt(UINT32) = 0;
  virtual HRESULT STDMETHODCALLTYPE Append(IInspectable* item) = 0;
};

// The interface the factory returns. Later additions to the class live on ISpeechRecognizer2,
// reached by QueryInterface on the same object.
struct ISpeechRecognizer : IInspectable {
  virtual HRESULT STDMETHODCALLTYPE get_CurrentLanguage(ILanguage** value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Constraints(IVectorOfConstraint** value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Timeouts(ISpeechRecognizerTimeouts** value) = 0;
  TW_SLOT(get_UIOptions);
  // Returns as soon as the operation is created; the outcome arrives through put_Completed.
  // RecognizeAsync works the same way with a different result type.
  virtual HRESULT STDMETHODCALLTYPE CompileConstraintsAsync(IAsyncOperationOfObject** operation) = 0;
  virtual HRESULT STDMETHODCALLTYPE RecognizeAsync(IAsyncOperationOfObject** operation) = 0;
  TW_SLOT(RecognizeWithUIAsync);
  TW_EVENT(RecognitionQualityDegrading);
  TW_EVENT(StateChanged);
};

// Continuous dictation runs on this object instead of on the recognizer. Its start and stop are
// actions without results, and recognized phrases arrive through ResultGenerated.
struct ISpeechContinuousRecognitionSession : IInspectable {
  TW_SLOT(get_AutoStopSilenceTimeout);
  virtual HRESULT STDMETHODCALLTYPE put_AutoStopSilenceTimeout(TimeSpan) = 0;
  virtual HRESULT STDMETHODCALLTYPE StartAsync(IAsyncAction** action) = 0;
  virtual HRESULT STDMETHODCALLTYPE StartWithModeAsync(int mode, IAsyncAction** action) = 0;
  virtual HRESULT STDMETHODCALLTYPE StopAsync(IAsyncAction** action) = 0;
  TW_SLOT(CancelAsync);
  TW_SLOT(PauseAsync);
  virtual HRESULT STDMETHODCALLTYPE Resume() = 0;
  TW_EVENT(Completed);
  TW_EVENT(ResultGenerated);
};

// Gives access to the continuous session, the current state and the stop request for a single
// recognition.
struct ISpeechRecognizer2 : IInspectable {
  virtual HRESULT STDMETHODCALLTYPE get_ContinuousRecognitionSession(ISpeechContinuousRecognitionSession** value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_State(int* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE StopRecognitionAsync(IAsyncAction** action) = 0;
  TW_EVENT(HypothesisGenerated);
};

// Creates a recognizer for a chosen language, which plain activation by class name could not pass
// in.
struct ISpeechRecognizerFactory : IInspectable {
  virtual HRESULT STDMETHODCALLTYPE Create(ILanguage* language, ISpeechRecognizer** recognizer) = 0;
};

// The constraint comes back as IInspectable, so it needs a query before it can join the vector.
struct ISpeechRecognitionTopicConstraintFactory : IInspectable {
  virtual HRESULT STDMETHODCALLTYPE Create(int scenario, HSTRING topicHint, IInspectable** constraint) = 0;
};

// commands must really be an IIterable of strings, which the IInspectable parameter does not
// enforce; StringList provides it.
struct ISpeechRecognitionListConstraintFactory : IInspectable {
  virtual HRESULT STDMETHODCALLTYPE Create(IInspectable* commands, IInspectable** constraint) = 0;
  virtual HRESULT STDMETHODCALLTYPE CreateWithTag(IInspectable* commands, HSTRING tag, IInspectable** constraint) = 0;
};

// Status is a separate answer from the HRESULT: compilation can finish without error and still
// report that the constraints were not accepted.
struct ISpeechRecognitionCompilationResult : IInspectable {
  virtual HRESULT STDMETHODCALLTYPE get_Status(int* value) = 0;
};

// Shared by single and continuous recognition. Both read it through readResult, while the
// constraint is read for single recognition.
struct ISpeechRecognitionResult : IInspectable {
  virtual HRESULT STDMETHODCALLTYPE get_Status(int* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Text(HSTRING* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Confidence(int* value) = 0;
  TW_SLOT(get_SemanticInterpretation);
  virtual HRESULT STDMETHODCALLTYPE GetAlternates(UINT32, void**) = 0;
  // May yield null with a success code, which the reader treats as no constraint.
  virtual HRESULT STDMETHODCALLTYPE get_Constraint(ISpeechRecognitionConstraint** value) = 0;
};

// The argument types from here on are reached by a static cast from the event's args pointer. The
// handler id chosen at subscription must therefore match the interface cast to.
struct ISpeechRecognizerStateChangedEventArgs : IInspectable {
  virtual HRESULT STDMETHODCALLTYPE get_State(int* value) = 0;
};

struct ISpeechRecognitionHypothesis : IInspectable {
  virtual HRESULT STDMETHODCALLTYPE get_Text(HSTRING* value) = 0;
};

// Wraps the hypothesis in a second object, so reading its text takes two calls and a null check
// between them.
struct ISpeechRecognitionHypothesisGeneratedEventArgs : IInspectable {
  virtual HRESULT STDMETHODCALLTYPE get_Hypothesis(ISpeechRecognitionHypothesis** value) = 0;
};

struct ISpeechContinuousRecognitionCompletedEventArgs : IInspectable {
  virtual HRESULT STDMETHODCALLTYPE get_Status(int* value) = 0;
};

// Carries the result object and not its fields; the caller owns the reference it receives.
struct ISpeechContinuousRecognitionResultGeneratedEventArgs : IInspectable {
  virtual HRESULT STDMETHODCALLTYPE get_Result(ISpeechRecognitionResult** value) = 0;
};

}  // namespace tellwick::winrt
