/*
 * Turns the text of stat, meminfo and uptime into figures. Each reader loads a file with Lines,
 * cuts its lines into fields at blanks and sets a figure only when the numbers it needs parse.
 * Stat is handled line by line as it comes, while meminfo is first gathered into a map, because
 * its figures combine several lines.
 */
#include "platform/proc_figures.h"

#include <charconv>
#include <fstream>
#include <map>
#include <vector>

#include "platform/number_text.h"
#include "platform/text.h"

namespace platform {

namespace {

// A file that cannot be opened gives no lines, just like an empty one, so callers need no separate
// error path.
std::vector<std::string> Lines(const std::string& path) {
  std::vector<std::string> lines;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The whole text must be digits that fit: "12kB" stops at the k and is refused, as are an empty
// field, a sign and an overflow.
std::optional<unsigned long long> Whole(std::string_view text) {
  unsigned long long v = 0;
  auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (text.empty() || ec != std::errc() || ptr != text.data() + text.size()) return std::nullopt;
  return v;
}

bool IsCpuN(std::string_view name) {
  if (name.size() <= 3 || name.substr(0, 3) != "cpu") return false;
  for (char c : name.substr(3))
    if (c < '0' || c > '9') return false;
  return true;
}

// user nice system idle iowait irq softirq steal [guest guest_nice]
std::optional<CpuTimes> CpuLine(const std::vector<std::string_view>& f) {
  std::vector<unsigned long long> v;
  for (size_t i = 1; i < f.size(); ++i) {
    auto n = Whole(f[i]);
    if (!n) return std::nullopt;
    v.push_back(*n);
  }
  // Idle is the fourth number, so a shorter line cannot be split into busy and idle.
  if (v.size() < 4) return std::nullopt;
  CpuTimes t;
  // Stops after steal: the kernel already counts guest time in user and nice, and adding it would
  // count it twice.
  for (size_t i = 0; i < v.size() && i < 8; ++i) t.total += v[i];
  // For "cpu 10 0 5 80 5" the total is 100 and busy is 100 - (80 + 5) = 15; a line without iowait
  // counts it as 0.
  t.busy = t.total - (v[3] + (v.size() > 4 ? v[4] : 0));
  return t;
}

double Percent(double part, double whole) { return whole > 0 ? RoundToOneDecimal(part / whole * 100.0) : 0.0; }

}  // namespace

StatFigures ReadStatFigures(const std::string& proc_root) {
  StatFigures out;
  int cpus = 0;
  for (const auto& line : Lines(proc_root + "/stat")) {
    auto f = BlankSeparatedFields(line);
    if (f.empty()) continue;
    if (f[0] == "cpu" && !out.cpu) {
      out.cpu = CpuLine(f);
    } else if (IsCpuN(f[0])) {
      ++cpus;
    } else if (f[0] == "btime" && f.size() >= 2 && !out.boot_time) {
      long long v = 0;
      auto [ptr, ec] = std::from_chars(f[1].data(), f[1].data() + f[1].size(), v);
      if (ec == std::errc() && ptr == f[1].data() + f[1].size()) out.boot_time = v;
    }
  }
  // Without a cpuN line the count stays empty rather than 0.
  if (cpus > 0) out.cpus = cpus;
  return out;
}

MemInfoFigures ReadMemInfoFigures(const std::string& proc_root) {
  std::map<std::string, unsigned long long, std::less<>> info;
  for (const auto& line : Lines(proc_root + "/meminfo")) {
    auto f = BlankSeparatedFields(line);
    if (f.size() < 2 || f[0].empty() || f[0].back() != ':') continue;
    auto v = Whole(f[1]);
    if (!v) continue;
    // "MemTotal: 2048 kB" is stored as 2097152 under "MemTotal"; a repeated key keeps its last
    // value.
    info[std::string(f[0].substr(0, f[0].size() - 1))] = *v * (f.size() >= 3 && f[2] == "kB" ? 1024 : 1);
  }
  auto get = [&info](std::string_view key) -> std::optional<unsigned long long> {
    auto it = info.find(key);
    if (it == info.end()) return std::nullopt;
    return it->second;
  };
  MemInfoFigures out;
  if (auto total = get("MemTotal"); total && *total > 0) {
    auto available = get("MemAvailable");
    // Kernels before 3.14 have no estimate of their own.
    if (!available && get("MemFree"))
      available = *get("MemFree") + get("Buffers").value_or(0) + get("Cached").value_or(0);
    if (available) {
      MemoryFigures m;
      m.total = *total;
      // The cap keeps the unsigned subtraction below from wrapping.
      m.available = std::min(*available, m.total);
      m.percent = Percent(static_cast<double>(m.total - m.available), static_cast<double>(m.total));
      out.memory = m;
    }
  }
  // Both lines are needed, but a SwapTotal of 0 still gives a figure, with 0 percent.
  if (auto total = get("SwapTotal"), free = get("SwapFree"); total && free) {
    SwapFigures s;
    s.total = *total;
    s.free = std::min(*free, s.total);
    s.percent = Percent(static_cast<double>(s.total - s.free), static_cast<double>(s.total));
    out.swap = s;
  }
  return out;
}

std::optional<double> ReadUptimeSeconds(const std::string& proc_root) {
  auto lines = Lines(proc_root + "/uptime");
  if (lines.empty()) return std::nullopt;
  auto f = BlankSeparatedFields(lines[0]);
  if (f.empty()) return std::nullopt;
  auto v = ParseDecimal(f[0]);
  if (!v || *v < 0) return std::nullopt;
  return v;
}

}  // namespace platform
