/*
 * Matches setting text against one ordered table of figures and then settles the result against
 * the machine's role. Input that cannot be used comes back as a problem text with no choice or
 * paths, not as an exception. ChooseHealthReport looks only at the choice, so a setting with a
 * problem ends at the role's designed report just as an unset one does.
 */
#include "agent/figure_selection.h"

#include <algorithm>
#include <array>

#include "platform/text.h"

namespace agent {

namespace {

using F = Figure;

// A row's position is its index into the flags of ReadFigureSetting, and the row order becomes the
// order of the figures in a report. The size must match the rows: one row too many does not
// compile, and a size too large leaves rows with a null key, which the key comparisons cannot
// take.
constexpr std::array<FigureRow, 14> kFigures{{
    {F::kCpuTemp, "CPU_TEMP"},
    {F::kMbTemp, "MB_TEMP"},
    {F::kFanCpu, "FAN_CPU"},
    {F::kMemUtil, "MEM_UTIL"},
    {F::kVmemUtil, "VMEM_UTIL"},
    {F::kCpuUtil, "CPU_UTIL"},
    {F::kCpuUsage, "CPU_USAGE"},
    {F::kDiskUtil, "DISK_UTIL"},
    {F::kUptime, "UPTIME"},
    {F::kBattery, "BATTERY"},
    {F::kBatteryCharging, "BATTERY_CHARGING"},
    {F::kNetRxRate, "NET_RX_RATE"},
    {F::kNetTxRate, "NET_TX_RATE"},
    {F::kReboot, "REBOOT"},
}};

// Gives one piece more than there are commas: "a,,b" gives "a", "" and "b", and an empty value
// gives one empty piece. The callers decide what an empty piece means. The pieces are views, so
// the text behind `value` must outlive them.
std::vector<std::string_view> CommaSeparated(std::string_view value) {
  std::vector<std::string_view> out;
  for (size_t start = 0;;) {
    const size_t comma = value.find(',', start);
    out.push_back(platform::TrimView(value.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start)));
    if (comma == std::string_view::npos) return out;
    // After a trailing comma this equals the size, which substr still accepts, so the last piece
    // is empty and not lost.
    start = comma + 1;
  }
}

std::string KeyList() {
  std::string out;
  for (const auto& row : kFigures) out += std::string(out.empty() ? "" : ", ") + row.key;
  return out;
}

}  // namespace

std::span<const FigureRow> FigureTable() { return kFigures; }

const char* FigureKey(Figure figure) {
  for (const auto& row : kFigures)
    if (row.figure == figure) return row.key;
  // Reached only for a value without a row; callers never get a null pointer.
  return "";
}

FigureSetting ReadFigureSetting(std::string_view value) {
  FigureSetting out;
  const std::string_view text = platform::TrimView(value);
  // Neither a choice nor a problem: this is how an unset value differs from "none", which is a
  // choice.
  if (text.empty()) return out;
  if (text == "asus") out.choice = HealthReportChoice{HealthReport::kAsus, {}};
  else if (text == "omv") out.choice = HealthReportChoice{HealthReport::kOmv, {}};
  else if (text == "none") out.choice = HealthReportChoice{HealthReport::kNone, {}};
  if (out.choice) return out;
  HealthReportChoice list{HealthReport::kFigures, {}};
  if (text == "linux") {
    for (const auto& row : kFigures) list.figures.push_back(row.figure);
    out.choice = list;
    return out;
  }
  // Flags rather than direct appending give table order and drop duplicates: "UPTIME,
  // CPU_TEMP,UPTIME" sets flags 8, 0 and 8 again, and the result is CPU_TEMP, UPTIME.
  std::vector<bool> named(kFigures.size(), false);
  for (std::string_view key : CommaSeparated(text)) {
    // The match is exact and case-sensitive, and presets count only as the whole value:
    // "asus,UPTIME" is refused at "asus".
    auto row = std::find_if(kFigures.begin(), kFigures.end(), [key](const FigureRow& r) { return key == r.key; });
    if (row == kFigures.end()) {
      out.problem = (key.empty() ? std::string("an empty entry") : platform::Quoted(key)) +
                    " is not a figure: asus, omv, linux, none, or a comma list of " + KeyList();
      return out;
    }
    named[static_cast<size_t>(row - kFigures.begin())] = true;
  }
  for (size_t i = 0; i < kFigures.size(); ++i)
    if (named[i]) list.figures.push_back(kFigures[i].figure);
  out.choice = list;
  return out;
}

HealthReportChoice DesignedHealthReport(const HostRole& role) {
  if (role.windows) return {HealthReport::kWindows, {}};
  switch (role.periodic_report) {
    case RoleReport::kAsusFigures: return {HealthReport::kAsus, {}};
    case RoleReport::kOmvFigures: return {HealthReport::kOmv, {}};
    case RoleReport::kWindows: return {HealthReport::kWindows, {}};
    default: return {HealthReport::kNone, {}};
  }
}

HealthReportChoice ChooseHealthReport(const HostRole& role, const FigureSetting& setting, std::string& ignored) {
  // Cleared first, so a string the caller uses again does not keep an earlier reason.
  ignored.clear();
  if (!setting.choice) return DesignedHealthReport(role);
  if (role.windows) {
    ignored = "RELAYMON_FIGURES is not used on Windows: the Windows report is sent";
    return DesignedHealthReport(role);
  }
  if (role.periodic_report == RoleReport::kRouterProbe) {
    ignored = "RELAYMON_FIGURES is not used on the router: its status record is sent on its report topic";
    return DesignedHealthReport(role);
  }
  return *setting.choice;
}

Role DesignedReportRole(HealthReport report) {
  switch (report) {
    case HealthReport::kAsus: return Role::kAsus;
    case HealthReport::kOmv: return Role::kOmv;
    case HealthReport::kWindows: return Role::kWindows;
    default: return Role::kOther;
  }
}

PathList ReadDiskPaths(std::string_view value) {
  PathList out;
  if (platform::TrimView(value).empty()) return out;
  for (std::string_view path : CommaSeparated(value)) {
    if (path.empty()) {
      out.problem = "an empty entry in " + platform::Quoted(value);
      // Drops the paths read before the empty entry, so a caller never gets half a list.
      out.paths.clear();
      return out;
    }
    out.paths.emplace_back(path);
  }
  return out;
}

std::string NetInterfaceProblem(std::string_view value) {
  if (value.empty()) return "";
  // The kernel's names: at most 15 bytes, no "/", no blank, no ":".
  if (value.size() > 15) return platform::Quoted(value) + " is longer than an interface name (15 bytes)";
  if (value == "." || value == ".." || value.find_first_of("/: \t\n") != std::string_view::npos)
    return platform::Quoted(value) + " is not an interface name";
  return "";
}

}  // namespace agent
