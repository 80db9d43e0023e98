/*
 * Reads the machine's figures from the proc and sys trees, the disks and a marker file, and writes
 * them as one JSON object. PresentFigures narrows a wanted list to what the machine has,
 * FigureReader reads the values and FormatFigureReport joins them. A value travels as finished
 * JSON text, or as nothing when it could not be read, which becomes null in the report and a name
 * in MissingFigures. Processor usage and network rates compare two readings, so FigureReader keeps
 * the earlier ones, and the same reader has to serve successive reports.
 */
#include "agent/figure_report.h"

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>
#include <unistd.h>

#include "agent/report_figures.h"
#include "platform/hwmon_sensors.h"
#include "platform/number_text.h"
#include "platform/power_supply.h"
#include "platform/proc_figures.h"
#include "platform/thermal_zones.h"

namespace agent {

namespace {

using F = Figure;

// The processor's sensor on machines without a coretemp chip, in order of
// preference: AMD's, the usual ARM boards', Intel's package zone.
constexpr const char* kCpuFallbacks[] = {"k10temp", "cpu_thermal", "soc_thermal", "x86_pkg_temp"};

// The name a thermal zone's chip would have ("cpu-thermal" -> "cpu_thermal").
std::string ZoneChipName(std::string type) {
  std::replace(type.begin(), type.end(), '-', '_');
  return type;
}

// Tries the coretemp chip, then the fallback chips, and the thermal zones only when no hwmon chip
// matched.
std::optional<double> CpuTemperature(const platform::HwmonSensors& hw, const std::string& sys_root) {
  if (auto* s = platform::FirstSensor(hw.temperatures, "coretemp")) return s->current;
  for (const char* chip : kCpuFallbacks)
    if (auto* s = platform::FirstSensor(hw.temperatures, chip)) return s->current;
  const auto zones = platform::ReadThermalZones(sys_root);
  // The chips are the outer loop so that their preference decides, not the order of the zones:
  // with zones x86_pkg_temp and cpu-thermal, in that order, the result is cpu-thermal's.
  for (const char* chip : kCpuFallbacks)
    for (const auto& zone : zones)
      if (ZoneChipName(zone.type) == chip) return zone.celsius;
  return std::nullopt;
}

// Prefers the asus chip, else takes the first fan of the first chip that has one; the check for an
// empty list guards front(). A fan standing at 0 rpm still counts as a reading.
std::optional<long long> CpuFan(const platform::HwmonSensors& hw) {
  if (auto* s = platform::FirstSensor(hw.fans, "asus")) return s->rpm;
  for (const auto& [chip, sensors] : hw.fans)
    if (!sensors.empty()) return sensors.front().rpm;
  return std::nullopt;
}

// A figure that reads the hwmon sensors must be named here: PresentFigures and Read leave the
// sensors empty when none of these is wanted.
bool NeedsHwmon(F f) { return f == F::kCpuTemp || f == F::kMbTemp || f == F::kFanCpu; }

// The interface of the network rates: the one set, else the default route's.
std::optional<std::string> NetInterface(const FigureSources& src) {
  // The configured name is returned unchecked; when no such interface is listed, SampleNet finds
  // no counters and gives nothing.
  if (!src.net_interface.empty()) return src.net_interface;
  return platform::DefaultRouteInterface(src.proc_root);
}

std::string Num(const std::optional<double>& v) { return v ? platform::FormatNumber(*v) : ""; }
std::optional<std::string> NumOr(const std::optional<double>& v) {
  if (!v) return std::nullopt;
  return platform::FormatNumber(*v);
}
std::optional<std::string> WholeOr(const std::optional<long long>& v) {
  if (!v) return std::nullopt;
  return std::to_string(*v);
}
// The quotes belong to the text, since FormatFigureReport inserts it unchanged: the member's value
// is the JSON string "True" or "False", not a JSON boolean.
std::optional<std::string> Flag(const std::optional<bool>& v) {
  if (!v) return std::nullopt;
  return std::string(*v ? "\"True\"" : "\"False\"");
}

}  // namespace

FigureSources FigureSourcesOf(const Settings& s) {
  // The values are matched to FigureSources by position, so a change of order there must be
  // followed here.
  return {s.PROC_ROOT,        s.SYS_ROOT, s.RAID_PATH, s.REBOOT_REQUIRED_PATH, s.SYSTEMCTL, s.ROOT_DISK_PATH,
          ReadDiskPaths(s.DISK_PATHS).paths, s.NET_INTERFACE};
}

// Keeps the order of `wanted`. The sources are looked at once, at the time of the call, so
// hardware that appears later is not noticed, except for the network case below.
std::vector<Figure> PresentFigures(const FigureSources& src, const std::vector<Figure>& wanted) {
  const bool hwmon = std::any_of(wanted.begin(), wanted.end(), NeedsHwmon);
  const platform::HwmonSensors hw = hwmon ? platform::ReadHwmon(src.sys_root) : platform::HwmonSensors{};
  const bool battery = platform::FirstBattery(src.sys_root).has_value();
  const auto interfaces = platform::ReadInterfaceBytes(src.proc_root);
  auto listed = [&interfaces](const std::string& name) {
    return std::any_of(interfaces.begin(), interfaces.end(), [&name](const auto& i) { return i.first == name; });
  };
  // Without a setting, any interface beside the loopback may carry the
  // default route later (the network may come up after the agent).
  const bool network = src.net_interface.empty()
                           ? std::any_of(interfaces.begin(), interfaces.end(), [](const auto& i) { return i.first != "lo"; })
                           : listed(src.net_interface);
  std::vector<Figure> out;
  for (Figure f : wanted) {
    bool present = true;
    switch (f) {
      case F::kCpuTemp: present = CpuTemperature(hw, src.sys_root).has_value(); break;
      case F::kMbTemp: present = platform::FirstSensor(hw.temperatures, "acpitz") != nullptr; break;
      case F::kFanCpu: present = CpuFan(hw).has_value(); break;
      case F::kBattery:
      case F::kBatteryCharging: present = battery; break;
      case F::kNetRxRate:
      case F::kNetTxRate: present = network; break;
      // The remaining figures are kept without a look at their source; one that cannot be read
      // later shows as null.
      default: break;
    }
    if (present) out.push_back(f);
  }
  return out;
}

// Names and order must stay those that FigureReader::Read produces. With the further disks /a and
// /b, kDiskUtil gives three members: its key, the key followed by " /a", and the key followed by "
// /b".
std::vector<std::string> FigureMembers(const std::vector<Figure>& figures, const std::vector<std::string>& disk_paths) {
  std::vector<std::string> out;
  for (Figure f : figures) {
    out.emplace_back(FigureKey(f));
    if (f == F::kDiskUtil)
      for (const auto& path : disk_paths) out.push_back(std::string(FigureKey(f)) + " " + path);
  }
  return out;
}

std::vector<std::string> ReportMembers(const HealthReportChoice& choice, const std::vector<std::string>& disk_paths) {
  if (choice.report == HealthReport::kFigures) return FigureMembers(choice.figures, disk_paths);
  std::vector<std::string> out;
  if (choice.report == HealthReport::kNone) return out;
  // A designed report takes its members from the figure table, filtered by role; the disk paths
  // play no part in it.
  const Role role = DesignedReportRole(choice.report);
  for (const auto& figure : ReportFigures())
    if (ReportMeasures(role, figure.key)) out.emplace_back(figure.key);
  return out;
}

FigureReader::FigureReader(FigureSources src, std::vector<Figure> figures, double now)
    : src_(std::move(src)), figures_(std::move(figures)) {
  // These first readings give the first Read something to compare with, so its usage and rates
  // cover the time since construction. `now` must come from the same clock as the one passed to
  // Read.
  if (Has(F::kCpuUsage)) cpu_ = platform::ReadStatFigures(src_.proc_root).cpu;
  if (Has(F::kNetRxRate) || Has(F::kNetTxRate)) net_ = SampleNet(now);
}

bool FigureReader::Has(Figure f) const { return std::find(figures_.begin(), figures_.end(), f) != figures_.end(); }

std::optional<FigureReader::NetSample> FigureReader::SampleNet(double now) const {
  auto interface = NetInterface(src_);
  // The interface's name is kept with the counters, so that Read can tell when the default route
  // has moved to another one.
  if (!interface) return std::nullopt;
  for (const auto& [name, bytes] : platform::ReadInterfaceBytes(src_.proc_root))
    if (name == *interface) return NetSample{name, bytes, now};
  return std::nullopt;
}

std::vector<FigureValue> FigureReader::Read(double now) {
  // Each source once, and only those the figures need.
  const bool hwmon = std::any_of(figures_.begin(), figures_.end(), NeedsHwmon);
  const platform::HwmonSensors hw = hwmon ? platform::ReadHwmon(src_.sys_root) : platform::HwmonSensors{};
  platform::MemInfoFigures mem;
  if (Has(F::kMemUtil) || Has(F::kVmemUtil)) mem = platform::ReadMemInfoFigures(src_.proc_root);
  platform::StatFigures stat;
  if (Has(F::kCpuUtil) || Has(F::kCpuUsage)) stat = platform::ReadStatFigures(src_.proc_root);
  std::optional<platform::BatteryState> battery;
  if (Has(F::kBattery) || Has(F::kBatteryCharging))
    if (auto folder = platform::FirstBattery(src_.sys_root)) battery = platform::ReadBattery(*folder);
  std::optional<NetSample> net;
  if (Has(F::kNetRxRate) || Has(F::kNetTxRate)) net = SampleNet(now);
  // A rate needs two readings of the same interface.
  const bool rates = net && net_ && net->interface == net_->interface;
  // Gives nothing without an earlier sample of the same interface, as counters of two interfaces
  // cannot be subtracted. With rx at 1000 at time 100 and 6000 at time 110, BytesPerSecond
  // receives 1000, 6000 and 10.
  auto rate = [&](unsigned long long platform::InterfaceBytes::*counter) -> std::optional<std::string> {
    if (!rates) return std::nullopt;
    return WholeOr(platform::BytesPerSecond(net_->bytes.*counter, net->bytes.*counter, net->time - net_->time));
  };

  std::vector<FigureValue> out;
  for (Figure f : figures_) {
    std::optional<std::string> text;
    switch (f) {
      case F::kCpuTemp: text = NumOr(CpuTemperature(hw, src_.sys_root)); break;
      case F::kMbTemp: {
        if (auto* s = platform::FirstSensor(hw.temperatures, "acpitz")) text = platform::FormatNumber(s->current);
        break;
      }
      case F::kFanCpu: text = WholeOr(CpuFan(hw)); break;
      case F::kMemUtil: text = mem.memory ? NumOr(mem.memory->percent) : std::nullopt; break;
      case F::kVmemUtil: text = mem.swap ? NumOr(mem.swap->percent) : std::nullopt; break;
      case F::kCpuUtil: {
        if (stat.cpus) {
          if (auto load = platform::ReadLoadAverages(src_.proc_root)) text = Num(CpuFigure(load->one, *stat.cpus));
        }
        break;
      }
      case F::kCpuUsage: {
        // Compares the counters kept from the earlier reading with the current ones; without both,
        // the figure stays null.
        if (stat.cpu && cpu_) text = platform::FormatNumber(platform::CpuBusyPercent(*cpu_, *stat.cpu));
        break;
      }
      case F::kDiskUtil: break;  // below, with the further disks
      case F::kUptime: {
        // Rounded to the nearest second: 12345.67 becomes 12346.
        if (auto up = platform::ReadUptimeSeconds(src_.proc_root)) text = std::to_string(std::llround(*up));
        break;
      }
      case F::kBattery: text = battery ? WholeOr(battery->capacity) : std::nullopt; break;
      case F::kBatteryCharging: text = battery ? Flag(battery->charging) : std::nullopt; break;
      case F::kNetRxRate: text = rate(&platform::InterfaceBytes::rx); break;
      case F::kNetTxRate: text = rate(&platform::InterfaceBytes::tx); break;
      // Any failure of access() reads as "False", so this figure is never null.
      case F::kReboot: text = Flag(access(src_.reboot_required_path.c_str(), F_OK) == 0); break;
    }
    // kDiskUtil may stand for several values, so it skips the common push and adds its own: the
    // root disk first, then each further path.
    if (f != F::kDiskUtil) {
      out.push_back({FigureKey(f), text});
      continue;
    }
    out.push_back({FigureKey(f), NumOr(platform::DiskUsagePercent(src_.root_disk_path))});
    for (const auto& path : src_.disk_paths)
      out.push_back({std::string(FigureKey(f)) + " " + path, NumOr(platform::DiskUsagePercent(path))});
  }
  // The kept readings are replaced only after the loop, which still needs the old ones. When a
  // source could not be read, the old reading stays, and the next successful comparison spans the
  // longer time. After a change of interface the new sample is kept, so rates can resume at the
  // next Read.
  if (Has(F::kCpuUsage) && stat.cpu) cpu_ = stat.cpu;
  if (net) net_ = net;
  return out;
}

// The values go in unescaped, so each text must already be valid JSON. Values a = 1 and b =
// nothing give {"a":1, "b":null}, and an empty list gives {}.
std::string FormatFigureReport(const std::vector<FigureValue>& values) {
  std::string out = "{";
  for (const auto& v : values) {
    if (out.size() > 1) out += ", ";
    // A member may contain a disk path, whose bytes need not be UTF-8; the replace handler
    // substitutes invalid ones where the default would throw.
    out += nlohmann::json(v.member).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    out += ':';
    out += v.text.value_or("null");
  }
  out += '}';
  return out;
}

std::vector<std::string> MissingFigures(const std::vector<FigureValue>& values) {
  std::vector<std::string> out;
  for (const auto& v : values)
    if (!v.text) out.push_back(v.member);
  return out;
}

}  // namespace agent
