// Windows.Media.SpeechRecognition.SpeechRecognizer behind the platform's
// recogniser interface.
#pragma once

#include <functional>

#include "platform/platform.h"
#include "platform/winrt/declarations.h"

namespace tellwick::winrt {

// `unwrap` gives the runtime language object behind one of ours.
using LanguageUnwrap = std::function<ILanguage*(const platform::LanguageRef&)>;

platform::Status createSpeechRecognizer(const platform::LanguageRef& language, const LanguageUnwrap& unwrap,
                                        std::shared_ptr<platform::SpeechRecognizer>* out);

}  // namespace tellwick::winrt
