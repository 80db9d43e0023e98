#include "platform/system_figures.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace platform {

double RoundToOneDecimal(double value) {
  // printf rounds the exact binary value correctly, ties to even.
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.1f", value);
  return std::strtod(buf, nullptr);
}

CpuUsageMeter::CpuUsageMeter(std::string proc_root)
    : proc_root_(std::move(proc_root)), previous_(ReadCpuTimes(proc_root_)) {}

std::optional<double> CpuUsageMeter::Percent() {
  auto now = ReadCpuTimes(proc_root_);
  if (!now) return std::nullopt;
  auto before = previous_.value_or(CpuTimes{});
  previous_ = now;
  return CpuBusyPercent(before, *now);
}

double CpuBusyPercent(const CpuTimes& before, const CpuTimes& now) {
  // Counters that went backwards give no meaningful interval: report idle
  // rather than nonsense.
  if (now.total <= before.total || now.busy < before.busy) return 0.0;
  double busy = static_cast<double>(now.busy - before.busy);
  double total = static_cast<double>(now.total - before.total);
  return RoundToOneDecimal(std::min(100.0, busy / total * 100.0));
}

}  // namespace platform
