#include "agent/uptime_text.h"

#include <cstdio>

namespace agent {

std::string FormatUptime(long long seconds) {
  if (seconds < 0) seconds = 0;  // a boot time ahead of the clock
  long long days = seconds / 86400;
  long long rest = seconds % 86400;
  char clock[32];
  std::snprintf(clock, sizeof clock, "%lld:%02lld:%02lld", rest / 3600, rest / 60 % 60, rest % 60);
  if (days == 0) return clock;
  return std::to_string(days) + (days == 1 ? " day, " : " days, ") + clock;
}

}  // namespace agent
