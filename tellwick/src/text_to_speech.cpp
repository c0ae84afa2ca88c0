/*
 * Speaks queued text through the platform's synthesizer and reports progress to a window.
 * SpeakAppend queues an entry and may call Speak, which takes the next utterance and starts an
 * asynchronous synthesis; its completion either plays the stream or sends its bytes to the window
 * in blocks. When playback ends, MediaEnded goes on with the queue, so one start can speak several
 * utterances. Cues in the playing item become word events that carry the host's value.
 * InitializeTextToSpeech must run first, on an object already owned by a shared_ptr, and lock_
 * guards the queue and the word map throughout.
 */
#include "text_to_speech.h"

#include <vector>

#include "capture_permissions.h"
#include "logging.h"
#include "tellwick.h"
#include "tellwick_messages.h"
#include "text_rules.h"

namespace tellwick {
namespace {

using platform::Status;

// Upper limit of one read and so of one WM_COPYDATA block: 10000 bytes read in full blocks arrive
// as 4096, 4096 and 1808.
constexpr uint32_t kBlockBytes = 4096;
// A synthesis that ends this way writes no line.
constexpr int32_t kModuleNotFound = static_cast<int32_t>(0x8007007E);
const wchar_t kWordTrack[] = L"SpeechWord";

}  // namespace

void TextToSpeech::fail(const wchar_t* where, const Status& st, bool comOnly) {
  // Operations that catch only the COM kind write its form for every
  // failure: the runtime's named failures are of that kind too.
  failWith(where, comOnly || st.com ? L"COMException" : L"Exception", st);
}

void TextToSpeech::failWith(const wchar_t* where, const wchar_t* kind, const Status& st) {
  logText(window_, TellwickSpeechToText, TellwickError,
          failureLine(std::wstring(L"TextToSpeech::") + where, kind, st.hr, st.message));
}

// SendMessageW returns after the window has handled the event, so the caller waits here. Callers
// let go of lock_ first: a handler that came back into this object would otherwise block on it.
void TextToSpeech::sendState(int speaking) {
  if (window_) SendMessageW(window_, tellwick_msg::TWE_SPEECH_STATE, speaking, 0);
}

bool TextToSpeech::InitializeTextToSpeech(HWND window, int deliverAudio) {
  // Set before the first log line, since logging and the events go to this window.
  window_ = window;
  deliverAudio_ = deliverAudio;
  logText(window_, TellwickSpeechToText, TellwickInformation, L"TextToSpeech::InitializeTextToSpeech");
  std::shared_ptr<platform::SpeechSynthesizer> synthesizer;
  Status st = platform_.createSpeechSynthesizer(&synthesizer);
  // Stored before the player is tried, so a later failure can leave a synthesizer without a
  // player. That is why the other methods test player_ themselves.
  if (st.ok()) synthesizer_ = synthesizer;
  std::shared_ptr<platform::MediaPlayer> player;
  if (st.ok()) st = platform_.createMediaPlayer(&player);
  if (st.ok()) player_ = player;
  if (!st.ok()) return fail(L"InitializeTextToSpeech", st, true), false;
  if (!synthesizer_ || !player_) return false;
  // Asks for the word track that RegisterMetadataTrack looks for; without it there are no word
  // events.
  st = synthesizer_->setIncludeWordBoundaryMetadata(true);
  if (!st.ok()) return fail(L"InitializeTextToSpeech", st, true), false;

  // Without a readable default voice the synthesizer keeps its own.
  platform::VoiceRef voice;
  st = platform_.defaultVoice(&voice);
  if (!st.ok()) fail(L"InitializeTextToSpeech", st, true);
  selectedVoice_ = st.ok() ? voice : nullptr;

  // The player belongs to this object and keeps the handlers, so a shared pointer in them would
  // form a cycle and neither would be freed. The weak one lets a late event find the object gone
  // and do nothing.
  std::weak_ptr<TextToSpeech> weak = weak_from_this();
  platform::EventToken token = 0;
  st = player_->addMediaEnded(
      [weak] {
        if (auto self = weak.lock()) self->MediaEnded();
      },
      &token);
  std::shared_ptr<platform::PlaybackSession> session;
  if (st.ok()) st = player_->playbackSession(&session);
  if (st.ok()) {
    session_ = session;
    if (session_)
      st = session_->addPlaybackStateChanged(
          [weak] {
            if (auto self = weak.lock()) self->PlaybackStateChanged();
          },
          &token);
  }
  if (!st.ok()) return fail(L"InitializeTextToSpeech", st, true), false;
  return true;
}

// False has two meanings: nothing is playing, or the state could not be read. Callers tell them
// apart by st, which is left untouched when there is no player or session.
bool TextToSpeech::playing(Status* st) {
  if (!player_ || !session_) return false;
  int state = 0;
  *st = session_->playbackState(&state);
  return st->ok() && state == platform::kPlaying;
}

void TextToSpeech::SpeakAppend(const wchar_t* text, int value, int speakNow) {
  // A missing text is spoken as an empty one.
  std::wstring words = textOrEmpty(text);
  logText(window_, TellwickSpeechToText, TellwickNotice, L"TextToSpeech::SpeakAppend [" + words + L"]");
  {
    std::lock_guard<std::mutex> hold(lock_);
    // The entry copies the present rate, volume, pitch and voice, so a later change of settings
    // does not alter text already queued.
    queue_.push_back(Entry{value, words, rate_, volume_, pitch_, selectedVoice_});
  }
  // Queuing alone counts as success, also when there is no player yet.
  if (!player_ || !session_ || speakNow != 1) return setWaitEvent(true);
  Status st;
  bool busy = playing(&st);
  if (!st.ok()) {
    // Queued, then failed: both events, in that order.
    setWaitEvent(true);
    setWaitEvent(false);
    return fail(L"SpeakAppend", st, false);
  }
  // The synthesis starts before the queued event is set: nobody waits for
  // the event to speak, and setting it costs the first word three calls to
  // the system.
  if (!busy) Speak();
  setWaitEvent(true);
}

void TextToSpeech::Speak() {
  Status st;
  if (playing(&st)) return;  // the end of the playing utterance goes on with the queue
  if (!st.ok()) {
    sendState(0);
    return fail(L"Speak", st, false);
  }
  // Read in a block of its own because SpeakNextUtterance locks the same mutex, which one thread
  // must not lock twice.
  bool queued = false;
  {
    std::lock_guard<std::mutex> hold(lock_);
    queued = !queue_.empty();
  }
  if (queued)
    SpeakNextUtterance();
  else
    sendState(0);
}

void TextToSpeech::SpeakNextUtterance() {
  Utterance<platform::VoiceRef> utterance;
  {
    // Taken whole under the lock, so two takers never split or reorder an
    // utterance's entries.
    std::lock_guard<std::mutex> hold(lock_);
    // The queue and the word map are handed over under one lock, and CueChanged reads the map
    // under the same lock, so it does not meet a half-changed map.
    utterance = takeUtterance(&queue_, &wordMap_);
  }
  OutputSpeech(utterance.text, utterance.settings);
}

// Applies the utterance's settings before starting the synthesis; the first failure skips the
// remaining steps. Without a voice in the entry the synthesizer keeps its current one. The call
// returns once synthesis has started, and SpeechStreamReady gets the outcome.
void TextToSpeech::OutputSpeech(const std::wstring& text, const Entry& settings) {
  if (!synthesizer_) return;
  Status st = synthesizer_->setAudioPitch(settings.pitch);
  if (st.ok()) st = synthesizer_->setAudioVolume(settings.volume);
  if (st.ok()) st = synthesizer_->setSpeakingRate(settings.rate);
  if (st.ok() && settings.voice) st = synthesizer_->setVoice(settings.voice);
  if (st.ok()) {
    // The completion keeps this object alive until the stream is handled.
    std::shared_ptr<TextToSpeech> self = shared_from_this();
    st = synthesizer_->synthesizeTextToStreamAsync(
        text, [self](Status outcome, std::shared_ptr<platform::SynthesisStream> stream) {
          self->SpeechStreamReady(outcome, std::move(stream));
        });
  }
  if (st.ok()) return;
  sendState(0);
  failWith(L"OutputSpeech", st.com ? L"COMException2" : L"Exception2", st);
}

void TextToSpeech::SpeechStreamReady(Status st, std::shared_ptr<platform::SynthesisStream> stream) {
  // A success without a stream is made a failure, so one path below handles both.
  if (st.ok() && !stream) st.hr = E_POINTER;
  if (!st.ok()) {
    sendState(0);
    // The kind is tested before the code: a COM failure is logged even with kModuleNotFound, and
    // just the other kind stays silent for it. The window has been told 0 in either case.
    if (st.com)
      failWith(L"OutputSpeech", L"COMException2", st);
    else if (st.hr != kModuleNotFound)
      failWith(L"OutputSpeech", L"Exception1", st);
    return;
  }
  // A delivered stream is not given to the player, so no MediaEnded follows it and
  // DeliverSpeechStream sends the closing 0 itself.
  if (deliverAudio_)
    DeliverSpeechStream(stream);
  else
    PlaySpeechStream(stream);
}

void TextToSpeech::PlaySpeechStream(const std::shared_ptr<platform::SynthesisStream>& stream) {
  sendState(1);
  // A failure skips the rest; the state stays 1.
  std::wstring type;
  Status st = stream->contentType(&type);
  std::shared_ptr<platform::PlaybackItem> item;
  if (st.ok()) st = platform_.createPlaybackItem(stream, type, &item);
  if (!st.ok() || !item) return;
  // Done before the item is given to the player, so that the handlers are in place when the first
  // word's cue comes.
  RegisterMetadataTracks(item);
  // A share of its own keeps the player alive through the calls below, even if player_ is reset
  // meanwhile.
  std::shared_ptr<platform::MediaPlayer> player = player_;
  if (!player) return;
  st = player->setSourceItem(item);
  if (st.ok()) player->play();
}

void TextToSpeech::DeliverSpeechStream(const std::shared_ptr<platform::SynthesisStream>& stream) {
  sendState(1);
  // Set when the previous block has been handed over; shared with a read
  // completion that may come after the loop has ended.
  auto handed = std::shared_ptr<void>(CreateEventW(nullptr, FALSE, TRUE, nullptr), [](void* h) {
    if (h) CloseHandle(h);
  });
  HWND window = window_;
  // If the event could not be created, the loop is skipped and the window gets the states 1 and 0
  // without data.
  while (handed.get()) {
    // The event resets itself after each wait and starts out set, so the first round passes at
    // once. The completion sets it for the second wait, and the SetEvent at the end of the round
    // sets it for this one again; without that the next round would stop here forever.
    WaitForSingleObject(handed.get(), INFINITE);
    uint64_t position = 0, size = 0;
    Status st = stream->position(&position);
    if (st.ok()) st = stream->size(&size);
    if (!st.ok() || position >= size) break;
    // A read that fails or brings nothing ends the delivery: reading again
    // from the same place would never end.
    auto outcome = std::make_shared<bool>(false);
    // Captures the window and shared state but not this object, so a late completion has nothing
    // of it to touch.
    st = stream->readAsync(kBlockBytes, [window, handed, outcome](Status read,
                                                                   std::shared_ptr<platform::ReadBuffer> buffer) {
      uint32_t length = 0;
      if (read.ok() && buffer) read = buffer->length(&length);
      std::vector<uint8_t> bytes(length);
      if (read.ok() && length) read = buffer->readBytes(bytes.data(), length);
      if (read.ok() && length) {
        *outcome = true;
        // The bytes live in a local vector, so the block must be sent, not posted: SendMessageW
        // returns when the window is done with them.
        COPYDATASTRUCT block{1, length, bytes.data()};
        if (window) SendMessageW(window, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&block));
      }
      // Set on failure too, or the delivery would wait forever.
      SetEvent(handed.get());
    });
    if (!st.ok()) break;
    // The completion signals after the window has handled the block, so the window sets the pace.
    // This must not run on the window's own thread, which could not handle the block while it
    // waits here.
    WaitForSingleObject(handed.get(), INFINITE);
    if (!*outcome) break;
    SetEvent(handed.get());
  }
  sendState(0);
}

void TextToSpeech::RegisterMetadataTracks(const std::shared_ptr<platform::PlaybackItem>& item) {
  uint32_t count = 0;
  if (!item->trackCount(&count).ok()) return;
  // Tracks may be present already or appear later: the loop takes the first kind, the handler
  // below the second. After a reset the handler goes through the whole list again.
  for (uint32_t i = 0; i < count; ++i) RegisterMetadataTrack(item, i);
  std::weak_ptr<TextToSpeech> weak = weak_from_this();
  std::weak_ptr<platform::PlaybackItem> weakItem = item;
  platform::EventToken token = 0;
  item->addTracksChanged(
      [weak, weakItem](int change, uint32_t index) {
        auto self = weak.lock();
        auto item = weakItem.lock();
        if (!self || !item) return;
        if (change == platform::kTrackInserted) {
          self->RegisterMetadataTrack(item, index);
        } else if (change == platform::kTracksReset) {
          uint32_t count = 0;
          if (item->trackCount(&count).ok())
            for (uint32_t i = 0; i < count; ++i) self->RegisterMetadataTrack(item, i);
        }
      },
      &token);
}

void TextToSpeech::RegisterMetadataTrack(const std::shared_ptr<platform::PlaybackItem>& item, uint32_t index) {
  std::shared_ptr<platform::MetadataTrack> track;
  if (!item->trackAt(index, &track).ok() || !track) return;
  std::wstring id;
  if (!track->id(&id).ok() || id != kWordTrack) return;
  std::weak_ptr<TextToSpeech> weak = weak_from_this();
  std::weak_ptr<platform::MetadataTrack> weakTrack = track;
  platform::EventToken token = 0;
  // Builds one handler for each direction; the flag is the sole difference between a word's start
  // and its end.
  auto handler = [weak, weakTrack](bool exited) {
    return [weak, weakTrack, exited](std::shared_ptr<platform::SpeechCue> cue) {
      if (auto self = weak.lock()) self->CueChanged(weakTrack, cue, exited);
    };
  };
  if (!track->addCueEntered(handler(false), &token).ok()) return;
  if (!track->addCueExited(handler(true), &token).ok()) return;
  // Comes last, so the track is switched to the application's presentation after both handlers are
  // attached.
  item->setPresentationMode(index, platform::kApplicationPresented);
}

void TextToSpeech::CueChanged(const std::weak_ptr<platform::MetadataTrack>& weakTrack,
                              const std::shared_ptr<platform::SpeechCue>& cue, bool exited) {
  auto track = weakTrack.lock();
  int kind = 0;
  if (!track || !track->kind(&kind).ok() || kind != platform::kMetadataSpeech || !cue) return;
  int32_t start = 0, end = 0;
  std::wstring text;
  if (!cue->startPositionInInput(&start).ok() || !cue->endPositionInInput(&end).ok() || !cue->text(&text).ok())
    return;
  int value = 0;
  {
    std::lock_guard<std::mutex> hold(lock_);
    value = wordValue(wordMap_, static_cast<uint32_t>(start));
  }
  DebugPrint(exited ? L"END: Index: %d, Start: %d, End: %d, Word [%s]\n"
                    : L"START: Index: %d, Start: %d, End: %d, Word [%s]\n",
             value, start, end, text.c_str());
  // Posted, so playback does not wait for the host; both parameters are plain numbers, and lParam
  // is 1 for the end of a word. Sent messages overtake posted ones, so the state 0 may be handled
  // before the last word event.
  if (window_) PostMessageW(window_, tellwick_msg::TWE_WORD_BOUNDARY, static_cast<WPARAM>(value), exited ? 1 : 0);
}

void TextToSpeech::MediaEnded() {
  bool queued = false;
  {
    std::lock_guard<std::mutex> hold(lock_);
    queued = !queue_.empty();
    // Cleared when nothing is left to speak. The test and the clearing share one lock, so an
    // append cannot slip in between.
    if (!queued) wordMap_.clear();
  }
  if (queued)
    SpeakNextUtterance();
  else
    sendState(0);
}

void TextToSpeech::PlaybackStateChanged() {
  std::shared_ptr<platform::PlaybackSession> session = session_;
  int state = 0;
  // Playing counts as success for whoever waits on the event; other states leave it alone.
  if (session && session->playbackState(&state).ok() && state == platform::kPlaying) setWaitEvent(true);
}

// Acts just while something plays; otherwise the queue stays as it is. The queue is emptied after
// the pause has succeeded, and as a pause does not raise MediaEnded, the state 0 is sent from
// here.
void TextToSpeech::Mute() {
  Status st;
  if (!playing(&st)) {
    if (!st.ok()) fail(L"Mute", st, true);
    return;
  }
  st = player_->pause();
  if (!st.ok()) return fail(L"Mute", st, true);
  {
    std::lock_guard<std::mutex> hold(lock_);
    queue_.clear();
    wordMap_.clear();
  }
  sendState(0);
}

void TextToSpeech::CloseTextToSpeech() {
  Status st;
  if (player_) {
    st = player_->close();
    player_.reset();
  }
  // The synthesizer is closed if the player closed without error or was already gone. After a
  // failed player close, a second call finds player_ empty and goes on with the synthesizer.
  if (st.ok() && synthesizer_) {
    st = synthesizer_->close();
    synthesizer_.reset();
  }
  if (!st.ok()) fail(L"CloseTextToSpeech", st, true);
}

std::vector<platform::VoiceRef> TextToSpeech::VoiceList() {
  std::vector<platform::VoiceRef> voices;
  if (!platform_.allVoices(&voices).ok()) voices.clear();
  // A copy stays here and keeps the voices referenced; a failed query leaves both lists empty.
  voiceList_ = voices;
  return voices;
}

std::optional<std::wstring> TextToSpeech::DefaultVoiceId() {
  // Held for the life of the process once read.
  static std::mutex lock;
  static std::optional<std::wstring> held;
  static bool read = false;
  std::lock_guard<std::mutex> hold(lock);
  if (read) return held;
  platform::VoiceRef voice;
  Status st = platform_.defaultVoice(&voice);
  if (!st.ok()) return std::nullopt;  // not held: a later call asks again
  // Set before the id is read: a missing voice or an unreadable id is remembered as no id and not
  // asked for again.
  read = true;
  std::wstring id;
  if (voice && voice->id(&id).ok()) held = id;
  return held;
}

// Can be called repeatedly; the flag makes later calls return at once. The player is closed before
// its pointer is dropped, and with synthesizer_ empty OutputSpeech does nothing from then on.
void TextToSpeech::Dispose() {
  if (disposed_) return;
  disposed_ = true;
  if (player_) player_->close();
  selectedVoice_.reset();
  voiceList_.clear();
  session_.reset();
  player_.reset();
  synthesizer_.reset();
  std::lock_guard<std::mutex> hold(lock_);
  queue_.clear();
  wordMap_.clear();
}

}  // namespace tellwick
