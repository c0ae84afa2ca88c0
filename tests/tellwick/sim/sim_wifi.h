// The simulator's Wi-Fi adapters (wifi_scenario.h scripts them). Every
// asynchronous answer comes from a pool thread that serves it alone, as the
// runtime's thread pool does, so a completion never waits behind another one
// that is blocked sending to the worker window.
//
// With TELLWICK_SIM_STAMP_SCANS set, each completed scan publishes its
// completion time (performance-counter ticks) in the process's
// TELLWICK_SIM_SCAN_DONE.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/platform.h"
#include "wifi_scenario.h"

namespace tellwick::sim {

// A platform call through the simulator: traced, and failed when the script
// says so.
using SimCall =
    std::function<platform::Status(const std::string& op, const std::string& object, const std::string& args)>;

class SimWifi {
 public:
  virtual ~SimWifi() = default;
  virtual platform::Status findAllAdapters(std::function<void(platform::Status, platform::WifiAdapterList)> done) = 0;
};

std::unique_ptr<SimWifi> makeSimWifi(const WifiScenario& scenario, SimCall call);

// Marks the calling thread as one of the platform's own: its trace lines are
// events (defined with the trace).
void markPlatformThread();

}  // namespace tellwick::sim
