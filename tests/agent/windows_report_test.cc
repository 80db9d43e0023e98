/*
 * Checks the two Windows reports: one built from the values AIDA64 keeps in the registry, read
 * through fake Windows facilities, and a fallback built from three figures passed in. Both go
 * through FormatReport and are compared as exact JSON text, so key order, quoting and number
 * format are all part of what is checked.
 */
#include "agent/windows_report.h"

#include <cstring>

#include <gtest/gtest.h>

#include "tests/support/fake_windows.h"
#include "tests/support/recording_console.h"

namespace {

using testing_support::FakeWindowsFacilities;

// How AIDA64 keeps its values: one key, values named "Value.<sensor id>".
const char* kAidaKey = R"(SOFTWARE\\FinalWire\\AIDA64\\SensorValues)";

TEST(WindowsReport, AidaKeyPathIsTheDoubledBackslashForm) {
  // The raw string keeps both backslashes of each separator: 8 + 2 + 9 + 2 + 6 + 2 + 12 = 41. With
  // single separators the length would be 38.
  EXPECT_EQ(std::strlen(agent::AIDA_SENSOR_KEY), 41u);
  EXPECT_STREQ(agent::AIDA_SENSOR_KEY, kAidaKey);
}

TEST(WindowsReport, AidaRowsInTableOrder) {
  using V = platform::RegistryValue;
  struct Case {
    const char* name;
    bool key_present;
    std::vector<std::pair<std::string, V>> values;
    const char* json;
  };
  // Two sensors feed MB_TEMP. TPCHDIO is read first and fixes the key's place, and TMOBO is read
  // last and overwrites the value, so 44 becomes 38 at the front. With TMOBO alone the key is
  // first added at the end. Text values are quoted, while an integer such as 1180 is not.
  const Case cases[] = {
      {"TMOBO wins and keeps MB_TEMP's first place", true,
       {{"TMOBO", V(std::string("38"))}, {"TCPU", V(std::string("51"))}, {"TPCHDIO", V(std::string("44"))},
        {"SMEMUTI", V(std::string("37"))}, {"FCPU", V(std::int64_t{1180})}},
       R"({"MB_TEMP": "38", "CPU_TEMP": "51", "MEM_UTIL": "37", "FAN_CPU": 1180})"},
      {"only TMOBO puts MB_TEMP last", true,
       {{"TMOBO", V(std::string("38"))}, {"TCPU", V(std::string("51"))}, {"SGPU1BIUTI", V(std::string("3"))}},
       R"({"CPU_TEMP": "51", "GPU_UTIL": "3", "MB_TEMP": "38"})"},
      {"every row", true,
       {{"TPCHDIO", V(std::string("44"))}, {"TCPU", V(std::string("51"))}, {"SMEMUTI", V(std::string("37"))},
        {"SVIRTMEMUTI", V(std::string("40"))}, {"SCPUUTI", V(std::string("9"))}, {"FCPU", V(std::string("1180"))},
        {"TGPU1DIO", V(std::string("47"))}, {"SGPU1BIUTI", V(std::string("3"))}},
       R"({"MB_TEMP": "44", "CPU_TEMP": "51", "MEM_UTIL": "37", "VMEM_UTIL": "40", "CPU_UTIL": "9", "FAN_CPU": "1180", "GPU_TEMP": "47", "GPU_UTIL": "3"})"},
      {"binary data is skipped like a missing value", true,
       {{"TCPU", V(std::vector<unsigned char>{1, 2})}, {"SCPUUTI", V(std::string("9"))}},
       R"({"CPU_UTIL": "9"})"},
      {"key present, no values yet", true, {}, "{}"},
      {"key missing while AIDA64 starts", false, {{"TCPU", V(std::string("51"))}}, "{}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeWindowsFacilities windows;
    if (c.key_present) windows.AddKey(kAidaKey);
    // With the key absent no value is stored either, so the case really runs against a registry
    // without that key.
    for (const auto& [id, v] : c.values)
      if (c.key_present) windows.SetValue(kAidaKey, "Value." + id, v);
    testing_support::RecordingConsole console;
    auto report = agent::BuildAidaReport(windows, console);
    std::string out = console.text();
    EXPECT_EQ(agent::FormatReport(report), c.json);
    // Compares two truth values: the message must appear exactly when the key is missing. A key
    // that exists but has no values also gives "{}", but without the message.
    EXPECT_EQ(out.find("aida initializing...\n") != std::string::npos, !c.key_present) << out;
  }
}

TEST(WindowsReport, AidaValuesArePrintedAsRead) {
  FakeWindowsFacilities windows;
  windows.AddKey(kAidaKey);
  windows.SetValue(kAidaKey, "Value.TCPU", std::string("51"));
  windows.SetValue(kAidaKey, "Value.FCPU", std::int64_t{1180});
  testing_support::RecordingConsole console;
  agent::BuildAidaReport(windows, console);
  // Lines carry the sensor id, not the JSON key, and sensors without a value print nothing.
  EXPECT_EQ(console.lines(), (std::vector<std::string>{"TCPU : 51", "FCPU : 1180"}));
}

TEST(WindowsReport, FallbackHasEightKeysWithMemoryAsText) {
  struct Case {
    const char* name;
    agent::FallbackFigures figures;
    const char* json;
  };
  // The figures go to MEM_UTIL, VMEM_UTIL and CPU_UTIL in that order. Only the first is written as
  // text, so 34.5 becomes "34.5" while 25.0 stays a bare number. A figure that could not be read
  // becomes null without quotes, which keeps it distinct from the fixed "NA" entries.
  const Case cases[] = {
      {"every figure", {34.5, 25.0, 12.3},
       R"({"MB_TEMP": "NA", "MEM_UTIL": "34.5", "CPU_TEMP": "NA", "FAN_CPU": "NA", "VMEM_UTIL": 25.0, "CPU_UTIL": 12.3, "GPU_TEMP": "NA", "GPU_UTIL": "NA"})"},
      {"whole percentages keep their point", {50.0, 0.0, 100.0},
       R"({"MB_TEMP": "NA", "MEM_UTIL": "50.0", "CPU_TEMP": "NA", "FAN_CPU": "NA", "VMEM_UTIL": 0.0, "CPU_UTIL": 100.0, "GPU_TEMP": "NA", "GPU_UTIL": "NA"})"},
      {"unreadable figures are null", {std::nullopt, std::nullopt, std::nullopt},
       R"({"MB_TEMP": "NA", "MEM_UTIL": null, "CPU_TEMP": "NA", "FAN_CPU": "NA", "VMEM_UTIL": null, "CPU_UTIL": null, "GPU_TEMP": "NA", "GPU_UTIL": "NA"})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto report = agent::BuildFallbackReport(c.figures);
    EXPECT_EQ(agent::FormatReport(report), c.json);
  }
  // Only null entries count as missing. The "NA" entries are not listed, and neither is MEM_UTIL,
  // which has a figure here.
  EXPECT_EQ(agent::MissingFigures(agent::BuildFallbackReport({34.5, std::nullopt, std::nullopt})),
            (std::vector<std::string>{"VMEM_UTIL", "CPU_UTIL"}));
}

TEST(WindowsReport, TextValuesAreEscapedAsJson) {
  agent::WindowsReport report{{"GPU_TEMP", agent::JsonScalar(std::string("4\"7\xc2\xb0"))}};
  EXPECT_EQ(agent::FormatReport(report), R"({"GPU_TEMP": "4\"7\u00b0"})");
}

}  // namespace
