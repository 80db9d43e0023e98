// The built-in defaults that depend on the machine and its user: the log's
// path.
#include "agent/settings.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace {

using Vars = std::map<std::string, std::string>;

agent::EnvironmentLookup LookupIn(const Vars& vars) {
  return [vars](const std::string& name) -> std::optional<std::string> {
    auto it = vars.find(name);
    if (it == vars.end()) return std::nullopt;
    return it->second;
  };
}

// No local user but the agent's own may create the log before the agent does.
TEST(Settings, LogPathDefaultsToAFolderOnlyTheAgentsUserMayWrite) {
  const std::string system_log = "/var/log/relaymon/relaymon.log";
  struct Case {
    const char* name;
    const char* os;
    bool superuser;
    Vars vars;
    std::string expected;
  };
  const Case cases[] = {
      {"root", "Linux", true, {{"HOME", "/root"}, {"XDG_STATE_HOME", "/root/.st"}}, system_log},
      {"user with a state folder", "Linux", false, {{"HOME", "/home/ann"}, {"XDG_STATE_HOME", "/home/ann/.st"}},
       "/home/ann/.st/relaymon/relaymon.log"},
      {"user with a home only", "Linux", false, {{"HOME", "/home/ann"}},
       "/home/ann/.local/state/relaymon/relaymon.log"},
      {"relative state folder", "Linux", false, {{"HOME", "/home/ann"}, {"XDG_STATE_HOME", "st"}},
       "/home/ann/.local/state/relaymon/relaymon.log"},
      {"user without a folder", "Linux", false, {{"HOME", ""}, {"XDG_STATE_HOME", ""}}, system_log},
      {"nothing set", "Linux", false, {}, system_log},
      {"Windows", "Windows", false, {{"HOME", "/home/ann"}}, "c:\\Program Files\\tobryn\\tobryn.log"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(agent::LoadSettings(c.os, LookupIn(c.vars), c.superuser).LOG_PATH, c.expected);
    EXPECT_EQ(agent::DefaultLogPath(c.os, c.superuser, LookupIn(c.vars)), c.expected);
  }
  // The setting still decides, wherever it points.
  Vars set = {{"HOME", "/home/ann"}, {"RELAYMON_LOG_PATH", "/tmp/mine.log"}};
  EXPECT_EQ(agent::LoadSettings("Linux", LookupIn(set), false).LOG_PATH, "/tmp/mine.log");
  EXPECT_EQ(agent::LoadSettings("Linux", LookupIn(set), true).LOG_PATH, "/tmp/mine.log");
}

}  // namespace

namespace {

// The last will is retained with discovery on, unless set otherwise; the
// setting reaches a machine without discovery too.
TEST(Settings, TheWillIsRetainedWithDiscoveryOrWhenSetSo) {
  struct Case {
    Vars vars;
    bool retained;
  };
  const Case cases[] = {
      {{}, false},
      {{{"RELAYMON_HA_DISCOVERY", "on"}}, true},
      {{{"RELAYMON_HA_DISCOVERY", "clear"}}, false},
      {{{"RELAYMON_RETAIN_WILL", "on"}}, true},
      {{{"RELAYMON_HA_DISCOVERY", "on"}, {"RELAYMON_RETAIN_WILL", "off"}}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.vars));
    EXPECT_EQ(agent::RetainsWill(agent::LoadSettings("Linux", LookupIn(c.vars), false)), c.retained);
  }
  EXPECT_EQ(agent::LoadSettings("Linux", LookupIn({}), false).HA_STATUS_TOPIC, "homeassistant/status");
  EXPECT_EQ(agent::LoadSettings("Linux", LookupIn({{"RELAYMON_HA_STATUS_TOPIC", "ha/birth"}}), false).HA_STATUS_TOPIC,
            "ha/birth");
}

}  // namespace
