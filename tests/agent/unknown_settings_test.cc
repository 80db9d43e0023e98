#include "agent/unknown_settings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "agent/settings_table.h"

namespace {

using agent::UnknownSettingWarnings;

// One environment entry against the warnings it must give.
TEST(UnknownSettings, TyposNameTheNearestSettingAndOthersStandAlone) {
  struct Case {
    const char* entry;
    const char* warning;  // "" for none
  };
  const Case cases[] = {
      // The typos a household makes: a transposition, a missing letter, a
      // missing last letter.
      {"RELAYMON_MQTT_PROT=1884", "unknown setting RELAYMON_MQTT_PROT (did you mean RELAYMON_MQTT_PORT?)"},
      {"RELAYMON_MQTT_PASWORD=x", "unknown setting RELAYMON_MQTT_PASWORD (did you mean RELAYMON_MQTT_PASSWORD?)"},
      {"RELAYMON_HA_DISCOVER=on", "unknown setting RELAYMON_HA_DISCOVER (did you mean RELAYMON_HA_DISCOVERY?)"},
      // Two steps away from a long name; one letter too many; letter case.
      {"RELAYMON_MQTT_HOTS_=a", "unknown setting RELAYMON_MQTT_HOTS_ (did you mean RELAYMON_MQTT_HOST?)"},
      {"RELAYMON_MQTT_CAFILES=/ca", "unknown setting RELAYMON_MQTT_CAFILES (did you mean RELAYMON_MQTT_CAFILE?)"},
      {"RELAYMON_mqtt_port=1884", "unknown setting RELAYMON_mqtt_port (did you mean RELAYMON_MQTT_PORT?)"},
      {"relaymon_MQTT_PORT=1884", "unknown setting relaymon_MQTT_PORT (did you mean RELAYMON_MQTT_PORT?)"},
      // Short names: one step at most, and only for names of 3 characters
      // or more; a long name three steps away is no typo of it.
      {"RELAYMON_AWKK=awk", "unknown setting RELAYMON_AWKK (did you mean RELAYMON_AWK?)"},
      {"RELAYMON_SED=sed", "unknown setting RELAYMON_SED"},
      {"RELAYMON_AW=awk", "unknown setting RELAYMON_AW"},
      {"RELAYMON_MQTT_PASWRDFILE=x", "unknown setting RELAYMON_MQTT_PASWRDFILE"},
      {"RELAYMON_COLOUR=blue", "unknown setting RELAYMON_COLOUR"},
      {"RELAYMON_=x", "unknown setting RELAYMON_"},
      {"RELAYMON_NO_VALUE", "unknown setting RELAYMON_NO_VALUE"},
      // Settings, other programs' variables and the project's own names
      // that are no settings: nothing.
      {"RELAYMON_MQTT_PORT=1884", ""},
      {"RELAYMON_CONSOLE=events", ""},
      {"RELAYMON_MQTT_PASSWORD=x", ""},
      {"RELAYMON_SETTINGS_HOST=10.0.0.2", ""},
      {"RELAYMON_TEST_EMULATOR=/usr/bin/qemu-arm", ""},
      {"MQTT_PORT=1884", ""},
      {"XRELAYMON_MQTT_PORT=1884", ""},
      {"RELAYMO=x", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.entry);
    const auto lines = UnknownSettingWarnings({c.entry});
    if (*c.warning == '\0') {
      EXPECT_TRUE(lines.empty()) << lines.at(0);
    } else {
      EXPECT_EQ(lines, std::vector<std::string>{c.warning});
    }
  }
}

TEST(UnknownSettings, OneLinePerNameInOrderWithoutValues) {
  const auto lines = UnknownSettingWarnings({"PATH=/usr/bin", "RELAYMON_ZZZ=secret", "RELAYMON_MQTT_PROT=secret",
                                             "RELAYMON_MQTT_HOST=broker", "RELAYMON_ZZZ=again"});
  EXPECT_EQ(lines, (std::vector<std::string>{"unknown setting RELAYMON_MQTT_PROT (did you mean RELAYMON_MQTT_PORT?)",
                                             "unknown setting RELAYMON_ZZZ"}));
  EXPECT_TRUE(UnknownSettingWarnings({}).empty());
}

TEST(UnknownSettings, EveryRowOfTheTableIsKnown) {
  for (const auto& row : agent::SettingRows())
    EXPECT_TRUE(UnknownSettingWarnings({std::string("RELAYMON_") + row.name + "=x"}).empty()) << row.name;
}

TEST(UnknownSettings, DistanceCountsTranspositionsAsOneStep) {
  struct Case {
    const char* a;
    const char* b;
    std::size_t distance;
  };
  const Case cases[] = {
      {"", "", 0},         {"PORT", "", 4},      {"PORT", "PORT", 0}, {"PROT", "PORT", 1},
      {"port", "PORT", 0}, {"PORTS", "PORT", 1}, {"PRT", "PORT", 1},  {"PXRT", "PORT", 1},
      {"OPTR", "PORT", 2}, {"CA", "ABC", 3},     {"AWK", "FREE", 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " / " + c.b);
    EXPECT_EQ(agent::SettingNameDistance(c.a, c.b), c.distance);
    EXPECT_EQ(agent::SettingNameDistance(c.b, c.a), c.distance);
  }
}

}  // namespace
