// The settings table against the Settings it fills: one row per member, the
// defaults it shows are the members' initialisers, and loading reads every
// row into its own member.
#include "agent/settings_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include "agent/settings.h"
#include "platform/process_runner.h"
#include "tests/support/temp_dir.h"

namespace {

using agent::Settings;
using agent::SettingRow;
using agent::SettingRows;

// The member's value as RELAYMON_<NAME> would give it.
std::string Text(const Settings& s, const agent::SettingMember& member) {
  return std::visit(
      [&s](auto m) -> std::string {
        const auto& value = s.*m;
        if constexpr (std::is_same_v<std::decay_t<decltype(value)>, std::string>)
          return value;
        else
          return std::to_string(value);
      },
      member);
}

std::uintptr_t Address(const Settings& s, const agent::SettingMember& member) {
  return std::visit([&s](auto m) { return reinterpret_cast<std::uintptr_t>(&(s.*m)); }, member);
}

agent::EnvironmentLookup LookupIn(std::map<std::string, std::string> vars) {
  return [vars = std::move(vars)](const std::string& name) -> std::optional<std::string> {
    auto it = vars.find(name);
    if (it == vars.end()) return std::nullopt;
    return it->second;
  };
}

// The members of struct Settings in the order of their declaration, read
// from its header.
std::vector<std::string> DeclaredMembers() {
  const std::string header =
      testing_support::ReadFile(std::string(RELAYMON_TEST_FIXTURES) + "/../../agent/settings_values.h");
  const size_t begin = header.find("struct Settings {");
  const size_t end = header.find("\n};", begin);
  EXPECT_NE(begin, std::string::npos);
  EXPECT_NE(end, std::string::npos);
  const std::string body = header.substr(begin, end - begin);
  static const std::regex member(R"(\n\s*(?:std::string|int|std::size_t)\s+([A-Za-z_][A-Za-z0-9_]*)\s*[=;])");
  std::vector<std::string> names;
  for (std::sregex_iterator it(body.begin(), body.end(), member), stop; it != stop; ++it) names.push_back((*it)[1]);
  return names;
}

// Each member has exactly one row, and the row's name is the member's: the
// rows, ordered by where their members lie in Settings, give the names in
// the order the struct declares them.
TEST(SettingsTable, EachMemberHasOneRowNamedAfterIt) {
  const Settings s;
  std::vector<const SettingRow*> rows;
  for (const auto& row : SettingRows()) rows.push_back(&row);
  std::sort(rows.begin(), rows.end(),
            [&s](const SettingRow* a, const SettingRow* b) { return Address(s, a->member) < Address(s, b->member); });
  std::vector<std::string> by_member;
  for (const auto* row : rows) by_member.push_back(row->name);
  const std::vector<std::string> declared = DeclaredMembers();
  EXPECT_GT(declared.size(), 50u);
  EXPECT_EQ(by_member, declared);

  for (const auto& row : SettingRows()) {
    SCOPED_TRACE(row.name);
    EXPECT_TRUE(std::regex_match(row.name, std::regex("[A-Z][A-Z0-9_]*")));  // as the router's reader takes it
    EXPECT_FALSE(std::string(row.help).empty());
    EXPECT_EQ(std::string(row.help).find('\n'), std::string::npos);
    // A number is read only after its check made sure the text is one.
    if (!std::holds_alternative<std::string Settings::*>(row.member)) {
      EXPECT_NE(row.check, nullptr);
    }
  }
}

// What the table shows as a default is what a run without settings uses;
// the derived defaults follow what they name.
TEST(SettingsTable, ShownDefaultsAreTheOnesInUse) {
  const Settings built_in;
  const Settings loaded = agent::LoadSettings("Linux", LookupIn({}), true);
  const std::map<std::string, std::string> derived = {
      {"MAIL_NAS_HOST", "127.0.0.1"},
      {"FORWARD_DEST_ADDRESS", "127.0.0.1"},
      {"LOG_PATH", "/var/log/relaymon/relaymon.log"},
      {"SHELL", platform::ProcessRunner::DefaultShell()},
      {"COMMAND_FILE", "/etc/relaymon/commands.conf"},
  };
  std::set<std::string> derived_rows;
  for (const auto& row : SettingRows()) {
    SCOPED_TRACE(row.name);
    if (row.default_value.derived) {
      derived_rows.insert(row.name);
      auto it = derived.find(row.name);
      if (it != derived.end()) {
        EXPECT_EQ(Text(loaded, row.member), it->second);
      }
      continue;
    }
    EXPECT_EQ(Text(built_in, row.member), row.default_value.text);
    EXPECT_EQ(Text(loaded, row.member), row.default_value.text);
  }
  std::set<std::string> expected_derived;
  for (const auto& [name, value] : derived) expected_derived.insert(name);
  EXPECT_EQ(derived_rows, expected_derived);

  // The hosts that follow the broker take the first entry's host; set on
  // their own (not empty), they decide.
  auto follow = agent::LoadSettings("Linux", LookupIn({{"RELAYMON_MQTT_HOST", "b.lan:1884,c.lan"},
                                                       {"RELAYMON_FORWARD_DEST_ADDRESS", ""}}), true);
  EXPECT_EQ(follow.MAIL_NAS_HOST, "b.lan");
  EXPECT_EQ(follow.FORWARD_DEST_ADDRESS, "b.lan");
  auto own = agent::LoadSettings("Linux", LookupIn({{"RELAYMON_MQTT_HOST", "b.lan"},
                                                    {"RELAYMON_MAIL_NAS_HOST", "nas.lan"},
                                                    {"RELAYMON_FORWARD_DEST_ADDRESS", "10.0.0.5"}}), true);
  EXPECT_EQ(own.MAIL_NAS_HOST, "nas.lan");
  EXPECT_EQ(own.FORWARD_DEST_ADDRESS, "10.0.0.5");
  // Windows keeps the command file beside the settings the installer writes.
  EXPECT_EQ(agent::LoadSettings("Windows", LookupIn({{"LOCALAPPDATA", "C:\\Users\\ann\\AppData\\Local"}}), false)
                .COMMAND_FILE,
            "C:\\Users\\ann\\AppData\\Local\\relaymon\\commands.conf");
  // A shell that is set replaces the platform's, even an empty one.
  EXPECT_EQ(agent::LoadSettings("Linux", LookupIn({{"RELAYMON_SHELL", ""}}), true).SHELL, "");
}

// Every row reads RELAYMON_<its name> into its own member: all set at once,
// each to a value of its own, every member holds its row's value.
TEST(SettingsTable, LoadingReadsEveryRowIntoItsMember) {
  // Values that pass the checks; every other row takes "value-of-<NAME>".
  const std::map<std::string, std::string> usable = {
      {"MQTT_HOST", "10.1.2.3:1884"},    {"MQTT_PORT", "2883"},
      {"RECONNECT_JITTER", "7"},         {"GATEWAY_ADDRESS", "10.0.0.1"},
      {"FORWARD_DEST_ADDRESS", "10.0.0.5"}, {"MAX_PAYLOAD", "4096"},
      {"HA_DISCOVERY", "on"},            {"RETAIN_WILL", "off"},
      {"CONSOLE", "events"},
      {"RETAINED_COMMANDS", "run"},
      {"COMMANDS", "stats,getstats"},
      {"FIGURES", "MEM_UTIL, UPTIME"},   {"NET_INTERFACE", "wlp2s0"},
  };
  std::map<std::string, std::string> vars, expected;
  for (const auto& row : SettingRows()) {
    if (std::string(row.name) == "MQTT_PASSWORD_FILE") continue;  // below: it replaces the password
    auto it = usable.find(row.name);
    expected[row.name] = it != usable.end() ? it->second : std::string("value-of-") + row.name;
    vars[std::string("RELAYMON_") + row.name] = expected[row.name];
  }
  const Settings s = agent::LoadSettings("Linux", LookupIn(vars), false);
  for (const auto& row : SettingRows()) {
    if (!expected.count(row.name)) continue;
    SCOPED_TRACE(row.name);
    EXPECT_EQ(Text(s, row.member), expected[row.name]);
  }

  // The password file's first line, without its line end, is the password
  // whatever MQTT_PASSWORD says.
  testing_support::TempDir dir;
  testing_support::WriteFile(dir.Sub("password"), "secret line\r\nsecond\n", 0600);
  vars["RELAYMON_MQTT_PASSWORD_FILE"] = dir.Sub("password");
  const Settings with_file = agent::LoadSettings("Linux", LookupIn(vars), false);
  EXPECT_EQ(with_file.MQTT_PASSWORD_FILE, dir.Sub("password"));
  EXPECT_EQ(with_file.MQTT_PASSWORD, "secret line");
  // A file that cannot be read stops the load, naming the file.
  vars["RELAYMON_MQTT_PASSWORD_FILE"] = dir.Sub("missing");
  try {
    agent::LoadSettings("Linux", LookupIn(vars), false);
    ADD_FAILURE() << "a missing password file must stop the load";
  } catch (const agent::SettingsError&) {
    ADD_FAILURE() << "a missing password file is no unusable setting";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find(dir.Sub("missing")), std::string::npos);
  }
  // An unusable setting stops the load with the check's line.
  vars["RELAYMON_MQTT_PORT"] = "x";
  try {
    agent::LoadSettings("Linux", LookupIn(vars), false);
    ADD_FAILURE() << "an unusable setting must stop the load";
  } catch (const agent::SettingsError& e) {
    EXPECT_STREQ(e.what(), R"(RELAYMON_MQTT_PORT: "x" is not a port number (1 to 65535))");
  }
}

}  // namespace
