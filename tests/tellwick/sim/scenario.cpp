/*
 * Converts between UTF-8 and UTF-16 and reads scenario text into a Scenario, one statement a line.
 * The first word picks the branch; a word not handled here is offered to the wifi parser and then
 * to the recogniser's. The first error stops the parse with its line number in the message, and
 * what earlier lines set stays in the output.
 */
#include "scenario.h"

#include <sstream>

namespace tellwick::sim {

std::wstring widen(const std::string& utf8) {
  std::wstring out;
  for (size_t i = 0; i < utf8.size();) {
    unsigned char c = utf8[i];
    uint32_t cp = c;
    // The lead byte tells how many bytes follow: 0xE2 is at least 0xE0 but below 0xF0, so two do.
    int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
    // Drops the length bits of the lead byte; the mask is 0x1F, 0x0F or 0x07 for one, two or three
    // following bytes. E2 82 AC starts as 2, becomes 0x82 and ends as 0x20AC.
    if (extra) cp = c & (0x3F >> extra);
    ++i;
    // Text cut off inside a character ends the loop at the last byte instead of reading past it.
    for (int k = 0; k < extra && i < utf8.size(); ++k, ++i) cp = (cp << 6) | (utf8[i] & 0x3F);
    if (cp >= 0x10000) {
      // Beyond 16 bits a character needs a surrogate pair: 0x1F600 leaves 0xF600, whose upper bits
      // give 0xD83D and whose lower ten give 0xDE00.
      cp -= 0x10000;
      out.push_back(static_cast<wchar_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<wchar_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<wchar_t>(cp));
    }
  }
  return out;
}

std::string narrow(const std::wstring& wide) {
  std::string out;
  for (size_t i = 0; i < wide.size(); ++i) {
    uint32_t cp = static_cast<uint16_t>(wide[i]);
    if (cp >= 0xD800 && cp < 0xDC00 && i + 1 < wide.size()) {
      // Joins the pair and steps over its second half: 0xD83D and 0xDE00 give 0x1F600 again. A
      // high half at the very end has no partner and is encoded alone in three bytes.
      cp = 0x10000 + ((cp - 0xD800) << 10) + (static_cast<uint16_t>(wide[++i]) - 0xDC00);
    }
    if (cp < 0x80) {
      out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
  }
  return out;
}

namespace {

// Takes what the stream has not yet read, without leading blanks; trailing blanks stay.
std::string rest(std::istringstream& in) {
  std::string text;
  std::getline(in, text);
  size_t start = text.find_first_not_of(" \t");
  return start == std::string::npos ? std::string() : text.substr(start);
}

}  // namespace

bool parseScenario(const std::string& text, Scenario* out, std::string* error) {
  std::istringstream lines(text);
  std::string line;
  int number = 0;
  while (std::getline(lines, line)) {
    // Counted before blank lines and comments are skipped, so the number in a message matches the
    // file.
    ++number;
    // The text may come from a file read in binary mode, where Windows line ends leave a carriage
    // return.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::istringstream in(line);
    std::string word;
    if (!(in >> word) || word[0] == '#') continue;
    if (word == "elevated") {
      int on = 0;
      in >> on;
      out->elevated = on != 0;
    } else if (word == "language" || word == "system-language") {
      std::string tag;
      in >> tag;
      std::optional<ScriptedLanguage> language;
      // The tag "null" leaves the optional empty. In the language list that still takes up a
      // place, as a null element.
      if (tag != "null") language = ScriptedLanguage{widen(tag), widen(rest(in))};
      if (word == "language")
        out->languages.push_back(language);
      else
        out->systemLanguage = language;
    } else if (word == "media") {
      std::string uri;
      int ms = 0;
      in >> uri >> ms;
      out->mediaMs[widen(uri)] = ms;
    } else if (word == "microphone") {
      std::string outcome;
      in >> outcome;
      if (outcome == "granted") out->microphone = 0;
      else if (outcome == "denied") out->microphone = static_cast<int32_t>(0x80070005);
      else if (outcome == "no-device") out->microphone = static_cast<int32_t>(0xC00DABE0);
      else if (outcome == "never") out->microphone.reset();
      else if (outcome == "failed") {
        std::string hr;
        in >> hr;
        out->microphone = static_cast<int32_t>(std::stoul(hr, nullptr, 16));
      } else {
        if (error) *error = "line " + std::to_string(number) + ": unknown microphone outcome " + outcome;
        return false;
      }
    } else if (word == "never") {
      std::string op;
      in >> op;
      out->never[op] = true;
    } else if (word == "status") {
      std::string op;
      int status = 0;
      in >> op >> status;
      out->statuses[op] = status;
    } else if (word == "voice") {
      std::string id, language;
      in >> id >> language;
      out->voices.push_back(ScriptedVoice{widen(id), widen(language), widen(rest(in))});
    } else if (word == "default-voice") {
      std::string id;
      in >> id;
      if (id == "none") out->defaultVoice.reset(); else out->defaultVoice = widen(id);
    } else if (word == "speech-bytes") {
      in >> out->speechBytes;
    } else if (word == "speech-word-ms") {
      in >> out->speechWordMs;
    } else if (word == "speech-tracks") {
      // The statement replaces the default track, so one without entries leaves no tracks at all.
      out->speechTracks.clear();
      std::string entry;
      while (in >> entry) {
        ScriptedTrack track;
        // The suffix has to come off before the colon is looked for: "Words:3+late" becomes late,
        // then kind 3, then id "Words". The length test keeps a bare "+late" as an id.
        if (entry.size() > 5 && entry.compare(entry.size() - 5, 5, "+late") == 0) {
          track.late = true;
          entry.resize(entry.size() - 5);
        }
        size_t colon = entry.find(':');
        if (colon != std::string::npos) {
          track.kind = std::stoi(entry.substr(colon + 1));
          entry.resize(colon);
        }
        track.id = widen(entry);
        out->speechTracks.push_back(track);
      }
    } else if (word == "quantum-ms") {
      in >> out->quantumMs;
    } else if (word == "quanta") {
      in >> out->quanta;
    } else if (word == "frame") {
      std::vector<float> samples;
      float sample = 0;
      while (in >> sample) samples.push_back(sample);
      out->frames.push_back(samples);
    } else if (word == "file") {
      std::string path;
      int bytes = 0;
      in >> path >> bytes;
      out->files[path] = bytes;
    } else if (word == "event-delay") {
      in >> out->eventDelayMs;
    } else if (word == "fail" || word == "fail-after") {
      Failure failure;
      if (word == "fail-after") in >> failure.after;
      std::string op, hr;
      in >> op >> hr;
      failure.hr = static_cast<int32_t>(std::stoul(hr, nullptr, 16));
      std::string message = rest(in);
      // Only the whole word counts: "com gone" sets the flag and leaves "gone", while "common
      // fault" stays a message.
      if (message.rfind("com", 0) == 0 && (message.size() == 3 || message[3] == ' ')) {
        failure.com = true;
        message = message.size() > 4 ? message.substr(4) : std::string();
      }
      failure.message = widen(message);
      // Keyed by operation, so a later failure for the same one replaces the earlier.
      out->failures[op] = failure;
    } else if (Parsed wifi = parseWifiStatement(word, in, &out->wifi, error); wifi != Parsed::kNotWifi) {
      if (wifi == Parsed::kBad) {
        // The line number is put in front of the message already in error.
        if (error) *error = "line " + std::to_string(number) + ": " + *error;
        return false;
      }
    } else if (std::string problem; parseRecognitionStatement(word, rest(in), &out->recognition, &problem)) {
      // The recogniser's parser has accepted the word, yet its statement may still be at fault;
      // only the problem text tells.
      if (!problem.empty()) {
        if (error) *error = "line " + std::to_string(number) + ": " + problem;
        return false;
      }
    } else {
      if (error) *error = "line " + std::to_string(number) + ": unknown statement " + word;
      return false;
    }
  }
  return true;
}

}  // namespace tellwick::sim
