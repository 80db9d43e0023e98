// The health reports of the "asus" and "omv" roles: reading their figures
// (with the console diagnostics that go with them) and writing the fixed
// payload templates published on the machine's health report topic.
//
// A figure that cannot be read this cycle is written as JSON null; the
// other figures still go out.
//
// Thread-safety: the Format* functions are pure; the Read* functions read
// the file system, run systemctl and print on the given console, and may run
// on any one thread.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "agent/console.h"
#include "agent/roles.h"
#include "platform/command_runner.h"

namespace agent {

// The figures the "asus" and "omv" reports share.
struct HostFigures {
  std::optional<double> mb_temp;   // first sensor of the "acpitz" chip, degrees
  std::optional<double> cpu_temp;  // first sensor of the "coretemp" chip, degrees
  std::optional<long long> fan;    // first fan of the "asus" chip, rpm ("asus" only)
  std::optional<double> mem;       // memory usage, percent
  std::optional<double> swap;      // swap usage, percent
  std::optional<double> load;      // CPU figure from the 1-minute load average, percent
};

struct OmvFigures {
  HostFigures host;
  std::optional<double> raid;         // disk usage of RAID_PATH, percent; empty unless mounted there
  bool rsync = false;                 // systemctl is-active --quiet rsync succeeded
  std::optional<std::string> uptime;  // FormatUptime of the time since boot
  bool reboot = false;                // the reboot-required file exists
};

// Where the figures come from.
struct FigureSources {
  std::string proc_root = "/proc";
  std::string sys_root = "/sys";
  std::string raid_path;
  std::string reboot_required_path;
  std::string systemctl = "systemctl";
  std::string root_disk_path = "/";
  std::vector<std::string> disk_paths = {};  // the further disks of the figure report's DISK_UTIL
  std::string net_interface = "";       // the network rates' interface; empty: the default route's
};

// The 1-minute load average per logical CPU in percent, rounded to one
// decimal with an exact half going to the even digit (0.52 on 4 CPUs: 13.0).
// REQUIRES: cpus > 0.
double CpuFigure(double load1, int cpus);

// The payload texts, byte for byte. A figure the role does not measure
// (report_figures.h) is sent as 0.
std::string FormatAsusReport(const HostFigures& f);
std::string FormatOmvReport(const OmvFigures& f);

// The report names of the figures that are missing, in payload order: of
// the shared figures, only those `role` measures.
std::vector<std::string> MissingFigures(const HostFigures& f, Role role);
std::vector<std::string> MissingFigures(const OmvFigures& f);

// Reads the figures of each role, printing the diagnostics of that role.
// `now` is the current time in seconds since the epoch (for the uptime).
HostFigures ReadAsusFigures(const FigureSources& src, Console& console);
OmvFigures ReadOmvFigures(const FigureSources& src, platform::CommandRunner& runner, double now, Console& console);

}  // namespace agent
