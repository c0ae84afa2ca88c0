/*
 * Turns the script's Wi-Fi statements into a WifiScenario and answers how long an operation takes.
 * The statement's first word picks a branch, which reads its fields from the rest of the line;
 * other words are handed back as kNotWifi, so the caller can try them elsewhere. Networks and
 * connections attach to an adapter by name, so the adapter's statement has to come first.
 */
#include "wifi_scenario.h"

#include "scenario.h"

namespace tellwick::sim {
namespace {

// Returns false, with the output untouched, when no text is left; an empty quoted text counts as
// present.
bool readText(std::istringstream& in, std::wstring* out) {
  in >> std::ws;
  std::string text;
  if (in.peek() == '"') {
    in.get();
    std::getline(in, text, '"');
    if (in.peek() == '*') {
      in.get();
      int times = 0;
      in >> times;
      std::string once = text;
      text.clear();
      for (int i = 0; i < times; ++i) text += once;
    }
  } else if (!(in >> text)) {
    // The last star counts and needs something after it: a*b*2 gives a*ba*b, while ab* is kept as
    // it stands.
    return false;
  } else if (size_t star = text.rfind('*'); star != std::string::npos && star + 1 < text.size()) {
    std::string once = text.substr(0, star);
    int times = std::stoi(text.substr(star + 1));
    text.clear();
    for (int i = 0; i < times; ++i) text += once;
  }
  *out = widen(text);
  return true;
}

// The pointer leads into the vector, so it is good only until another adapter is added. The first
// of two equal names wins.
ScriptedWifiAdapter* adapterNamed(WifiScenario* scenario, const std::string& name) {
  for (auto& adapter : scenario->adapters)
    if (adapter.name == name) return &adapter;
  return nullptr;
}

}  // namespace

int WifiScenario::delayMs(const std::string& operation, int nth) const {
  auto it = delays.find(operation);
  if (it == delays.end() || it->second.empty()) return 0;
  // Counts from 0: with delays 100 and 20, nth 0 gives 100, nth 1 gives 20 and nth 5 is held at
  // the last index, giving 20.
  return it->second[std::min<size_t>(nth, it->second.size() - 1)];
}

Parsed parseWifiStatement(const std::string& word, std::istringstream& in, WifiScenario* out, std::string* error) {
  auto bad = [&](const std::string& why) {
    if (error) *error = word + ": " + why;
    return Parsed::kBad;
  };
  if (word == "wifi-adapter") {
    ScriptedWifiAdapter adapter;
    if (!(in >> adapter.name)) return bad("no name");
    out->adapters.push_back(adapter);
  } else if (word == "wifi-network") {
    std::string name;
    in >> name;
    ScriptedWifiAdapter* adapter = adapterNamed(out, name);
    if (!adapter) return bad("no adapter " + name);
    ScriptedWifiNetwork network;
    if (!readText(in, &network.ssid) || !readText(in, &network.bssid)) return bad("no SSID or BSSID");
    if (!(in >> network.authentication >> network.encryption >> network.kind >> network.bars >> network.khz >>
          network.rssi))
      return bad("needs authentication, encryption, kind, bars, kHz and RSSI");
    // Having a password field at all makes the network secured, even if the field is "".
    network.secured = readText(in, &network.password);
    adapter->networks.push_back(network);
  } else if (word == "wifi-connected") {
    std::string name;
    in >> name;
    ScriptedWifiAdapter* adapter = adapterNamed(out, name);
    if (!adapter || !readText(in, &adapter->connectedBssid)) return bad("needs an adapter and a BSSID");
  } else if (word == "wifi-result") {
    std::wstring bssid;
    int status = 0;
    if (!readText(in, &bssid) || !(in >> status)) return bad("needs a BSSID and a status");
    out->results[bssid] = status;
  } else if (word == "wifi-delay") {
    std::string operation;
    in >> operation;
    if (operation != "find" && operation != "scan" && operation != "connect" && operation != "profile")
      return bad("unknown operation " + operation);
    std::vector<int> values;
    // Reading stops at the first word that is not a number. An empty list is stored too, and
    // delayMs answers 0 for it.
    for (int ms; in >> ms;) values.push_back(ms);
    out->delays[operation] = values;
  } else {
    return Parsed::kNotWifi;
  }
  return Parsed::kDone;
}

}  // namespace tellwick::sim
