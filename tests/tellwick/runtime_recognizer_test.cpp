// The real backend's speech recogniser against Wine's own Windows Runtime
// classes: our declarations, delegates and asynchronous completions meet
// the platform's code. Wine has no language class, so the language is a
// small runtime object of the test's own.
#include <gtest/gtest.h>
#include <windows.h>

#include "platform/platform.h"
#include "platform/winrt/declarations.h"
#include "platform/winrt/runtime.h"
#include "platform/winrt/speech_recognizer.h"

namespace {

using namespace tellwick;

// The reference count is bookkeeping only: Release never deletes, because the object is a member
// of the fixture and ends with it. The getters that answer E_NOTIMPL leave their argument
// untouched.
class TestLanguage final : public winrt::ILanguage {
 public:
  // Whatever interface is asked for, the caller gets this same pointer with one reference added,
  // which it must release.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** out) override {
    *out = this;
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++count_; }
  ULONG STDMETHODCALLTYPE Release() override { return --count_; }
  HRESULT STDMETHODCALLTYPE GetIids(ULONG* count, IID** iids) override {
    *count = 0;
    *iids = nullptr;
    return S_OK;
  }
  // A null HSTRING is the Windows Runtime's empty string, so this is a valid, empty name.
  HRESULT STDMETHODCALLTYPE GetRuntimeClassName(HSTRING* name) override {
    *name = nullptr;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetTrustLevel(TrustLevel* level) override {
    *level = BaseTrust;
    return S_OK;
  }
  // An out string belongs to the caller by Windows Runtime convention, so the temporary HString
  // gives up its handle with detach instead of freeing it at the end of the statement.
  HRESULT STDMETHODCALLTYPE get_LanguageTag(HSTRING* value) override {
    *value = winrt::HString(L"en-US").detach();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_DisplayName(HSTRING* value) override {
    *value = winrt::HString(L"English").detach();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_NativeName(void*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_Script(void*) override { return E_NOTIMPL; }

 private:
  ULONG count_ = 1;  // static lifetime in the test
};

// Both calls return a default Status and write nothing. The text the runtime sees comes from
// runtimeLanguage_, which the function passed in SetUp returns whatever language it is given.
struct Ours final : platform::Language {
  platform::Status languageTag(std::wstring*) override { return {}; }
  platform::Status displayName(std::wstring*) override { return {}; }
};

class RuntimeRecognizer : public ::testing::Test {
 protected:
  void SetUp() override {
    platform_ = platform::createPlatform();
    // The apartment has to be entered before a runtime class is created in it. A failed assertion
    // ends SetUp and skips the test body, but TearDown still runs.
    ASSERT_TRUE(platform_->enterApartment().ok());
    platform::Status st = winrt::createSpeechRecognizer(
        language_, [this](const platform::LanguageRef&) -> winrt::ILanguage* { return &runtimeLanguage_; },
        &recognizer_);
    ASSERT_TRUE(st.ok()) << std::hex << st.hr;
    ASSERT_TRUE(recognizer_);
  }
  void TearDown() override {
    // The recogniser goes first, so that the runtime objects it holds are released while the
    // apartment still exists.
    recognizer_.reset();
    if (platform_) platform_->leaveApartment();
  }
  // Bounded wait for a completion on the platform's thread.
  static bool waitFor(HANDLE event) { return WaitForSingleObject(event, 5000) == WAIT_OBJECT_0; }

  // Declared before recognizer_ and so destroyed after it: the recogniser is given a plain pointer
  // to this object.
  TestLanguage runtimeLanguage_;
  platform::LanguageRef language_ = std::make_shared<Ours>();
  std::unique_ptr<platform::Platform> platform_;
  std::shared_ptr<platform::SpeechRecognizer> recognizer_;
};

TEST_F(RuntimeRecognizer, ListConstraintCompilesWithSuccessOnAPlatformThread) {
  ASSERT_TRUE(recognizer_->appendListConstraint({L"yes", L"yeah"}, L"1").ok());
  // A manual-reset event, not yet signalled: a completion that arrives before the wait begins is
  // still seen.
  HANDLE done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  // Both values start as failures, so the checks below can pass only if the completion has written
  // them.
  platform::Status outcome{-1};
  int status = -1;
  DWORD thread = 0;
  ASSERT_TRUE(recognizer_->compileConstraints([&](const platform::Status& o, int s) {
    outcome = o;
    status = s;
    thread = GetCurrentThreadId();
    // Signalled last, so the three values are written before the waiting thread reads them.
    SetEvent(done);
  }).ok());
  ASSERT_TRUE(waitFor(done));
  EXPECT_TRUE(outcome.ok()) << std::hex << outcome.hr;
  EXPECT_EQ(status, 0);  // Success
  EXPECT_NE(thread, GetCurrentThreadId());
  CloseHandle(done);
}

TEST_F(RuntimeRecognizer, SessionHandlersRegisterAndTheSessionStarts) {
  platform::EventToken completed = 0, result = 0;
  // The handlers do nothing: the test covers registration and removal by token, and expects no
  // event from the session.
  EXPECT_TRUE(recognizer_->addSessionCompleted([](int) {}, &completed).ok());
  EXPECT_TRUE(recognizer_->addResultGenerated([](const platform::RecognitionResult&) {}, &result).ok());
  HANDLE done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  platform::Status outcome{-1};
  ASSERT_TRUE(recognizer_->startContinuous([&](const platform::Status& o) {
    outcome = o;
    SetEvent(done);
  }).ok());
  ASSERT_TRUE(waitFor(done));
  EXPECT_TRUE(outcome.ok()) << std::hex << outcome.hr;
  EXPECT_TRUE(recognizer_->removeSessionCompleted(completed).ok());
  EXPECT_TRUE(recognizer_->removeResultGenerated(result).ok());
  CloseHandle(done);
}

// What Wine lacks answers a failure, never a crash.
TEST_F(RuntimeRecognizer, WhatThePlatformLacksFails) {
  int state = -1;
  bool same = false;
  platform::EventToken token = 0;
  // EXPECT rather than ASSERT, so one call that unexpectedly succeeds doesn't hide the answers of
  // the others.
  EXPECT_FALSE(recognizer_->state(&state).ok());
  EXPECT_FALSE(recognizer_->isCurrentLanguage(language_, &same).ok());
  EXPECT_FALSE(recognizer_->setTimeouts(1, 2, 3).ok());
  EXPECT_FALSE(recognizer_->addStateChanged([](int) {}, &token).ok());
  EXPECT_FALSE(recognizer_->appendTopicConstraint(1, L"dictation").ok());
  std::vector<platform::LanguageRef> languages;
  platform::LanguageRef system;
  EXPECT_FALSE(platform_->supportedTopicLanguages(&languages).ok());
  EXPECT_FALSE(platform_->systemSpeechLanguage(&system).ok());
}

}  // namespace
