/*
 * Follows the figures setting from its text to the report an agent sends. ReadFigureSetting parses
 * the text into a choice or a problem; a blank value gives neither, and that is how the role's own
 * report stays in force, unlike an explicit "none". FindUnusableSetting checks settings it reads
 * through a lookup function and answers with a message that starts with the setting's full name.
 * ChooseHealthReport then joins the parsed setting with the role and fills a text when it
 * overrules the setting.
 */
#include "agent/figure_selection.h"

#include <gtest/gtest.h>

#include "agent/settings_check.h"

namespace {

using agent::Figure;
using agent::HealthReport;

TEST(FigureSetting, PresetsAndListsInTableOrder) {
  using F = Figure;
  struct Case {
    const char* value;
    std::optional<HealthReport> report;  // nothing: the role's designed report
    std::vector<Figure> figures;
  };
  // Built from the table itself, so the "linux" row expects whatever the table holds, in its
  // order.
  std::vector<Figure> every;
  for (const auto& row : agent::FigureTable()) every.push_back(row.figure);
  const Case cases[] = {
      {"", std::nullopt, {}},
      {"  ", std::nullopt, {}},
      {"asus", HealthReport::kAsus, {}},
      {"omv", HealthReport::kOmv, {}},
      {"none", HealthReport::kNone, {}},
      {"linux", HealthReport::kFigures, every},
      {"MEM_UTIL", HealthReport::kFigures, {F::kMemUtil}},
      // The report's order, whatever the list's; each figure once.
      {"REBOOT, CPU_TEMP,UPTIME , CPU_TEMP", HealthReport::kFigures, {F::kCpuTemp, F::kUptime, F::kReboot}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("\"") + c.value + "\"");
    auto s = agent::ReadFigureSetting(c.value);
    EXPECT_EQ(s.problem, "");
    // An assertion that stops the test, because the lines below dereference the optional.
    ASSERT_EQ(s.choice.has_value(), c.report.has_value());
    if (!c.report) continue;
    EXPECT_EQ(s.choice->report, *c.report);
    EXPECT_EQ(s.choice->figures, c.figures);
  }
  // The list comes from the table, so a lost row would change both sides of the comparison above;
  // the fixed count catches it.
  EXPECT_EQ(every.size(), 14u);
  EXPECT_STREQ(agent::FigureKey(Figure::kNetTxRate), "NET_TX_RATE");
}

// A value that names no preset and no list of keys stops the start, with
// the keys there are.
TEST(FigureSetting, AnUnknownFigureIsAnUnusableSetting) {
  // Case matters for keys and presets alike, a preset cannot stand inside a list, and one bad
  // entry spoils the good ones beside it.
  for (const char* value : {"cpu_temp", "Linux", "CPU_TEMP,GPU_TEMP", "CPU_TEMP,,MEM_UTIL", "linux,BATTERY", ","}) {
    SCOPED_TRACE(value);
    auto s = agent::ReadFigureSetting(value);
    EXPECT_FALSE(s.choice);
    EXPECT_NE(s.problem.find("is not a figure: asus, omv, linux, none, or a comma list of CPU_TEMP, MB_TEMP"),
              std::string::npos)
        << s.problem;
  }
  // rfind with position 0 can match at the start alone, so a result of 0 means the message begins
  // with this text.
  EXPECT_EQ(agent::ReadFigureSetting("CPU_TEMP,GPU_TEMP").problem.rfind("\"GPU_TEMP\" is not a figure", 0), 0u);
  EXPECT_EQ(agent::ReadFigureSetting("CPU_TEMP,,MEM_UTIL").problem.rfind("an empty entry is not a figure", 0), 0u);

  // Makes a lookup that knows a single setting by its name without the RELAYMON_ prefix; the
  // others count as unset.
  auto lookup = [](const char* name, const char* value) {
    return [=](std::string_view asked) -> std::optional<std::string> {
      if (asked == name) return std::string(value);
      return std::nullopt;
    };
  };
  EXPECT_EQ(agent::FindUnusableSetting(lookup("FIGURES", "BATTERY,FAN")).value_or("").rfind("RELAYMON_FIGURES: \"FAN\"", 0),
            0u);
  EXPECT_EQ(agent::FindUnusableSetting(lookup("DISK_PATHS", "/srv,,/home")),
            "RELAYMON_DISK_PATHS: an empty entry in \"/srv,,/home\"");
  EXPECT_EQ(agent::FindUnusableSetting(lookup("NET_INTERFACE", "eth0/1")),
            "RELAYMON_NET_INTERFACE: \"eth0/1\" is not an interface name");
  // The search must hit right behind the quoted name, so the expected position is the length of
  // the text before it.
  EXPECT_EQ(agent::FindUnusableSetting(lookup("NET_INTERFACE", "a-very-long-interface")).value_or("").find("longer"),
            std::string("RELAYMON_NET_INTERFACE: \"a-very-long-interface\" is ").size());
  // The last name has 15 characters, the longest Linux allows for an interface.
  for (const char* usable : {"", "eth0", "wlp2s0", "enx00e04c680001"})
    EXPECT_EQ(agent::FindUnusableSetting(lookup("NET_INTERFACE", usable)), std::nullopt) << usable;
  EXPECT_EQ(agent::ReadDiskPaths(" /srv/data , /home ").paths, (std::vector<std::string>{"/srv/data", "/home"}));
  EXPECT_TRUE(agent::ReadDiskPaths("").paths.empty());
}

// The setting replaces the designed report on every role but the router
// (whose report topic carries its record) and Windows (whose report stays),
// which say why; the NAS keeps its VM report beside it.
TEST(FigureSetting, TheChoiceWithTheRole) {
  struct Case {
    const char* role;
    const char* os;
    const char* setting;
    HealthReport report;
    bool ignored;
  };
  const Case cases[] = {
      {"asus", "Linux", "", HealthReport::kAsus, false},
      {"omv", "Linux", "", HealthReport::kOmv, false},
      {"kitchen", "Linux", "", HealthReport::kNone, false},
      {"asus", "Windows", "", HealthReport::kWindows, false},
      {"router", "Linux", "", HealthReport::kNone, false},
      {"asus", "Linux", "none", HealthReport::kNone, false},
      {"asus", "Linux", "omv", HealthReport::kOmv, false},
      {"kitchen", "Linux", "asus", HealthReport::kAsus, false},
      {"kitchen", "Linux", "linux", HealthReport::kFigures, false},
      {"nas", "Linux", "MEM_UTIL", HealthReport::kFigures, false},
      {"router", "Linux", "linux", HealthReport::kNone, true},
      {"gamer", "Windows", "linux", HealthReport::kWindows, true},
      {"gamer", "Windows", "none", HealthReport::kWindows, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.role) + " on " + c.os + " with \"" + c.setting + "\"");
    // Starts non-empty, so a row that ignores nothing passes only if the call clears the text.
    std::string ignored = "stale";
    auto choice = agent::ChooseHealthReport(agent::RoleOf(c.role, c.os), agent::ReadFigureSetting(c.setting), ignored);
    EXPECT_EQ(choice.report, c.report);
    EXPECT_EQ(!ignored.empty(), c.ignored) << ignored;
  }
}

}  // namespace
