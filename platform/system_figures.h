// System figures read from a /proc tree and the file system: logical CPU
// count, CPU utilisation since the previous reading, memory and swap usage,
// load averages, boot time, and the disk usage of a path.
//
// The /proc root is replaceable so tests can feed a recorded tree. On
// Windows the figures come from the system (GetSystemTimes,
// GlobalMemoryStatusEx with the page files as swap, GetDiskFreeSpaceExW), the
// root is not used, and there are no load averages. Every figure that cannot
// be read comes back empty (std::nullopt); nothing here throws for a missing
// or malformed file.
//
// Thread-safety: the free functions are thread-safe (they only read files).
// CpuUsageMeter keeps the previous reading and is not: one thread owns it.
#pragma once

#include <optional>
#include <string>

namespace platform {

// Rounds to one decimal place the way a correctly rounded decimal text does:
// the exact binary value decides, and an exact half goes to the even digit.
double RoundToOneDecimal(double value);

// The number of "cpuN" lines in <proc_root>/stat.
std::optional<int> LogicalCpuCount(const std::string& proc_root = "/proc");

// The aggregate "cpu" line of <proc_root>/stat, in clock ticks.
struct CpuTimes {
  unsigned long long busy = 0;   // everything but idle and iowait
  unsigned long long total = 0;  // every field except the guest ones (already in user/nice)
};
std::optional<CpuTimes> ReadCpuTimes(const std::string& proc_root = "/proc");

// Percent busy from `before` to `now`, one decimal; 0.0 when no tick has
// passed or a counter went back (a replaced tree, a wrapped counter), which
// gives no meaningful interval.
double CpuBusyPercent(const CpuTimes& before, const CpuTimes& now);

// System-wide CPU utilisation in percent between two readings, one decimal.
class CpuUsageMeter {
 public:
  // Takes the first reading now, so the first Percent() covers the time
  // since construction (start-up).
  explicit CpuUsageMeter(std::string proc_root = "/proc");

  // Percent busy since the previous call (or construction); 0.0 when no
  // tick has passed; empty when /proc/stat cannot be read.
  std::optional<double> Percent();

 private:
  std::string proc_root_;
  std::optional<CpuTimes> previous_;
};

// Memory figures from <proc_root>/meminfo, in bytes.
struct MemoryFigures {
  unsigned long long total = 0;
  unsigned long long available = 0;
  double percent = 0;  // (total - available) / total * 100, one decimal
};
std::optional<MemoryFigures> ReadMemory(const std::string& proc_root = "/proc");

// Swap figures from <proc_root>/meminfo, in bytes; 0 % when there is no swap.
struct SwapFigures {
  unsigned long long total = 0;
  unsigned long long free = 0;
  double percent = 0;  // (total - free) / total * 100, one decimal
};
std::optional<SwapFigures> ReadSwap(const std::string& proc_root = "/proc");

// The 1-, 5- and 15-minute load averages of <proc_root>/loadavg.
struct LoadAverages {
  double one = 0, five = 0, fifteen = 0;
};
std::optional<LoadAverages> ReadLoadAverages(const std::string& proc_root = "/proc");

// The boot time ("btime" of <proc_root>/stat), seconds since the epoch.
std::optional<long long> ReadBootTime(const std::string& proc_root = "/proc");

// Usage of the file system holding `path` (statvfs), used / (used + available)
// * 100 with one decimal; empty when the path cannot be examined.
std::optional<double> DiskUsagePercent(const std::string& path);

// True when a file system is mounted at `path` itself (not merely somewhere
// above it): its device differs from its parent folder's, it is the root, or
// the system's mount table (/proc/self/mountinfo) lists it (a bind mount).
// False when the path cannot be examined.
bool IsMountPoint(const std::string& path);

}  // namespace platform
