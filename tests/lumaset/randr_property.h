// Changes an output property of a real X server through RandR, as a driver
// does when a monitor's EDID appears or changes: each change reaches every
// client that selected output property events. The dummy video driver has
// no hot plug; setting or changing an output's EDID is how tests give the
// connected set a new monitor.
//
// Not thread-safe: each call opens and closes its own connection.
#pragma once

#include <string>

namespace lumaset_test {

// Sets property `property` of output `output` on `display` to `bytes` (8-bit
// integers), `times` times in a row, the last byte counting up on each
// change (so every change is one); returns once the server has handled them
// all. Throws std::runtime_error when the display or output is missing.
void SetOutputProperty(const std::string& display, const std::string& output, const std::string& property,
                       std::string bytes, int times = 1);

// Sets property `property` of output `output` on `display` to the atom
// named `value` (32-bit, type ATOM), as drivers give their choice
// properties ("Broadcast RGB": "Full").
void SetOutputAtomProperty(const std::string& display, const std::string& output, const std::string& property,
                           const std::string& value);

// A 128-byte EDID block for monitor number `monitor` (its serial number).
std::string TestEdid(int monitor);

}  // namespace lumaset_test
