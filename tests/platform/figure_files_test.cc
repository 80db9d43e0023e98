// The figure report's readers of /proc and /sys: the recorded trees of a
// Raspberry Pi and a laptop, and small trees written by the tests for the
// cases those do not show.
#include <gtest/gtest.h>

#include "platform/hwmon_sensors.h"
#include "platform/net_traffic.h"
#include "platform/power_supply.h"
#include "platform/proc_figures.h"
#include "platform/system_figures.h"
#include "platform/thermal_zones.h"
#include "tests/support/temp_dir.h"

namespace {

using testing_support::TempDir;
using testing_support::WriteFile;

// The build has to supply RELAYMON_TEST_FIXTURES. Globals in one file are initialised from top to
// bottom, so kFixtures must stay above the two strings built from it.
const std::string kFixtures = RELAYMON_TEST_FIXTURES;
const std::string kPi = kFixtures + "/figure-trees/pi";
const std::string kLaptop = kFixtures + "/figure-trees/laptop";

// One pass over each file gives what the figures of system_figures.h give
// from several.
TEST(ProcFigures, OnePassAgreesWithTheSystemFigures) {
  // The braced list keeps its temporary strings alive until the loop ends, which is why binding
  // them by reference is fine.
  for (const std::string& proc : {kFixtures + "/proc-sys/proc", kPi + "/proc", kLaptop + "/proc"}) {
    SCOPED_TRACE(proc);
    auto stat = platform::ReadStatFigures(proc);
    // These members are dereferenced below, so an empty one must end the test here rather than be
    // read.
    ASSERT_TRUE(stat.cpu && stat.cpus);
    EXPECT_EQ(stat.cpu->busy, platform::ReadCpuTimes(proc)->busy);
    EXPECT_EQ(stat.cpu->total, platform::ReadCpuTimes(proc)->total);
    EXPECT_EQ(stat.cpus, platform::LogicalCpuCount(proc));
    EXPECT_EQ(stat.boot_time, platform::ReadBootTime(proc));
    auto mem = platform::ReadMemInfoFigures(proc);
    ASSERT_TRUE(mem.memory && mem.swap);
    EXPECT_EQ(mem.memory->percent, platform::ReadMemory(proc)->percent);
    EXPECT_EQ(mem.swap->percent, platform::ReadSwap(proc)->percent);
  }
  EXPECT_EQ(platform::ReadUptimeSeconds(kPi + "/proc"), 351234.56);
  // A root that does not exist gives empty figures, not an exception, so a caller has to check
  // each one before use.
  auto nothing = platform::ReadStatFigures("/nonexistent");
  EXPECT_FALSE(nothing.cpu || nothing.cpus);
  EXPECT_FALSE(platform::ReadMemInfoFigures("/nonexistent").memory);
  EXPECT_FALSE(platform::ReadUptimeSeconds("/nonexistent"));
  TempDir dir;
  // The text parses as a number, but an uptime below zero is refused and comes back empty.
  WriteFile(dir.Sub("uptime"), "-3 0\n");
  EXPECT_FALSE(platform::ReadUptimeSeconds(dir.path()));
}

TEST(HwmonSensors, OneWalkGivesBothKinds) {
  for (const std::string& sys : {kFixtures + "/proc-sys/sys", kLaptop + "/sys"}) {
    SCOPED_TRACE(sys);
    auto both = platform::ReadHwmon(sys);
    auto temps = platform::ReadTemperatures(sys);
    auto fans = platform::ReadFans(sys);
    // Equal sizes are asserted before the loops index both lists in step. The comparison is by
    // position, so both readers must also list the chips in the same order.
    ASSERT_EQ(both.temperatures.size(), temps.size());
    for (size_t i = 0; i < temps.size(); ++i) {
      EXPECT_EQ(both.temperatures[i].first, temps[i].first);
      ASSERT_EQ(both.temperatures[i].second.size(), temps[i].second.size());
      for (size_t j = 0; j < temps[i].second.size(); ++j)
        EXPECT_EQ(both.temperatures[i].second[j].current, temps[i].second[j].current);
    }
    ASSERT_EQ(both.fans.size(), fans.size());
    // Only the first fan of each entry is compared, and front() needs every entry to hold at least
    // one fan.
    for (size_t i = 0; i < fans.size(); ++i) EXPECT_EQ(both.fans[i].second.front().rpm, fans[i].second.front().rpm);
  }
}

TEST(ThermalZones, TypesAndTemperaturesInZoneOrder) {
  auto pi = platform::ReadThermalZones(kPi + "/sys");
  ASSERT_EQ(pi.size(), 1u);
  EXPECT_EQ(pi[0].type, "cpu-thermal");
  EXPECT_EQ(pi[0].celsius, 48.312);

  TempDir dir;
  // As text "thermal_zone10" sorts before "thermal_zone2". The checks below expect acpitz from
  // zone 2 first, so the order has to come from the number.
  WriteFile(dir.Sub("class/thermal/thermal_zone10/type"), "x86_pkg_temp\n");
  WriteFile(dir.Sub("class/thermal/thermal_zone10/temp"), "61000\n");
  WriteFile(dir.Sub("class/thermal/thermal_zone2/type"), "acpitz\n");
  WriteFile(dir.Sub("class/thermal/thermal_zone2/temp"), "40000\n");
  WriteFile(dir.Sub("class/thermal/thermal_zone3/type"), "iwlwifi_1\n");
  WriteFile(dir.Sub("class/thermal/thermal_zone3/temp"), "N/A\n");  // a zone that cannot be read
  WriteFile(dir.Sub("class/thermal/cooling_device0/type"), "Processor\n");
  auto zones = platform::ReadThermalZones(dir.path());
  // Four folders were written and two remain: zone 3 is dropped whole instead of being reported
  // with a made-up temperature, and the cooling device is no zone although it has a type file too.
  ASSERT_EQ(zones.size(), 2u);
  EXPECT_EQ(zones[0].type, "acpitz");
  EXPECT_EQ(zones[1].type, "x86_pkg_temp");
  // The file counts in thousandths of a degree: 61000 becomes 61.0.
  EXPECT_EQ(zones[1].celsius, 61.0);
  EXPECT_TRUE(platform::ReadThermalZones("/nonexistent").empty());
}

TEST(PowerSupply, TheMachinesFirstBatteryNotAPeripheralsOne) {
  EXPECT_EQ(platform::FirstBattery(kLaptop + "/sys"), kLaptop + "/sys/class/power_supply/BAT0");
  EXPECT_FALSE(platform::FirstBattery(kPi + "/sys"));

  // A mouse's battery that sorts first, a machine battery named otherwise.
  TempDir dir;
  // Entry names are appended straight to this string, so it needs its trailing slash.
  const std::string base = dir.Sub("class/power_supply/");
  WriteFile(base + "AC/type", "Mains\n");
  WriteFile(base + "hidpp_battery_0/type", "Battery\n");
  WriteFile(base + "hidpp_battery_0/scope", "Device\n");
  WriteFile(base + "max170xx_battery/type", "Battery\n");
  WriteFile(base + "max170xx_battery/scope", "System\n");
  // By name the order is AC, hidpp_battery_0, max170xx_battery. The first falls out by its type
  // Mains and the second by its scope Device, so the choice rests on the files' contents and not
  // on a name such as BAT0.
  EXPECT_EQ(platform::FirstBattery(dir.path()), base + "max170xx_battery");

  struct Case {
    const char* capacity;
    const char* status;
    std::optional<long long> percent;
    std::optional<bool> charging;
  };
  // Capacity and status are judged separately, and a value that is not understood gives nullopt,
  // not 0 or false. The status must match as a whole and in its exact case: "Not charging" is
  // false, while lower-case "charging" is unknown. A trailing line feed makes no difference.
  const Case cases[] = {
      {"87\n", "Charging\n", 87, true},
      {"100", "Full", 100, false},
      {"54", "Discharging", 54, false},
      {"80", "Not charging", 80, false},  // held at a charge limit
      {"", "Unknown", std::nullopt, std::nullopt},
      {"-1", "charging", std::nullopt, std::nullopt},
      {nullptr, nullptr, std::nullopt, std::nullopt},  // the files are gone
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status ? c.status : "no files");
    // A fresh folder for each row keeps one row's files from being read in the next.
    TempDir battery;
    // A null pointer leaves the file out altogether, whereas "" creates an empty one; both must
    // read as unknown.
    if (c.capacity) WriteFile(battery.Sub("capacity"), c.capacity);
    if (c.status) WriteFile(battery.Sub("status"), c.status);
    auto state = platform::ReadBattery(battery.path());
    EXPECT_EQ(state.capacity, c.percent);
    EXPECT_EQ(state.charging, c.charging);
  }
}

TEST(NetTraffic, CountersAndTheDefaultRoute) {
  auto pi = platform::ReadInterfaceBytes(kPi + "/proc");
  ASSERT_EQ(pi.size(), 3u);
  EXPECT_EQ(pi[1].first, "eth0");
  EXPECT_EQ(pi[1].second.rx, 1000000u);
  EXPECT_EQ(pi[1].second.tx, 500000u);
  EXPECT_EQ(platform::DefaultRouteInterface(kPi + "/proc"), "eth0");  // the lower metric of two default routes
  auto laptop = platform::ReadInterfaceBytes(kLaptop + "/proc");
  ASSERT_EQ(laptop.size(), 3u);
  EXPECT_EQ(laptop[1].first, "enp0s31f6");
  EXPECT_EQ(laptop[2].second.rx, 188123456u);  // nine digits: no blank after the colon
  EXPECT_EQ(platform::DefaultRouteInterface(kLaptop + "/proc"), "wlp2s0");

  TempDir dir;
  // A default route that is down, and one for another network only.
  WriteFile(dir.Sub("net/route"),
            "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n"
            "eth1\t00000000\t0101A8C0\t0002\t0\t0\t10\t00000000\t0\t0\t0\n"
            "eth0\t0001A8C0\t00000000\t0001\t0\t0\t100\t00FFFFFF\t0\t0\t0\n");
  // Neither row qualifies: eth1 has the all-zero destination of a default route, but its flags
  // 0002 lack the up bit 0001; eth0 is up, but its destination is not zero.
  EXPECT_FALSE(platform::DefaultRouteInterface(dir.path()));
  EXPECT_FALSE(platform::DefaultRouteInterface("/nonexistent"));
  EXPECT_TRUE(platform::ReadInterfaceBytes("/nonexistent").empty());
}

TEST(NetTraffic, BytesPerSecondAcrossAWrapAndAReset) {
  struct Case {
    unsigned long long before, now;
    double seconds;
    std::optional<long long> rate;
  };
  // The first row is 300000 bytes over 20 seconds, so 15000. In the wrap row, 296 bytes lead up to
  // 4294967296 and 704 follow, and 1000 over 20 seconds is 50. A drop from 5000000000 cannot be
  // such a wrap, since that value never fitted in 32 bits. An unchanged counter is a real rate of
  // 0, unlike the rows without an answer.
  const Case cases[] = {
      {1000000, 1300000, 20.0, 15000},
      {5, 5, 20.0, 0},
      {100, 111, 2.0, 6},                              // 5.5 rounds away from zero
      {4294967000ull, 704, 20.0, 50},                  // a 32-bit counter wrapped: 1000 bytes
      {5000000000ull, 1000, 20.0, std::nullopt},       // a 64-bit counter went back: reset
      {1000, 2000, 0.0, std::nullopt},                 // no time passed
      {1000, 2000, -5.0, std::nullopt},                // the clock went back
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.before) + " -> " + std::to_string(c.now));
    EXPECT_EQ(platform::BytesPerSecond(c.before, c.now, c.seconds), c.rate);
  }
}

}  // namespace
