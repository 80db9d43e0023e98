/*
 * Builds a report as an ordered list of named values from one of two sources and turns it into
 * JSON. BuildAidaReport leaves out what it cannot read, so only the fallback path yields empty
 * values: ReadFallbackFigures gathers the figures and BuildFallbackReport gives each key a row. An
 * empty value stays in the list until FormatReport writes it as null or MissingFigures names it.
 */
#include "agent/windows_report.h"

#include "platform/hwmon_sensors.h"
#include "platform/number_text.h"

namespace agent {

namespace {

// Overwrites a key already present in its old position, so keys stay unique and keep their
// first-seen order. With 40 from TPCHDIO and then 35 from TMOBO, MB_TEMP stays in the first row
// and ends as 35.
void Set(WindowsReport& report, const std::string& key, std::optional<JsonScalar> value) {
  for (auto& entry : report) {
    if (entry.first == key) {
      entry.second = std::move(value);
      return;
    }
  }
  report.emplace_back(key, std::move(value));
}

// A registry value as a report value: texts stay texts, numbers numbers;
// binary and multi-string data have no report form.
std::optional<JsonScalar> ReportValue(const platform::RegistryValue& value) {
  if (auto* s = std::get_if<std::string>(&value)) return JsonScalar(*s);
  if (auto* n = std::get_if<std::int64_t>(&value)) return JsonScalar(static_cast<long long>(*n));
  return std::nullopt;
}

// Bare text without JSON quotes or escapes, for the console. FormatReport handles strings itself
// and sends only numbers here.
std::string Printed(const JsonScalar& value) {
  if (auto* s = std::get_if<std::string>(&value)) return *s;
  if (auto* n = std::get_if<long long>(&value)) return std::to_string(*n);
  return platform::FormatNumber(std::get<double>(value));
}

std::string Num(const std::optional<double>& v) { return v ? platform::FormatNumber(*v) : "unavailable"; }

}  // namespace

std::string FormatReport(const WindowsReport& report) {
  std::string out = "{";
  for (size_t i = 0; i < report.size(); ++i) {
    if (i > 0) out += ", ";
    out += JsonString(report[i].first) + ": ";
    const auto& value = report[i].second;
    if (!value) out += "null";
    else if (auto* s = std::get_if<std::string>(&*value)) out += JsonString(*s);
    else out += Printed(*value);
  }
  return out + "}";
}

WindowsReport BuildAidaReport(platform::WindowsFacilities& windows, Console& console) {
  WindowsReport report;
  if (!windows.OpenUserKey(AIDA_SENSOR_KEY, false)) {
    console.print("aida initializing...");
    return report;
  }
  for (const auto& ref : aide_refs) {
    auto data = windows.ReadUserValue(AIDA_SENSOR_KEY, std::string("Value.") + ref.sensor);
    // A sensor without a value gets no row rather than a null one, so an earlier row for the same
    // key survives.
    if (!data) continue;
    auto value = ReportValue(*data);
    if (!value) continue;
    console.print(std::string(ref.sensor) + " : " + Printed(*value));
    Set(report, ref.key, std::move(value));
  }
  return report;
}

// Memory goes out as text, swap and CPU as numbers: 34.5 would be a quoted string under MEM_UTIL
// but a bare number under the other two.
WindowsReport BuildFallbackReport(const FallbackFigures& f) {
  auto text = [](const std::optional<double>& v) -> std::optional<JsonScalar> {
    if (!v) return std::nullopt;
    return JsonScalar(platform::FormatNumber(*v));
  };
  auto number = [](const std::optional<double>& v) -> std::optional<JsonScalar> {
    if (!v) return std::nullopt;
    return JsonScalar(*v);
  };
  return {
      {"MB_TEMP", JsonScalar(std::string("NA"))}, {"MEM_UTIL", text(f.mem)},
      {"CPU_TEMP", JsonScalar(std::string("NA"))}, {"FAN_CPU", JsonScalar(std::string("NA"))},
      {"VMEM_UTIL", number(f.swap)},               {"CPU_UTIL", number(f.cpu)},
      {"GPU_TEMP", JsonScalar(std::string("NA"))}, {"GPU_UTIL", JsonScalar(std::string("NA"))},
  };
}

FallbackFigures ReadFallbackFigures(const std::string& proc_root, const std::string& sys_root,
                                    platform::CpuUsageMeter& cpu, Console& console) {
  FallbackFigures f;
  auto mem = platform::ReadMemory(proc_root);
  auto swap = platform::ReadSwap(proc_root);
  if (mem) f.mem = mem->percent;
  if (swap) f.swap = swap->percent;
  // The percentage covers the time since the meter's previous reading, so it is taken once and
  // f.cpu is reused for the print below; a second call would measure a new, very short span.
  f.cpu = cpu.Percent();

  auto count = platform::LogicalCpuCount(proc_root);
  console.print("CPU Cnt : " + (count ? std::to_string(*count) : std::string("unavailable")));
  console.print("Memory : " + (mem ? "total " + std::to_string(mem->total) + ", available " + std::to_string(mem->available)
                           : std::string("unavailable")));
  console.print("CPU : " + Num(f.cpu));
  console.print("Swap : " + (swap ? "total " + std::to_string(swap->total) + ", free " + std::to_string(swap->free)
                          : std::string("unavailable")));
  console.print("MEM : " + Num(f.mem));
  if (auto load = platform::ReadLoadAverages(proc_root))
    console.print("Load : " + platform::FormatNumber(load->one) + " " + platform::FormatNumber(load->five) + " " +
          platform::FormatNumber(load->fifteen));
  // The sensor prints are diagnostics only: nothing they meet may stop the report.
  try {
    // Collected into one line and printed last: when a reader throws halfway, no partial line
    // appears, and f, already filled, is still returned.
    std::string line = "Sensors :";
    for (const auto& [chip, sensors] : platform::ReadTemperatures(sys_root))
      for (const auto& s : sensors) line += " " + chip + "=" + platform::FormatNumber(s.current);
    for (const auto& [chip, sensors] : platform::ReadFans(sys_root))
      for (const auto& s : sensors) line += " " + chip + "=" + std::to_string(s.rpm) + "rpm";
    console.print(line);
  } catch (const std::exception&) {
  }
  return f;
}

// Only empty values count; the text "NA" is a value, so figures the fallback does not measure are
// not listed.
std::vector<std::string> MissingFigures(const WindowsReport& report) {
  std::vector<std::string> out;
  for (const auto& [key, value] : report)
    if (!value) out.push_back(key);
  return out;
}

}  // namespace agent
