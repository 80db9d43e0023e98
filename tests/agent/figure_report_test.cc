#include "agent/figure_report.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>

#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using agent::Figure;
using agent::FigureReader;
using agent::FigureValue;
using testing_support::TempDir;
using testing_support::WriteFile;
using F = Figure;

const std::string kTrees = std::string(RELAYMON_TEST_FIXTURES) + "/figure-trees";

std::vector<Figure> Linux() {
  std::vector<Figure> every;
  for (const auto& row : agent::FigureTable()) every.push_back(row.figure);
  return every;
}

// A recorded tree copied into a folder of the test's own, which it may change.
struct Tree {
  explicit Tree(const std::string& name) {
    fs::copy(kTrees + "/" + name, dir.path(), fs::copy_options::recursive);
    src.proc_root = dir.Sub("proc");
    src.sys_root = dir.Sub("sys");
    src.reboot_required_path = dir.Sub("reboot-required");
    src.root_disk_path = dir.Sub("no-such-disk");  // null: the payloads below stay the same on every machine
  }
  // The recording taken later replaces the first one.
  void Later(const std::string& file) { fs::rename(dir.Sub("proc/" + file + ".later"), dir.Sub("proc/" + file)); }
  TempDir dir;
  agent::FigureSources src;
};

TEST(FigureReport, APiGivesItsTemperatureMemoryDiskUptimeAndRatesAndNoBattery) {
  Tree pi("pi");
  const auto figures = agent::PresentFigures(pi.src, Linux());
  EXPECT_EQ(figures, (std::vector<Figure>{F::kCpuTemp, F::kMemUtil, F::kVmemUtil, F::kCpuUtil, F::kCpuUsage,
                                           F::kDiskUtil, F::kUptime, F::kNetRxRate, F::kNetTxRate, F::kReboot}));
  FigureReader reader(pi.src, figures, 1000.0);
  EXPECT_EQ(agent::FormatFigureReport(reader.Read(1000.5)),
            R"({"CPU_TEMP":48.312, "MEM_UTIL":25.0, "VMEM_UTIL":0.0, "CPU_UTIL":5.0, "CPU_USAGE":0.0, "DISK_UTIL":null, )"
            R"("UPTIME":351235, "NET_RX_RATE":0, "NET_TX_RATE":0, "REBOOT":"False"})");
  // /proc/stat and /proc/net/dev 20 s later: the figures since the last report.
  pi.Later("stat");
  pi.Later("net/dev");
  WriteFile(pi.src.reboot_required_path, "");
  const auto values = reader.Read(1020.5);
  EXPECT_EQ(agent::FormatFigureReport(values),
            R"({"CPU_TEMP":48.312, "MEM_UTIL":25.0, "VMEM_UTIL":0.0, "CPU_UTIL":5.0, "CPU_USAGE":12.5, "DISK_UTIL":null, )"
            R"("UPTIME":351235, "NET_RX_RATE":15000, "NET_TX_RATE":2000, "REBOOT":"True"})");
  EXPECT_EQ(agent::MissingFigures(values), std::vector<std::string>{"DISK_UTIL"});
  EXPECT_TRUE(nlohmann::json::accept(agent::FormatFigureReport(values)));
}

TEST(FigureReport, ALaptopGivesEveryFigureWithItsBattery) {
  Tree laptop("laptop");
  const auto figures = agent::PresentFigures(laptop.src, Linux());
  EXPECT_EQ(figures, Linux());
  FigureReader reader(laptop.src, figures, 1000.0);
  // No asus chip: the first fan of any chip (the thinkpad's).
  EXPECT_EQ(agent::FormatFigureReport(reader.Read(1020.0)),
            R"({"CPU_TEMP":52.0, "MB_TEMP":45.0, "FAN_CPU":2650, "MEM_UTIL":25.0, "VMEM_UTIL":25.0, "CPU_UTIL":15.0, )"
            R"("CPU_USAGE":0.0, "DISK_UTIL":null, "UPTIME":7261, "BATTERY":87, "BATTERY_CHARGING":"True", )"
            R"("NET_RX_RATE":0, "NET_TX_RATE":0, "REBOOT":"False"})");
}

// The files of a figure vanish between two reports (the battery taken out,
// the sensor's driver unloaded, /proc/net/dev unreadable): that figure is
// null, the others go on, and it comes back with its files.
TEST(FigureReport, AFigureWhoseFilesVanishIsNullUntilTheyAreBack) {
  Tree laptop("laptop");
  const std::vector<Figure> figures{F::kCpuTemp, F::kMemUtil, F::kBattery, F::kBatteryCharging, F::kNetRxRate};
  FigureReader reader(laptop.src, figures, 1000.0);
  EXPECT_TRUE(agent::MissingFigures(reader.Read(1020.0)).empty());

  const std::string spare = laptop.dir.Sub("spare");
  fs::create_directory(spare);
  for (const std::string path : {"sys/class/hwmon/hwmon2", "sys/class/power_supply/BAT0", "proc/net/dev"})
    fs::rename(laptop.dir.Sub(path), spare + "/" + fs::path(path).filename().string());
  const auto gone = reader.Read(1040.0);
  EXPECT_EQ(agent::MissingFigures(gone),
            (std::vector<std::string>{"CPU_TEMP", "BATTERY", "BATTERY_CHARGING", "NET_RX_RATE"}));
  EXPECT_EQ(gone[1], (FigureValue{"MEM_UTIL", "25.0"}));

  for (const std::string path : {"sys/class/hwmon/hwmon2", "sys/class/power_supply/BAT0", "proc/net/dev"})
    fs::rename(spare + "/" + fs::path(path).filename().string(), laptop.dir.Sub(path));
  EXPECT_EQ(agent::FormatFigureReport(reader.Read(1060.0)),
            R"({"CPU_TEMP":52.0, "MEM_UTIL":25.0, "BATTERY":87, "BATTERY_CHARGING":"True", "NET_RX_RATE":0})");
}

TEST(FigureReport, TheInterfaceOfTheRates) {
  Tree pi("pi");
  const std::vector<Figure> rates{F::kNetRxRate, F::kNetTxRate};
  // An interface that is set: its own counters, whatever the route.
  pi.src.net_interface = "wlan0";
  EXPECT_EQ(agent::PresentFigures(pi.src, rates), rates);
  FigureReader wlan(pi.src, rates, 1000.0);
  pi.Later("net/dev");
  EXPECT_EQ(agent::FormatFigureReport(wlan.Read(1020.0)), R"({"NET_RX_RATE":30, "NET_TX_RATE":45})");
  // One the machine does not have is left out.
  pi.src.net_interface = "usb0";
  EXPECT_TRUE(agent::PresentFigures(pi.src, rates).empty());

  // The default route moves to another interface between two readings:
  // no rate for that interval, then the new interface's.
  Tree moving("pi");
  FigureReader reader(moving.src, rates, 1000.0);
  WriteFile(moving.src.proc_root + "/net/route",
            "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n"
            "wlan0\t00000000\t0101A8C0\t0003\t0\t0\t600\t00000000\t0\t0\t0\n");
  EXPECT_EQ(agent::FormatFigureReport(reader.Read(1020.0)), R"({"NET_RX_RATE":null, "NET_TX_RATE":null})");
  moving.Later("net/dev");
  EXPECT_EQ(agent::FormatFigureReport(reader.Read(1040.0)), R"({"NET_RX_RATE":30, "NET_TX_RATE":45})");
}

TEST(FigureReport, FurtherDisksFollowDiskUtil) {
  Tree pi("pi");
  pi.src.root_disk_path = pi.dir.path();
  pi.src.disk_paths = {pi.dir.Sub("proc"), "/no/such \"disk\""};
  const std::vector<Figure> figures{F::kDiskUtil, F::kUptime};
  const auto members = agent::FigureMembers(figures, pi.src.disk_paths);
  EXPECT_EQ(members, (std::vector<std::string>{"DISK_UTIL", "DISK_UTIL " + pi.dir.Sub("proc"),
                                               "DISK_UTIL /no/such \"disk\"", "UPTIME"}));
  FigureReader reader(pi.src, figures, 1000.0);
  const auto values = reader.Read(1020.0);
  ASSERT_EQ(values.size(), members.size());
  for (size_t i = 0; i < values.size(); ++i) EXPECT_EQ(values[i].member, members[i]);
  EXPECT_TRUE(values[0].text && values[1].text);
  EXPECT_FALSE(values[2].text);
  const auto parsed = nlohmann::json::parse(agent::FormatFigureReport(values));
  EXPECT_TRUE(parsed["DISK_UTIL /no/such \"disk\""].is_null());
  EXPECT_TRUE(parsed["DISK_UTIL"].is_number());
}

// What discovery announces of a report: the figure report's members, or
// what the designed report measures.
TEST(FigureReport, MembersOfEachReport) {
  using agent::HealthReport;
  EXPECT_EQ(agent::ReportMembers({HealthReport::kAsus, {}}, {"/srv"}),
            (std::vector<std::string>{"MB_TEMP", "CPU_TEMP", "MEM_UTIL", "VMEM_UTIL", "CPU_UTIL", "FAN_CPU"}));
  EXPECT_EQ(agent::ReportMembers({HealthReport::kOmv, {}}, {}).size(), 9u);
  EXPECT_TRUE(agent::ReportMembers({HealthReport::kNone, {}}, {}).empty());
  EXPECT_EQ(agent::ReportMembers({HealthReport::kFigures, {F::kDiskUtil, F::kReboot}}, {"/srv"}),
            (std::vector<std::string>{"DISK_UTIL", "DISK_UTIL /srv", "REBOOT"}));
}

}  // namespace
