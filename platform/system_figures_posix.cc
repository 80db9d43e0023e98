/*
 * Works out the figures from text files under a /proc root, and from stat and statvfs for paths.
 * The readers split lines into blank-separated fields and return nothing when a figure cannot be
 * worked out from them. Memory and swap share the table built by MemInfo, and their percentages,
 * like the disk's, go through Percent. Nothing is kept between calls: each one reads its files
 * again.
 */
#include "platform/system_figures.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <fstream>
#include <map>
#include <type_traits>
#include <vector>

#include <sys/stat.h>
#include <sys/statvfs.h>

#include "platform/number_text.h"
#include "platform/text.h"

namespace platform {

namespace {

// The whole field must be a number that fits T: for integers, "12x" and an overflowing value both
// give nothing.
template <typename T>
std::optional<T> ParseNumber(std::string_view text) {
  if constexpr (std::is_floating_point_v<T>) {
    return ParseDecimal(text);
  } else {
    T value{};
    auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || ptr != text.data() + text.size()) return std::nullopt;
    return value;
  }
}

// A mount point of /proc/self/mountinfo with its octal escapes ("\040" for
// a blank) decoded.
std::string DecodeMountPath(std::string_view field) {
  auto octal = [](char c, char high) { return c >= '0' && c <= high; };
  std::string out;
  for (size_t i = 0; i < field.size(); ++i) {
    // Three octal digits must follow the backslash, otherwise it is kept as it stands. "\040"
    // gives 0*64 + 4*8 + 0 = 32, a blank; the first digit stops at 3 so that the largest value,
    // "\377", is 255 and fits a byte.
    if (field[i] == '\\' && i + 3 < field.size() && octal(field[i + 1], '3') && octal(field[i + 2], '7') &&
        octal(field[i + 3], '7')) {
      out += static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0'));
      i += 3;
      continue;
    }
    out += field[i];
  }
  return out;
}

// A file that cannot be opened gives no lines, so callers treat it like one that lacks their
// entry.
std::vector<std::string> Lines(const std::string& path) {
  std::vector<std::string> lines;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

// Accepts "cpu0" and "cpu12" but not the aggregate "cpu", which would add one processor too many
// to the count.
bool IsCpuN(std::string_view name) {
  if (name.size() <= 3 || name.substr(0, 3) != "cpu") return false;
  for (char c : name.substr(3))
    if (c < '0' || c > '9') return false;
  return true;
}

// meminfo entries in bytes, keyed by name without the colon.
std::map<std::string, unsigned long long> MemInfo(const std::string& proc_root) {
  std::map<std::string, unsigned long long> out;
  for (const auto& line : Lines(proc_root + "/meminfo")) {
    auto f = BlankSeparatedFields(line);
    if (f.size() < 2 || f[0].empty() || f[0].back() != ':') continue;
    auto v = ParseNumber<unsigned long long>(f[1]);
    if (!v) continue;
    // "MemTotal: 2048 kB" is stored as 2097152; a line without the unit keeps its number.
    unsigned long long factor = f.size() >= 3 && f[2] == "kB" ? 1024 : 1;
    out[std::string(f[0].substr(0, f[0].size() - 1))] = *v * factor;
  }
  return out;
}

// A whole of zero gives 0.0 instead of a division by zero.
double Percent(double part, double whole) {
  return whole > 0 ? RoundToOneDecimal(part / whole * 100.0) : 0.0;
}

}  // namespace

std::optional<int> LogicalCpuCount(const std::string& proc_root) {
  int count = 0;
  for (const auto& line : Lines(proc_root + "/stat")) {
    auto f = BlankSeparatedFields(line);
    if (!f.empty() && IsCpuN(f[0])) ++count;
  }
  if (count == 0) return std::nullopt;
  return count;
}

std::optional<CpuTimes> ReadCpuTimes(const std::string& proc_root) {
  for (const auto& line : Lines(proc_root + "/stat")) {
    auto f = BlankSeparatedFields(line);
    if (f.empty() || f[0] != "cpu") continue;
    // user nice system idle iowait irq softirq steal guest guest_nice
    std::vector<unsigned long long> v;
    for (size_t i = 1; i < f.size(); ++i) {
      auto n = ParseNumber<unsigned long long>(f[i]);
      if (!n) return std::nullopt;
      v.push_back(*n);
    }
    // Idle is the fourth value, so fewer than four cannot be split into busy and idle. A missing
    // iowait counts as zero.
    if (v.size() < 4) return std::nullopt;
    CpuTimes t;
    // Stops before the guest fields, which would be counted twice. For example, 100 0 50 800 50
    // gives a total of 1000, an idle time of 850 and so 150 busy.
    for (size_t i = 0; i < v.size() && i < 8; ++i) t.total += v[i];
    unsigned long long idle = v[3] + (v.size() > 4 ? v[4] : 0);
    t.busy = t.total - idle;
    return t;
  }
  return std::nullopt;
}

std::optional<MemoryFigures> ReadMemory(const std::string& proc_root) {
  auto info = MemInfo(proc_root);
  auto total = info.find("MemTotal");
  if (total == info.end() || total->second == 0) return std::nullopt;
  MemoryFigures m;
  m.total = total->second;
  if (auto avail = info.find("MemAvailable"); avail != info.end()) {
    m.available = avail->second;
  } else {
    // Kernels before 3.14 have no estimate of their own.
    if (!info.count("MemFree")) return std::nullopt;
    // operator[] supplies 0 for a missing Buffers or Cached, so MemFree alone is enough here.
    m.available = info["MemFree"] + info["Buffers"] + info["Cached"];
  }
  // Without this limit the unsigned subtraction below would wrap round to a huge amount in use.
  if (m.available > m.total) m.available = m.total;
  m.percent = Percent(static_cast<double>(m.total - m.available), static_cast<double>(m.total));
  return m;
}

std::optional<SwapFigures> ReadSwap(const std::string& proc_root) {
  auto info = MemInfo(proc_root);
  auto total = info.find("SwapTotal");
  auto free = info.find("SwapFree");
  if (total == info.end() || free == info.end()) return std::nullopt;
  SwapFigures s;
  s.total = total->second;
  // Limited to the total for the same reason: total - free must not wrap.
  s.free = std::min(free->second, s.total);
  s.percent = Percent(static_cast<double>(s.total - s.free), static_cast<double>(s.total));
  return s;
}

std::optional<LoadAverages> ReadLoadAverages(const std::string& proc_root) {
  auto lines = Lines(proc_root + "/loadavg");
  if (lines.empty()) return std::nullopt;
  auto f = BlankSeparatedFields(lines[0]);
  if (f.size() < 3) return std::nullopt;
  auto a = ParseNumber<double>(f[0]), b = ParseNumber<double>(f[1]), c = ParseNumber<double>(f[2]);
  if (!a || !b || !c) return std::nullopt;
  return LoadAverages{*a, *b, *c};
}

std::optional<long long> ReadBootTime(const std::string& proc_root) {
  for (const auto& line : Lines(proc_root + "/stat")) {
    auto f = BlankSeparatedFields(line);
    if (f.size() >= 2 && f[0] == "btime") return ParseNumber<long long>(f[1]);
  }
  return std::nullopt;
}

bool IsMountPoint(const std::string& path) {
  struct stat self {}, parent {};
  if (path.empty() || stat(path.c_str(), &self) != 0 || stat((path + "/..").c_str(), &parent) != 0) return false;
  if (self.st_dev != parent.st_dev) return true;
  if (self.st_ino == parent.st_ino) return true;  // the root: its own parent
  // The mount table lists absolute paths, so links, relative parts and trailing slashes are
  // resolved before the comparison. realpath allocates the result, which is freed once copied.
  char* real = realpath(path.c_str(), nullptr);
  if (real == nullptr) return false;
  std::string resolved = real;
  std::free(real);
  // A bind mount of a folder of the same file system shows only in the table.
  for (const auto& line : Lines("/proc/self/mountinfo")) {
    auto f = BlankSeparatedFields(line);
    // The fifth field is the mount point, still with its escapes.
    if (f.size() > 4 && DecodeMountPath(f[4]) == resolved) return true;
  }
  return false;
}

std::optional<double> DiskUsagePercent(const std::string& path) {
  struct statvfs st;
  if (statvfs(path.c_str(), &st) != 0) return std::nullopt;
  double unit = static_cast<double>(st.f_frsize);
  // Blocks reserved for the superuser are free but not available, so they count neither as used
  // nor as available. With 100 blocks, 30 free and 25 available, the result is 70 / (70 + 25), or
  // 73.7 %.
  double used = static_cast<double>(st.f_blocks - st.f_bfree) * unit;
  double avail = static_cast<double>(st.f_bavail) * unit;
  return Percent(used, used + avail);
}

}  // namespace platform
