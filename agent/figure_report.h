// The figure report: the health report that RELAYMON_FIGURES makes of a
// list of figures (figure_selection.h), one JSON object on the machine's
// health report topic with one member per figure in table order, each a
// bare number in the designed number text, or "True"/"False" for the
// battery's charging and the reboot flag. DISK_UTIL is followed by one
// member "DISK_UTIL <path>" per path of RELAYMON_DISK_PATHS.
//
// A figure whose hardware the machine lacks (no battery, no fan, no
// temperature sensor, no network interface) is left out, from the report
// and from discovery: PresentFigures decides that once, at start-up. A
// figure that cannot be read in a cycle (its file gone, say) is null.
//
// The temperatures and the fan are read as the "asus" report reads them
// (coretemp, acpitz, the "asus" chip's fan); a machine without those chips
// takes the first sensor of k10temp, cpu_thermal, soc_thermal or
// x86_pkg_temp (a chip of that name, else a thermal zone of that type) for
// its CPU and the first fan of any chip. CPU_USAGE and the network rates
// cover the time since the previous reading (the first: since the reader
// was made).
//
// A reading reads each file once and starts no program.
//
// Thread-safety: FigureReader keeps the previous reading and is not
// thread-safe (the periodic loop owns it); the free functions read the file
// system only or are pure.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "agent/figure_selection.h"
#include "agent/host_reports.h"
#include "agent/settings_values.h"
#include "platform/net_traffic.h"
#include "platform/system_figures.h"

namespace agent {

// Where the settings say the figures come from.
FigureSources FigureSourcesOf(const Settings& s);

// The figures of `wanted` whose hardware the machine has, in their order.
std::vector<Figure> PresentFigures(const FigureSources& src, const std::vector<Figure>& wanted);

// The JSON members a report of `figures` carries, in order.
std::vector<std::string> FigureMembers(const std::vector<Figure>& figures, const std::vector<std::string>& disk_paths);

// The JSON members of the health report `choice` that can have a value:
// those of a figure report, or what the designed report measures.
std::vector<std::string> ReportMembers(const HealthReportChoice& choice, const std::vector<std::string>& disk_paths);

// One member of a reading: its value text, or nothing for null.
struct FigureValue {
  std::string member;
  std::optional<std::string> text;
  bool operator==(const FigureValue&) const = default;
};

class FigureReader {
 public:
  // Takes the first reading of the counters (the CPU times, the network
  // bytes) at `now` (seconds since the epoch).
  FigureReader(FigureSources src, std::vector<Figure> figures, double now);

  // Every member of FigureMembers, read now.
  std::vector<FigureValue> Read(double now);

 private:
  struct NetSample {
    std::string interface;
    platform::InterfaceBytes bytes;
    double time = 0;
  };
  bool Has(Figure f) const;
  std::optional<NetSample> SampleNet(double now) const;

  FigureSources src_;
  std::vector<Figure> figures_;
  std::optional<platform::CpuTimes> cpu_;  // the previous reading
  std::optional<NetSample> net_;           // the previous reading
};

// The payload text of a reading.
std::string FormatFigureReport(const std::vector<FigureValue>& values);

// The members of a reading that are null, in order.
std::vector<std::string> MissingFigures(const std::vector<FigureValue>& values);

}  // namespace agent
