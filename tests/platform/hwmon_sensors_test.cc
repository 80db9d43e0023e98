#include "platform/hwmon_sensors.h"

#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"

namespace {

using testing_support::TempDir;
using testing_support::WriteFile;

TEST(HwmonSensors, RecordedTreeByChipName) {
  const std::string sys = std::string(RELAYMON_TEST_FIXTURES) + "/proc-sys/sys";
  auto temps = platform::ReadTemperatures(sys);
  ASSERT_EQ(temps.size(), 3u);  // the fan-only chip has no temperatures
  EXPECT_EQ(temps[0].first, "acpitz");
  EXPECT_EQ(temps[1].first, "coretemp");
  EXPECT_EQ(temps[2].first, "nvme");
  ASSERT_EQ(temps[1].second.size(), 2u);
  EXPECT_EQ(temps[1].second[0].label, "Package id 0");
  EXPECT_EQ(temps[1].second[0].current, 45.0);
  EXPECT_EQ(temps[1].second[1].label, "Core 0");
  EXPECT_EQ(platform::FirstSensor(temps, "acpitz")->current, 27.8);
  EXPECT_EQ(platform::FirstSensor(temps, "k10temp"), nullptr);

  auto fans = platform::ReadFans(sys);
  ASSERT_EQ(fans.size(), 1u);
  EXPECT_EQ(fans[0].first, "asus");
  EXPECT_EQ(fans[0].second[0].label, "cpu_fan");
  EXPECT_EQ(fans[0].second[0].rpm, 2100);
}

// The first sensor of a chip is the lowest-numbered one of the
// lowest-numbered folder, in numeric (not text) order; broken inputs are
// left out rather than read as zero.
TEST(HwmonSensors, NumericOrderAndBrokenInputs) {
  TempDir dir;
  std::string hw = dir.Sub("class/hwmon");
  WriteFile(hw + "/hwmon10/name", "coretemp\n");
  WriteFile(hw + "/hwmon10/temp1_input", "70000\n");
  WriteFile(hw + "/hwmon2/name", "coretemp\n");
  WriteFile(hw + "/hwmon2/temp10_input", "61000\n");
  WriteFile(hw + "/hwmon2/temp2_input", "52000\n");
  WriteFile(hw + "/hwmon2/temp1_input", "");          // driver gave nothing
  WriteFile(hw + "/hwmon3/name", "acpitz\n");
  WriteFile(hw + "/hwmon3/temp1_input", "n/a\n");     // not a number
  WriteFile(hw + "/hwmon3/temp2_input", "-5500\n");    // below zero is a reading
  WriteFile(hw + "/hwmon4/name", "asus\n");
  WriteFile(hw + "/hwmon4/device/fan1_input", "900\n");  // older kernels: under device/
  WriteFile(hw + "/notachip/name", "coretemp\n");
  WriteFile(hw + "/notachip/temp1_input", "1000\n");

  auto temps = platform::ReadTemperatures(dir.path());
  ASSERT_EQ(temps.size(), 2u);
  EXPECT_EQ(temps[0].first, "coretemp");
  ASSERT_EQ(temps[0].second.size(), 3u);  // hwmon2's two, then hwmon10's one
  EXPECT_EQ(temps[0].second[0].current, 52.0);
  EXPECT_EQ(temps[0].second[1].current, 61.0);
  EXPECT_EQ(temps[0].second[2].current, 70.0);
  EXPECT_EQ(platform::FirstSensor(temps, "acpitz")->current, -5.5);
  EXPECT_EQ(platform::FirstSensor(platform::ReadFans(dir.path()), "asus")->rpm, 900);

  EXPECT_TRUE(platform::ReadTemperatures(dir.Sub("absent")).empty());
}

}  // namespace
