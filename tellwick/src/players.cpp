// The API object's registry of named players and their stop timers.
#include "tellwick_messages.h"
#include "tellwick_object.h"
#include "text_rules.h"

using namespace tellwick_msg;

namespace OrvanelTellwick {
namespace {

std::wstring nameArg(WPARAM wParam) { return tellwick::textOrEmpty(reinterpret_cast<const wchar_t*>(wParam)); }

}  // namespace

// Returns shared ownership, so a caller's player outlives its removal from the map. Without
// `create` an unknown name gives null and leaves the map unchanged.
std::shared_ptr<tellwick::AudioPlayer> Tellwick::GetAudioPlayer(const std::wstring& name, bool create) {
  auto it = players_.find(name);
  if (it != players_.end()) return it->second;
  if (!create) return nullptr;
  auto player = std::make_shared<tellwick::AudioPlayer>(*platform_);
  players_[name] = player;
  return player;
}

// Gives each name one timer id for good: the first start draws a new id, later starts reuse it. A
// limit below 1 second sets no timer.
void Tellwick::StartPlayerTimer(const std::wstring& name, int seconds) {
  if (seconds < 1) return;
  auto it = playerTimers_.find(name);
  unsigned id;
  if (it == playerTimers_.end()) {
    id = nextPlayerTimerId_++;
    playerTimers_[name] = id;
  } else {
    id = it->second;
  }
  // SetTimer with an id already running on this window replaces that timer, so playing again
  // restarts the countdown instead of adding a second one.
  SetTimer(workerWindow_.load(), id, tellwick::secondsToTimerMs(seconds), nullptr);
}

void Tellwick::StopPlayerTimer(const std::wstring& name) {
  auto it = playerTimers_.find(name);
  // The id stays in the map after the kill, ready for the name's next start.
  if (it != playerTimers_.end()) KillTimer(workerWindow_.load(), it->second);
}

LRESULT Tellwick::onLoadAudioFile(WPARAM wParam, LPARAM lParam) {
  std::wstring name = nameArg(wParam);
  auto player = GetAudioPlayer(name, true);
  // A name loaded before returns its existing player, so running playback ends before the new file
  // is set.
  player->Stop();
  // The name serves both as registry key and as the player's own name; the file is set only if
  // initialisation succeeded.
  if (player->InitializeAudioPlayer(workerWindow_.load(), name))
    player->SetMediaFile(reinterpret_cast<const wchar_t*>(lParam));
  return 0;
}

LRESULT Tellwick::onPlayAudio(WPARAM wParam, LPARAM lParam) {
  std::wstring name = nameArg(wParam);
  // Playing never creates a player: a name that was not loaded returns 0.
  auto player = GetAudioPlayer(name, false);
  auto* request = reinterpret_cast<const PlayRequest*>(lParam);
  if (!player || !request) return 0;
  StartPlayerTimer(name, request->maxSeconds);
  player->Play(request->loop);
  return 1;
}

// Shared frame of the requests on an existing player: returns 0 for an unknown name, otherwise
// runs the action and returns 1. Its local `player` and `name` keep both alive until the action is
// done.
template <typename Action>
LRESULT Tellwick::withPlayer(WPARAM wParam, Action action) {
  std::wstring name = nameArg(wParam);
  auto player = GetAudioPlayer(name, false);
  if (!player) return 0;
  action(name, *player);
  return 1;
}

LRESULT Tellwick::onPauseAudio(WPARAM wParam, LPARAM) {
  return withPlayer(wParam, [this](const std::wstring& name, tellwick::AudioPlayer& player) {
    StopPlayerTimer(name);
    player.Pause();
  });
}

LRESULT Tellwick::onStopAudio(WPARAM wParam, LPARAM) {
  return withPlayer(wParam, [this](const std::wstring& name, tellwick::AudioPlayer& player) {
    StopPlayerTimer(name);
    player.Stop();
  });
}

LRESULT Tellwick::onCloseAudio(WPARAM wParam, LPARAM) {
  return withPlayer(wParam, [this](const std::wstring& name, tellwick::AudioPlayer& player) {
    // The timer goes first, while the name still leads to its id.
    StopPlayerTimer(name);
    player.Stop();
    player.CloseAudioPlayer();
    player.Dispose();
    // Drops only the map's reference; withPlayer still holds one, so `player` stays valid to the
    // end of the action.
    players_.erase(name);
  });
}

LRESULT Tellwick::onSetAudioVolume(WPARAM wParam, LPARAM lParam) {
  return withPlayer(wParam, [lParam](const std::wstring&, tellwick::AudioPlayer& player) {
    // Percent to a factor: 50 becomes 0.5. The divisor must be floating point, since integer
    // division would give 0.
    player.SetVolume(static_cast<int>(lParam) / 100.0);
  });
}

LRESULT Tellwick::onSetAudioSpeed(WPARAM wParam, LPARAM lParam) {
  return withPlayer(wParam, [lParam](const std::wstring&, tellwick::AudioPlayer& player) {
    // As with the volume, 150 becomes 1.5.
    player.SetSpeed(static_cast<int>(lParam) / 100.0);
  });
}

void Tellwick::closeAllPlayers() {
  for (auto& [name, player] : players_) {
    player->CloseAudioPlayer();
    player->Dispose();
  }
  // Cleared only after the loop, because erasing inside it would invalidate the iteration.
  players_.clear();
}

}  // namespace OrvanelTellwick
