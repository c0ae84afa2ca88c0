// The HID backend of a driver's test build: HID displays of the display
// simulator, reached over a loopback socket (its port in the environment
// variable ZEL_SIM_HID). It shares nothing with the simulator but this
// framing: one frame is a type byte, a 16-bit little-endian length and the
// payload.
//   listing session:  'L'             -> 'l' one line per device: path, vid,
//                                        pid, version, input, output and
//                                        feature report lengths (hex), product,
//                                        manufacturer
//   control session:  'O' path        -> 'o' status; then 'W' report -> 'w'
//                     status, 'S' report -> 's', 'F' report -> 'f',
//                     'G' id len -> 'g' status report
//   input session:    'R' path        -> 'r' status; then 'I' report, pushed
#pragma once
#include "zel/driver/transport.h"

namespace zel::sim {

class SimHidBackend final : public driver::HidBackend {
public:
    std::vector<driver::HidDeviceEntry> list() override;
    std::shared_ptr<driver::HidTransport> create() override;
};

} // namespace zel::sim
