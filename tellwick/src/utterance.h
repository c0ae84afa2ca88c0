// Joining queued speech entries into one utterance, and the word map from
// offsets in the utterance to the host's values. Platform-free: the voice
// is any type compared by identity (==).
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <string>

namespace tellwick {

// Offset in UTF-16 units of the utterance -> the value of the entry whose
// text begins there.
using WordMap = std::map<uint32_t, int>;

template <typename Voice>
struct SpeechEntry {
  int value = 0;
  std::wstring text;
  double rate = 1.0, volume = 1.0, pitch = 1.0;
  Voice voice{};
};

// An utterance's text and the settings of its first entry.
template <typename Voice>
struct Utterance {
  std::wstring text;
  SpeechEntry<Voice> settings;
};

// Takes entries from the front of the queue until one ends the utterance:
// its text holds a full stop or a line feed anywhere, or its settings differ
// from the first entry's (it still belongs to this utterance). The map is
// emptied first; an offset already mapped keeps its earlier value.
template <typename Voice>
Utterance<Voice> takeUtterance(std::deque<SpeechEntry<Voice>>* queue, WordMap* map) {
  Utterance<Voice> utterance;
  map->clear();
  bool first = true;
  while (!queue->empty()) {
    SpeechEntry<Voice> entry = std::move(queue->front());
    queue->pop_front();
    map->emplace(static_cast<uint32_t>(utterance.text.size()), entry.value);
    utterance.text += entry.text;
    if (first) {
      utterance.settings = entry;
      utterance.settings.text.clear();
      first = false;
    }
    const SpeechEntry<Voice>& s = utterance.settings;
    bool ends = entry.text.find_first_of(L".\n") != std::wstring::npos || entry.rate != s.rate ||
                entry.volume != s.volume || entry.pitch != s.pitch || !(entry.voice == s.voice);
    if (ends) break;
  }
  return utterance;
}

// The value of a word beginning at `start`: the entry's whose text begins
// exactly there, else 0.
inline int wordValue(const WordMap& map, uint32_t start) {
  auto it = map.find(start);
  return it == map.end() ? 0 : it->second;
}

}  // namespace tellwick
