/*
 * Checks the asus and omv reports from their number formats up to whole payloads. FormatUptime and
 * CpuFigure are tested alone first, then the templates with figures built by hand, and last the
 * readers against a recorded tree of proc and sys files. The payloads are compared byte for byte,
 * so spacing and member order are part of what is kept. A figure that could not be read is null,
 * while one the role does not measure is a plain 0, and the tests hold these two apart.
 */
#include "agent/host_reports.h"

#include <nlohmann/json.hpp>
#include <gtest/gtest.h>

#include "agent/report_figures.h"
#include "agent/uptime_text.h"
#include "platform/process_runner.h"
#include "tests/support/recording_console.h"
#include "tests/support/stub_program.h"
#include "tests/support/temp_dir.h"

namespace {

using agent::HostFigures;
using agent::OmvFigures;
using testing_support::TempDir;

const std::string kTree = std::string(RELAYMON_TEST_FIXTURES) + "/proc-sys";

TEST(UptimeText, HoursMinutesSecondsWithDays) {
  struct Case {
    long long seconds;
    const char* text;
  };
  // Days are split off first and the hours are not padded: 90061 is 86400 + 3600 + 60 + 1, which
  // gives "1 day, 1:01:01". The word is singular for one day, and below a day the day part is left
  // out. A negative count is shown as zero.
  const Case cases[] = {
      {0, "0:00:00"},
      {309, "0:05:09"},
      {36000, "10:00:00"},
      {86399, "23:59:59"},
      {86401, "1 day, 0:00:01"},
      {90061, "1 day, 1:01:01"},
      {172800, "2 days, 0:00:00"},
      {12 * 86400 + 86399, "12 days, 23:59:59"},
      {-5, "0:00:00"},  // boot time ahead of the clock
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.seconds);
    EXPECT_EQ(agent::FormatUptime(c.seconds), c.text);
  }
}

TEST(CpuFigure, LoadPerCpuInPercentOneDecimalHalfToEven) {
  struct Case {
    double load;
    int cpus;
    double figure;
  };
  // The figure is load / cpus * 100, rounded to one decimal: 0.52 on 4 is 13.0, and 1.0 on 3 is
  // 33.33..., so 33.3. Rounding halves upward would turn the 0.25 of the second row into 0.3.
  const Case cases[] = {
      {0.52, 4, 13.0},
      {0.01, 4, 0.2},   // exactly 0.25: to even
      {0.03, 4, 0.8},   // exactly 0.75: to even
      {0.05, 4, 1.2},   // exactly 1.25: to even
      {0.07, 4, 1.8},   // just above 1.75
      {1.0, 3, 33.3},
      {3.0, 8, 37.5},
      {6.5, 2, 325.0},  // an overloaded machine goes past 100
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.load) + " on " + std::to_string(c.cpus));
    // Compares doubles exactly, so the rounded result must be the very double that the literal in
    // the table stands for.
    EXPECT_EQ(agent::CpuFigure(c.load, c.cpus), c.figure);
  }
}

TEST(HostReportTemplates, ExactBytesWithNullForMissingFigures) {
  // The values go in by position: board temperature, CPU temperature, fan, memory, swap, load. The
  // payloads use another order, so a mix-up of two fields shows in the text.
  HostFigures full{27.8, 45.0, 2100, 34.5, 25.0, 13.0};
  HostFigures none{};
  struct Case {
    const char* name;
    std::string payload;
    const char* expected;
  };
  // The omv rows expect FAN_CPU 0 even though the full figures carry a fan of 2100, and keep the
  // uneven spacing around raid_usage and rsync. In the second asus row 0.0 is a reading and must
  // not become null.
  const Case cases[] = {
      {"asus, every figure", agent::FormatAsusReport(full),
       R"({"MB_TEMP":27.8, "MEM_UTIL":34.5, "CPU_TEMP":45.0, "GPU_TEMP":0, "GPU_UTIL":0, "FAN_CPU":2100, "VMEM_UTIL":25.0, "CPU_UTIL":13.0})"},
      {"asus, no chips and no load", agent::FormatAsusReport(HostFigures{std::nullopt, std::nullopt, std::nullopt, 0.0, 100.0, std::nullopt}),
       R"({"MB_TEMP":null, "MEM_UTIL":0.0, "CPU_TEMP":null, "GPU_TEMP":0, "GPU_UTIL":0, "FAN_CPU":null, "VMEM_UTIL":100.0, "CPU_UTIL":null})"},
      {"omv, every figure", agent::FormatOmvReport(OmvFigures{full, 71.2, true, "1 day, 1:01:01", true}),
       R"({"reboot":"True", "uptime":"1 day, 1:01:01", "raid_usage": 71.2,"rsync":"on", "MB_TEMP":27.8, "MEM_UTIL":34.5, "CPU_TEMP":45.0, "GPU_TEMP":0, "GPU_UTIL":0, "FAN_CPU":0, "VMEM_UTIL":25.0, "CPU_UTIL":13.0})"},
      {"omv, nothing readable", agent::FormatOmvReport(OmvFigures{none, std::nullopt, false, std::nullopt, false}),
       R"({"reboot":"False", "uptime":null, "raid_usage": null,"rsync":"off", "MB_TEMP":null, "MEM_UTIL":null, "CPU_TEMP":null, "GPU_TEMP":0, "GPU_UTIL":0, "FAN_CPU":0, "VMEM_UTIL":null, "CPU_UTIL":null})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.payload, c.expected);
    EXPECT_TRUE(nlohmann::json::accept(c.payload));  // a controller can read it
  }
  // The names come in the payload's order, with MEM_UTIL before CPU_TEMP, not in the order of the
  // struct's fields.
  EXPECT_EQ(agent::MissingFigures(none, agent::Role::kAsus),
            (std::vector<std::string>{"MB_TEMP", "MEM_UTIL", "CPU_TEMP", "FAN_CPU", "VMEM_UTIL", "CPU_UTIL"}));
  // The two false flags are not listed: a bool has no unread state, so false counts as an answer.
  EXPECT_EQ(agent::MissingFigures(OmvFigures{full, std::nullopt, false, std::nullopt, false}),
            (std::vector<std::string>{"uptime", "raid_usage"}));
}

// The reports write their figures from the one table of what each role
// measures, which discovery reads too: a figure is 0 in the payload
// exactly when the role does not measure it, and no report sends a figure
// the table does not know.
TEST(HostReportTemplates, AFigureIsTheFixedZeroExactlyWhenTheRoleDoesNotMeasureIt) {
  // None of the values is 0, so a 0 in a payload can only be the fixed one.
  const HostFigures figures{27.8, 45.0, 2100, 34.5, 25.0, 13.0};
  const std::vector<std::pair<agent::Role, std::string>> reports{
      {agent::Role::kAsus, agent::FormatAsusReport(figures)},
      {agent::Role::kOmv, agent::FormatOmvReport(OmvFigures{figures, 71.2, true, "0:05:09", true})},
  };
  for (const auto& [role, payload] : reports) {
    SCOPED_TRACE(payload);
    // Kept in a variable because items() refers to the object it walks; a temporary would be gone
    // before the loop ran.
    const nlohmann::json members = nlohmann::json::parse(payload);
    for (const auto& [key, value] : members.items()) {
      SCOPED_TRACE(key);
      bool known = false;
      for (const auto& figure : agent::ReportFigures()) known = known || key == figure.key;
      EXPECT_TRUE(known);
      // Text members such as "uptime" never equal 0, so the table has to list them as measured
      // too.
      EXPECT_EQ(value == 0, !agent::ReportMeasures(role, key));
    }
  }
}

TEST(HostReportFigures, AsusFromRecordedTree) {
  agent::FigureSources src{kTree + "/proc", kTree + "/sys", "", "", ""};
  testing_support::RecordingConsole console;
  HostFigures f = agent::ReadAsusFigures(src, console);
  EXPECT_EQ(agent::FormatAsusReport(f),
            R"({"MB_TEMP":27.8, "MEM_UTIL":34.5, "CPU_TEMP":45.0, "GPU_TEMP":0, "GPU_UTIL":0, "FAN_CPU":2100, "VMEM_UTIL":25.0, "CPU_UTIL":13.0})");
}

// The omv figures against a real systemctl stand-in and real files.
TEST(HostReportFigures, OmvRsyncRebootUptimeAndRaid) {
  TempDir dir;
  std::string record = dir.Sub("systemctl.calls");
  testing_support::WriteStub(dir.Sub("systemctl-active"), record, "exit 0");
  testing_support::WriteStub(dir.Sub("systemctl-inactive"), record, "exit 3");
  testing_support::WriteFile(dir.Sub("reboot-required"), "");
  platform::ProcessRunner runner;
  testing_support::RecordingConsole console;
  struct Case {
    const char* name;
    std::string systemctl;
    std::string reboot_file;
    std::string raid;
    bool rsync;
    bool reboot;
    bool raid_known;
  };
  // "/" serves as the raid path of the first row because it is a mount point on any Linux machine.
  // The other rows must give no raid figure rather than that of the file system around the folder.
  const Case cases[] = {
      {"rsync active, reboot pending, raid mounted", dir.Sub("systemctl-active"), dir.Sub("reboot-required"), "/", true, true, true},
      // A folder without its own file system: its usage would be the system disk's.
      {"rsync inactive, no reboot, raid folder not a mount point", dir.Sub("systemctl-inactive"), dir.Sub("none"), dir.path(), false, false, false},
      {"no systemctl, raid path missing", dir.Sub("no-such-systemctl"), dir.Sub("none"), dir.Sub("unmounted/raid"), false, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    agent::FigureSources src{kTree + "/proc", kTree + "/sys", c.raid, c.reboot_file, c.systemctl};
    // The clock is passed in, which keeps the uptime repeatable; the .2 is dropped, leaving the
    // 90061 seconds of the text expected below.
    OmvFigures f = agent::ReadOmvFigures(src, runner, 1700000000.0 + 90061.2, console);
    EXPECT_EQ(f.rsync, c.rsync);
    EXPECT_EQ(f.reboot, c.reboot);
    EXPECT_EQ(f.raid.has_value(), c.raid_known);
    EXPECT_EQ(f.uptime, "1 day, 1:01:01");
    EXPECT_EQ(f.host.load, 13.0);
    EXPECT_FALSE(f.host.fan);  // the omv report has no fan
  }
  auto calls = testing_support::ReadInvocations(record);
  // Three cases but two calls: the program of the third does not exist, so nothing could be
  // recorded, and rsync counts as off.
  ASSERT_EQ(calls.size(), 2u);
  for (const auto& call : calls) EXPECT_EQ(call, (std::vector<std::string>{"is-active", "--quiet", "rsync"}));
}

}  // namespace
