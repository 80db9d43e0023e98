// File times: the modification time with sub-second resolution, and setting
// a file's times to now. Paths are UTF-8 on every system.
//
// Thread-safe.
#pragma once

#include <string>

namespace platform {

// Seconds since the epoch, with the fractional part; 0 when unreadable.
double ModificationTime(const std::string& path);

// Sets access and modification time to now; false on any failure.
bool TouchNow(const std::string& path);

}  // namespace platform
