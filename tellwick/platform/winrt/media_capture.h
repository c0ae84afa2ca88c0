/*
 * Declares the audio capture setup, which reports through a Status callback.
 */
#pragma once
#include "platform/platform.h"

namespace tellwick::winrt {
platform::Status initializeAudioCapture(std::function<void(platform::Status)> completed);
}
