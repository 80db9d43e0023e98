// The local time as the programs print it in their logs and timed lines:
// "2026-12-15 21:30:01".
//
// Thread-safe.
#pragma once

#include <string>

namespace platform {

// Now, in this machine's time zone, to the second.
std::string LocalTimeText();

}  // namespace platform
