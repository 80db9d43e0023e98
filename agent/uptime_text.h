// The uptime text of the "omv" report: hours:minutes:seconds with the hours
// unpadded and minutes and seconds two digits each, preceded from one day on
// by "1 day, " or "<n> days, " (0:05:09; 1 day, 0:00:01; 12 days, 23:59:59).
//
// Thread-safe: pure function.
#pragma once

#include <string>

namespace agent {

// REQUIRES: seconds >= 0 (a negative span is written as 0:00:00).
std::string FormatUptime(long long seconds);

}  // namespace agent
