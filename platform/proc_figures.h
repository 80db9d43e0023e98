// Figures of a Linux /proc tree read in one pass per file, for reports that
// read each file once per cycle: the aggregate CPU times with the number of
// logical CPUs (<proc_root>/stat), memory and swap (<proc_root>/meminfo) and
// the time since boot (<proc_root>/uptime). The rules are those of
// system_figures.h; a figure that cannot be read comes back empty, and
// nothing here throws for a missing or malformed file. On Windows there is
// no such tree and every figure is empty.
//
// Thread-safe: reads the file system only.
#pragma once

#include <optional>
#include <string>

#include "platform/system_figures.h"

namespace platform {

struct StatFigures {
  std::optional<CpuTimes> cpu;         // the aggregate "cpu" line
  std::optional<int> cpus;             // the number of "cpuN" lines
  std::optional<long long> boot_time;  // "btime", seconds since the epoch
};
StatFigures ReadStatFigures(const std::string& proc_root);

struct MemInfoFigures {
  std::optional<MemoryFigures> memory;
  std::optional<SwapFigures> swap;
};
MemInfoFigures ReadMemInfoFigures(const std::string& proc_root);

// Seconds since boot, the first number of <proc_root>/uptime.
std::optional<double> ReadUptimeSeconds(const std::string& proc_root);

}  // namespace platform
