// What the periodic health report on home-assistant/<host>/hwstats carries:
// the table of the figures a machine can report (in report order), the
// reading of RELAYMON_FIGURES (a preset or a comma list of the table's
// keys) and the choice it makes together with the machine's role. Unset,
// the role's designed report stays: the "asus" and "omv" reports, the
// Windows report, nothing for the other roles. The router's report topic
// carries its status record and Windows always sends its own report: a
// setting given there changes nothing, which start-up logs.
//
// The settings that go with the figures are read here too: the extra disks
// of DISK_UTIL (RELAYMON_DISK_PATHS) and the interface of the network rates
// (RELAYMON_NET_INTERFACE).
//
// Thread-safe: constant data and pure functions.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "agent/roles.h"

namespace agent {

// The figures of the figure report, in report order.
enum class Figure {
  kCpuTemp,
  kMbTemp,
  kFanCpu,
  kMemUtil,
  kVmemUtil,
  kCpuUtil,
  kCpuUsage,
  kDiskUtil,
  kUptime,
  kBattery,
  kBatteryCharging,
  kNetRxRate,
  kNetTxRate,
  kReboot,
};

struct FigureRow {
  Figure figure;
  const char* key;  // the key of RELAYMON_FIGURES and the report's JSON member
};

// Every figure, in report order.
std::span<const FigureRow> FigureTable();
const char* FigureKey(Figure figure);

// The health report a machine publishes.
enum class HealthReport {
  kNone,
  kAsus,     // the designed "asus" payload (host_reports.h)
  kOmv,      // the designed "omv" payload (host_reports.h)
  kWindows,  // the Windows report (windows_report.h)
  kFigures,  // the figure report (figure_report.h)
};

struct HealthReportChoice {
  HealthReport report = HealthReport::kNone;
  std::vector<Figure> figures;  // kFigures only: in report order, each once
};

// RELAYMON_FIGURES read: nothing when it is empty (the role's designed
// report), else the choice it names, or `problem` for a value that names
// neither a preset ("asus", "omv", "linux", "none") nor a list of the
// table's keys (blanks around the commas allowed, each key at most once
// in the result).
struct FigureSetting {
  std::optional<HealthReportChoice> choice;
  std::string problem;  // empty when the value can be used
};
FigureSetting ReadFigureSetting(std::string_view value);

// The role's designed report.
HealthReportChoice DesignedHealthReport(const HostRole& role);

// The report of a machine of `role` with RELAYMON_FIGURES read as
// `setting`; `ignored` says why a setting that was given changes nothing
// (empty otherwise).
HealthReportChoice ChooseHealthReport(const HostRole& role, const FigureSetting& setting, std::string& ignored);

// The role whose designed report `report` is (kOther for the figure report
// and none), for the table of what each designed report measures.
Role DesignedReportRole(HealthReport report);

// RELAYMON_DISK_PATHS: paths separated by commas, blanks around them
// dropped; empty for an empty value. `problem` names an empty entry.
struct PathList {
  std::vector<std::string> paths;
  std::string problem;
};
PathList ReadDiskPaths(std::string_view value);

// What is wrong with RELAYMON_NET_INTERFACE as an interface name (empty:
// nothing, and an empty value is the default route's interface).
std::string NetInterfaceProblem(std::string_view value);

}  // namespace agent
