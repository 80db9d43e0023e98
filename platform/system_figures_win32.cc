#include "platform/system_figures.h"

#include <algorithm>
#include <ctime>

#include <windows.h>

#include "platform/wide_text.h"

// On Windows the figures come from the system's own calls; the /proc root
// arguments are not used there.
namespace platform {

namespace {

unsigned long long Ticks(const FILETIME& t) {
  return (static_cast<unsigned long long>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
}

double Percent(double part, double whole) {
  return whole > 0 ? RoundToOneDecimal(part / whole * 100.0) : 0.0;
}

std::optional<MEMORYSTATUSEX> MemoryStatus() {
  MEMORYSTATUSEX status;
  status.dwLength = sizeof status;
  if (!GlobalMemoryStatusEx(&status) || status.ullTotalPhys == 0) return std::nullopt;
  return status;
}

}  // namespace

std::optional<int> LogicalCpuCount(const std::string&) {
  DWORD n = GetActiveProcessorCount(ALL_PROCESSOR_GROUPS);
  if (n == 0) return std::nullopt;
  return static_cast<int>(n);
}

std::optional<CpuTimes> ReadCpuTimes(const std::string&) {
  FILETIME idle, kernel, user;
  if (!GetSystemTimes(&idle, &kernel, &user)) return std::nullopt;
  // Kernel time includes the idle time.
  CpuTimes t;
  t.total = Ticks(kernel) + Ticks(user);
  t.busy = t.total - std::min(Ticks(idle), t.total);
  return t;
}

std::optional<MemoryFigures> ReadMemory(const std::string&) {
  auto status = MemoryStatus();
  if (!status) return std::nullopt;
  MemoryFigures m;
  m.total = status->ullTotalPhys;
  m.available = std::min(status->ullAvailPhys, m.total);
  m.percent = Percent(static_cast<double>(m.total - m.available), static_cast<double>(m.total));
  return m;
}

// The page files: the commit limit beyond physical memory, and what of it
// is not committed.
std::optional<SwapFigures> ReadSwap(const std::string&) {
  auto status = MemoryStatus();
  if (!status) return std::nullopt;
  SwapFigures s;
  s.total = status->ullTotalPageFile > status->ullTotalPhys ? status->ullTotalPageFile - status->ullTotalPhys : 0;
  unsigned long long free =
      status->ullAvailPageFile > status->ullAvailPhys ? status->ullAvailPageFile - status->ullAvailPhys : 0;
  s.free = std::min(free, s.total);
  s.percent = Percent(static_cast<double>(s.total - s.free), static_cast<double>(s.total));
  return s;
}

// Windows keeps no load averages.
std::optional<LoadAverages> ReadLoadAverages(const std::string&) { return std::nullopt; }

std::optional<long long> ReadBootTime(const std::string&) {
  return static_cast<long long>(std::time(nullptr)) - static_cast<long long>(GetTickCount64() / 1000);
}

// A drive's root or a folder where a volume is mounted: the volume path
// the system gives for it is the path itself.
bool IsMountPoint(const std::string& path) {
  if (path.empty()) return false;
  std::wstring wide = Widen(path);
  wchar_t full[MAX_PATH], volume[MAX_PATH];
  DWORD n = GetFullPathNameW(wide.c_str(), MAX_PATH, full, nullptr);
  if (n == 0 || n >= MAX_PATH || GetFileAttributesW(full) == INVALID_FILE_ATTRIBUTES ||
      !GetVolumePathNameW(full, volume, MAX_PATH))
    return false;
  std::wstring a = full, b = volume;
  for (auto* s : {&a, &b})
    while (!s->empty() && (s->back() == L'\\' || s->back() == L'/')) s->pop_back();
  return CompareStringOrdinal(a.c_str(), -1, b.c_str(), -1, TRUE) == CSTR_EQUAL;
}

std::optional<double> DiskUsagePercent(const std::string& path) {
  ULARGE_INTEGER available, total, total_free;
  if (path.empty() || !GetDiskFreeSpaceExW(Widen(path).c_str(), &available, &total, &total_free))
    return std::nullopt;
  double used = static_cast<double>(total.QuadPart - total_free.QuadPart);
  return Percent(used, used + static_cast<double>(available.QuadPart));
}

}  // namespace platform
