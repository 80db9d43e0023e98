/*
 * Reads the figures of the two designed reports into optionals, prints them as diagnostics and
 * formats them as JSON text. Data flows one way: a Read function fills a figures struct, and the
 * matching Format and MissingFigures functions work from that struct alone, so the payload and the
 * list of missing names describe the same reading. An empty optional is the only sign of a failed
 * figure, and one failure does not stop the others from being read.
 */
#include "agent/host_reports.h"

#include <unistd.h>

#include "agent/report_figures.h"
#include "agent/uptime_text.h"
#include "platform/hwmon_sensors.h"
#include "platform/number_text.h"
#include "platform/proc_figures.h"
#include "platform/rounding.h"
#include "platform/system_figures.h"

namespace agent {

namespace {

// The bare word null, without quotes, keeps the payload valid JSON when there is no value.
std::string Num(const std::optional<double>& v) { return v ? platform::FormatNumber(*v) : "null"; }
std::string Whole(const std::optional<long long>& v) { return v ? std::to_string(*v) : "null"; }

// The files both roles read, each once per report.
struct CommonFiles {
  platform::MemInfoFigures mem;
  platform::StatFigures stat;
  std::optional<platform::LoadAverages> load;
};

// Memory and swap come from one reading, as do the CPU count and the boot time, so figures derived
// from the same struct belong to the same moment.
CommonFiles ReadCommonFiles(const FigureSources& src) {
  return {platform::ReadMemInfoFigures(src.proc_root), platform::ReadStatFigures(src.proc_root),
          platform::ReadLoadAverages(src.proc_root)};
}

// The figures both roles report: the two temperatures, memory, swap and the
// CPU figure.
HostFigures ReadCommon(const CommonFiles& files, const platform::SensorsByChip<platform::TemperatureSensor>& temps) {
  HostFigures f;
  // The lookup gives a null pointer when there is no such sensor, and the figure then stays empty.
  if (auto* s = platform::FirstSensor(temps, "acpitz")) f.mb_temp = s->current;
  if (auto* s = platform::FirstSensor(temps, "coretemp")) f.cpu_temp = s->current;
  if (files.mem.memory) f.mem = files.mem.memory->percent;
  if (files.mem.swap) f.swap = files.mem.swap->percent;
  // Needs both values: without the CPU count the load average cannot be turned into a percentage,
  // so the figure stays empty even though the load was read.
  if (files.load && files.stat.cpus) f.load = CpuFigure(files.load->one, *files.stat.cpus);
  return f;
}

void PrintTemperatures(const platform::SensorsByChip<platform::TemperatureSensor>& temps, Console& console) {
  std::string line = "Temperatures :";
  for (const auto& [chip, sensors] : temps)
    for (const auto& s : sensors)
      line += " " + chip + (s.label.empty() ? "" : "/" + s.label) + "=" + platform::FormatNumber(s.current);
  console.print(line);
}

void PrintFans(const platform::SensorsByChip<platform::FanSensor>& fans, Console& console) {
  std::string line = "Fans :";
  for (const auto& [chip, sensors] : fans)
    for (const auto& s : sensors)
      line += " " + chip + (s.label.empty() ? "" : "/" + s.label) + "=" + std::to_string(s.rpm);
  console.print(line);
}

void PrintMemory(const CommonFiles& files, const HostFigures& f, Console& console) {
  const auto& m = files.mem.memory;
  const auto& s = files.mem.swap;
  console.print("Memory : " + (m ? "total " + std::to_string(m->total) + ", available " + std::to_string(m->available)
                         : std::string("unavailable")) +
        "; Swap : " + (s ? "total " + std::to_string(s->total) + ", free " + std::to_string(s->free)
                         : std::string("unavailable")));
  // Prints the very value the report will carry, next to the byte counts above.
  console.print("Memory percent : " + Num(f.mem));
}

}  // namespace

// This is load, not time spent busy, so it can pass 100: a load of 6 on 4 CPUs gives 6 / 4 * 100 =
// 150.
double CpuFigure(double load1, int cpus) {
  return platform::RoundToOneDecimal(load1 / cpus * 100);
}

// The figures both reports send, from MB_TEMP to CPU_UTIL, each as the
// role's report writes it (report_figures.h): a figure the role does not
// measure keeps its fixed 0.
std::string HostPart(Role role, const HostFigures& f) {
  auto value = [role](const char* key, const std::string& measured) { return ReportValue(role, key, measured); };
  // The result has no braces, because the omv report puts its own members in front of it. Nothing
  // here reads a GPU, so ReportValue is handed "null" as the measured text for both GPU members.
  return "\"MB_TEMP\":" + value("MB_TEMP", Num(f.mb_temp)) + ", \"MEM_UTIL\":" + value("MEM_UTIL", Num(f.mem)) +
         ", \"CPU_TEMP\":" + value("CPU_TEMP", Num(f.cpu_temp)) + ", \"GPU_TEMP\":" + value("GPU_TEMP", "null") +
         ", \"GPU_UTIL\":" + value("GPU_UTIL", "null") + ", \"FAN_CPU\":" + value("FAN_CPU", Whole(f.fan)) +
         ", \"VMEM_UTIL\":" + value("VMEM_UTIL", Num(f.swap)) + ", \"CPU_UTIL\":" + value("CPU_UTIL", Num(f.load));
}

std::string FormatAsusReport(const HostFigures& f) {
  std::string report = "{";
  report += HostPart(Role::kAsus, f);
  report += '}';
  return report;
}

std::string FormatOmvReport(const OmvFigures& f) {
  std::string uptime = f.uptime ? "\"" + *f.uptime + "\"" : "null";
  // Reboot and rsync are sent as quoted words, not as JSON booleans, and the spacing after colons
  // and commas is uneven. Both are part of the fixed payload, so tidying them changes the bytes
  // sent.
  return std::string("{\"reboot\":\"") + (f.reboot ? "True" : "False") + "\", \"uptime\":" + uptime +
         ", \"raid_usage\": " + Num(f.raid) + ",\"rsync\":\"" + (f.rsync ? "on" : "off") + "\", " +
         HostPart(Role::kOmv, f.host) + "}";
}

std::vector<std::string> MissingFigures(const HostFigures& f, Role role) {
  std::vector<std::string> out;
  if (!f.mb_temp) out.push_back("MB_TEMP");
  if (!f.mem) out.push_back("MEM_UTIL");
  if (!f.cpu_temp) out.push_back("CPU_TEMP");
  // The fan is the one shared figure that only ReadAsusFigures fills. Without the role check, a
  // role that does not measure it would have it listed as missing after every reading.
  if (ReportMeasures(role, "FAN_CPU") && !f.fan) out.push_back("FAN_CPU");
  if (!f.swap) out.push_back("VMEM_UTIL");
  if (!f.load) out.push_back("CPU_UTIL");
  return out;
}

std::vector<std::string> MissingFigures(const OmvFigures& f) {
  std::vector<std::string> out;
  if (!f.uptime) out.push_back("uptime");
  if (!f.raid) out.push_back("raid_usage");
  // The loop keeps the returned temporary list alive until it ends, so its names can be moved out
  // instead of copied.
  for (auto& name : MissingFigures(f.host, Role::kOmv)) out.push_back(std::move(name));
  return out;
}

HostFigures ReadAsusFigures(const FigureSources& src, Console& console) {
  // One pass over the sensors serves both the temperatures and the fans.
  const platform::HwmonSensors hw = platform::ReadHwmon(src.sys_root);
  const CommonFiles files = ReadCommonFiles(src);
  HostFigures f = ReadCommon(files, hw.temperatures);
  // Set here and not in ReadCommon, since the omv reading collects no fans.
  if (auto* s = platform::FirstSensor(hw.fans, "asus")) f.fan = s->rpm;
  PrintTemperatures(hw.temperatures, console);
  PrintFans(hw.fans, console);
  PrintMemory(files, f, console);
  // A diagnostic only: the disk usage is not stored in the figures and does not reach the payload.
  console.print("Disk " + src.root_disk_path + " : " + Num(platform::DiskUsagePercent(src.root_disk_path)));
  return f;
}

OmvFigures ReadOmvFigures(const FigureSources& src, platform::CommandRunner& runner, double now, Console& console) {
  auto temps = platform::ReadTemperatures(src.sys_root);
  const CommonFiles files = ReadCommonFiles(src);
  OmvFigures f;
  f.host = ReadCommon(files, temps);
  if (const auto& load = files.load)
    console.print("Load : " + platform::FormatNumber(load->one) + " " + platform::FormatNumber(load->five) + " " +
          platform::FormatNumber(load->fifteen));
  else
    console.print("Load : unavailable");
  console.print("CPU Util : " + Num(f.host.load));
  PrintMemory(files, f.host, console);

  // Without its own file system mounted there, the path's usage would be
  // that of the disk above it (the system disk).
  if (platform::IsMountPoint(src.raid_path)) f.raid = platform::DiskUsagePercent(src.raid_path);
  console.print("RAID usage : " + Num(f.raid));

  try {
    // Only exit code 0 counts as on; any other code leaves rsync off without raising an error.
    f.rsync = runner.RunAndWait({src.systemctl, "is-active", "--quiet", "rsync"}) == 0;
  } catch (const platform::ProcessError&) {
    f.rsync = false;  // no systemctl: rsync counts as off
  }

  // Rounds the difference to whole seconds before formatting: a `now` of 1000100.6 and a boot time
  // of 1000000 give 101 seconds. Without a boot time the uptime stays empty.
  if (const auto& boot = files.stat.boot_time)
    f.uptime = FormatUptime(static_cast<long long>(platform::RoundHalfToEven(now - static_cast<double>(*boot))));

  // Tests existence only, not content or read permission. Any failure of the call, such as a
  // folder that cannot be searched, counts as no reboot needed.
  f.reboot = access(src.reboot_required_path.c_str(), F_OK) == 0;
  return f;
}

}  // namespace agent
