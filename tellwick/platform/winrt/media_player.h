/*
 * Declares the factory that hands back a media player through out.
 */
#pragma once
#include "platform/platform.h"

namespace tellwick::winrt {
platform::Status createMediaPlayer(std::shared_ptr<platform::MediaPlayer>* out);
}
