// The Windows health report: the sensor values that AIDA64 keeps in the
// current user's registry when it runs, otherwise a fallback from the
// system figures with "NA" for what cannot be known.
//
// Thread-safety: FormatReport and the table are pure; the Build functions
// print on the given console, read the registry through the given facilities and read figures,
// and may run on any one thread.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "agent/console.h"
#include "agent/ordered_json.h"
#include "platform/system_figures.h"
#include "platform/windows_facilities.h"

namespace agent {

// AIDA64 sensor identifier to report key, in reading order. Two identifiers
// feed "MB_TEMP"; "TMOBO", read last, wins when both exist.
struct AidaRef {
  const char* sensor;
  const char* key;
};
inline constexpr AidaRef aide_refs[] = {
    {"TPCHDIO", "MB_TEMP"},  {"TCPU", "CPU_TEMP"},      {"SMEMUTI", "MEM_UTIL"},
    {"SVIRTMEMUTI", "VMEM_UTIL"}, {"SCPUUTI", "CPU_UTIL"}, {"FCPU", "FAN_CPU"},
    {"TGPU1DIO", "GPU_TEMP"}, {"SGPU1BIUTI", "GPU_UTIL"}, {"TMOBO", "MB_TEMP"},
};

// The registry key of AIDA64's sensor values under the current user's hive,
// exactly as the agent has always opened it: each pair of names is separated
// by two backslash characters (41 characters in all).
inline constexpr const char* AIDA_SENSOR_KEY = "SOFTWARE\\\\FinalWire\\\\AIDA64\\\\SensorValues";

// An insertion-ordered report; an empty value is a figure that could not be
// read this cycle, written as null.
using WindowsReport = std::vector<std::pair<std::string, std::optional<JsonScalar>>>;

// The JSON text of the report, with the rules of the router status record.
std::string FormatReport(const WindowsReport& report);

// AIDA64 running: one row per value found, printed as "<id> : <data>". The
// key missing prints "aida initializing..." and gives the empty report.
WindowsReport BuildAidaReport(platform::WindowsFacilities& windows, Console& console);

// AIDA64 not running: the eight keys with "NA" for what is not measured.
struct FallbackFigures {
  std::optional<double> mem;   // memory usage, percent
  std::optional<double> swap;  // swap usage, percent
  std::optional<double> cpu;   // CPU utilisation since the previous reading, percent
};
WindowsReport BuildFallbackReport(const FallbackFigures& f);

// Reads the figures for the fallback and prints its diagnostics.
FallbackFigures ReadFallbackFigures(const std::string& proc_root, const std::string& sys_root,
                                    platform::CpuUsageMeter& cpu, Console& console);

// The report names whose values are missing.
std::vector<std::string> MissingFigures(const WindowsReport& report);

}  // namespace agent
