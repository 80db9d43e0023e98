/*
 * Feeds sets of settings to FindUnusableSetting through a map and compares the answer: nothing for
 * a usable set, or one line naming the setting and its problem. Two tables hold the cases, and
 * many values appear in both with a different companion setting, since whether a value is usable
 * can depend on another one. A new rule needs a row in each table to pin both sides of its limit.
 */
#include "agent/settings_check.h"

#include <gtest/gtest.h>

#include <map>

namespace {

using Env = std::map<std::string, std::string>;

// The map's keys lack the RELAYMON_ prefix, as the check asks for the bare name and adds the
// prefix only in its message. The lambda refers to `env`, which is enough because it is used only
// during this call.
std::optional<std::string> Check(const Env& env) {
  return agent::FindUnusableSetting([&env](std::string_view name) -> std::optional<std::string> {
    auto it = env.find(std::string(name));
    // Unset and set empty must stay apart: an absent MQTT_HOST passes, while an empty one is
    // reported as "the value is empty".
    if (it == env.end()) return std::nullopt;
    return it->second;
  });
}

TEST(SettingsCheck, UsableSettingsPass) {
  // The rows touch the limits from inside: port 1, a payload of 268435455, a jitter of 0 and of
  // 300. Others pass only through their company: the prefix "a/#" is accepted while discovery is
  // off, and an empty HA_STATUS_TOPIC with "clear", yet both are refused with "on". A password may
  // hold "-", "+", "#" and blanks, which are refused in some of the other settings.
  const Env usable[] = {
      {},
      {{"MQTT_PORT", "8883"}, {"MQTT_HOST", "broker.lan"}, {"GATEWAY_ADDRESS", "10.0.0.1"}},
      {{"MQTT_CAFILE", "/ca"}, {"MQTT_CERTFILE", "/c"}, {"MQTT_KEYFILE", "/k"}},
      {{"MQTT_CERTFILE", ""}, {"MQTT_KEYFILE", ""}},  // set empty: no client certificate
      {{"FORWARD_DEST_ADDRESS", "2001:db8::5"}, {"MAIL_NAS_HOST", ""}, {"MAIL_RASP_HOST", "mail.lan"}},
      {{"NODE_NAME", ""}, {"TOPIC_ROOT", "home/agents"}, {"MAX_PAYLOAD", "1"}},
      {{"MQTT_PORT", "1"}, {"MAX_PAYLOAD", "268435455"}, {"MQTT_PASSWORD", "-+# /"}},
      {{"HA_DISCOVERY", "on"}, {"HA_DISCOVERY_PREFIX", "ha/disc"}},
      {{"HA_DISCOVERY", "off"}, {"HA_DISCOVERY_PREFIX", ""}},  // an unused prefix does not matter
      {{"HA_DISCOVERY_PREFIX", "a/#"}},                         // discovery is off by default
      {{"MQTT_HOST", "a,[::1]:1884, b:1"}, {"RECONNECT_JITTER", "0"}},
      {{"RECONNECT_JITTER", "300"}},
      {{"HA_DISCOVERY", "clear"}, {"HA_STATUS_TOPIC", ""}},     // clearing never listens to the controller
      {{"HA_DISCOVERY", "on"}, {"HA_STATUS_TOPIC", "ha/birth"}, {"RETAIN_WILL", "off"}},
      {{"RETAIN_WILL", "on"}},
      {{"CONSOLE", "all"}},
      {{"CONSOLE", "events"}},
      {{"RETAINED_COMMANDS", "drop"}},
      {{"RETAINED_COMMANDS", "run"}},
  };
  // Comparing with nullopt prints the unexpected problem line on failure, which tells which row
  // was refused.
  for (const auto& env : usable) EXPECT_EQ(Check(env), std::nullopt);
}

// The messages are compared whole, so a changed wording has to be changed here as well. Each
// quotes the value as given, which is how the blank in "1883 " becomes visible.
TEST(SettingsCheck, UnusableSettingIsNamedWithItsProblem) {
  struct Case {
    Env env;
    std::string line;
  };
  // Entries of a host list count from 1: in "a,,b" the empty one is entry 2. The certificate rows
  // leave out one of the three files at a time, and the message names a file that is set, not the
  // one that is missing. Words such as "ON" and "Run" show that case matters.
  const Case cases[] = {
      {{{"MQTT_PORT", "abc"}}, R"(RELAYMON_MQTT_PORT: "abc" is not a port number (1 to 65535))"},
      {{{"MQTT_PORT", "0"}}, R"(RELAYMON_MQTT_PORT: "0" is not a port number (1 to 65535))"},
      {{{"MQTT_PORT", "70000"}}, R"(RELAYMON_MQTT_PORT: "70000" is not a port number (1 to 65535))"},
      {{{"MQTT_PORT", "1883 "}}, R"(RELAYMON_MQTT_PORT: "1883 " is not a port number (1 to 65535))"},
      {{{"MQTT_PORT", ""}}, R"(RELAYMON_MQTT_PORT: "" is not a port number (1 to 65535))"},
      {{{"MQTT_HOST", ""}}, "RELAYMON_MQTT_HOST: the value is empty"},
      {{{"MQTT_HOST", "a,,b"}}, R"(RELAYMON_MQTT_HOST: entry 2 of "a,,b" is empty)"},
      {{{"MQTT_HOST", "a,b:0"}}, R"(RELAYMON_MQTT_HOST: entry 2 of "a,b:0": "0" is not a port number (1 to 65535))"},
      {{{"RECONNECT_JITTER", "-1"}}, R"(RELAYMON_RECONNECT_JITTER: "-1" is not a number of seconds (0 to 300))"},
      {{{"GATEWAY_ADDRESS", "gateway.lan"}}, R"(RELAYMON_GATEWAY_ADDRESS: "gateway.lan" is not an IPv4 address)"},
      {{{"GATEWAY_ADDRESS", "fe80::1"}}, R"(RELAYMON_GATEWAY_ADDRESS: "fe80::1" is not an IPv4 address)"},
      {{{"FORWARD_DEST_ADDRESS", "nas.lan"}}, R"(RELAYMON_FORWARD_DEST_ADDRESS: "nas.lan" is not an IP address)"},
      {{{"MAIL_RASP_HOST", "-oProxyCommand=x"}}, R"(RELAYMON_MAIL_RASP_HOST: "-oProxyCommand=x" begins with "-")"},
      {{{"MAIL_NAS_HOST", "a b"}}, R"(RELAYMON_MAIL_NAS_HOST: "a b" holds a blank or a control character)"},
      {{{"MQTT_CAFILE", "/ca"}, {"MQTT_CERTFILE", "/c"}},
       "RELAYMON_MQTT_CERTFILE: set without RELAYMON_MQTT_KEYFILE (a client certificate needs its key)"},
      {{{"MQTT_CAFILE", "/ca"}, {"MQTT_KEYFILE", "/k"}},
       "RELAYMON_MQTT_KEYFILE: set without RELAYMON_MQTT_CERTFILE (a key needs its client certificate)"},
      {{{"MQTT_CERTFILE", "/c"}, {"MQTT_KEYFILE", "/k"}},
       "RELAYMON_MQTT_CERTFILE: set without RELAYMON_MQTT_CAFILE (TLS is off without a CA file)"},
      {{{"TOPIC_ROOT", "a/#"}}, R"(RELAYMON_TOPIC_ROOT: "a/#" holds "+" or "#")"},
      {{{"NODE_NAME", "desk/x"}}, R"(RELAYMON_NODE_NAME: "desk/x" holds "/", "+" or "#")"},
      {{{"MAX_PAYLOAD", "64k"}}, R"(RELAYMON_MAX_PAYLOAD: "64k" is not a size in bytes (1 to 268435455))"},
      {{{"MAX_PAYLOAD", "0"}}, R"(RELAYMON_MAX_PAYLOAD: "0" is not a size in bytes (1 to 268435455))"},
      {{{"LOG_PATH", ""}}, "RELAYMON_LOG_PATH: the value is empty"},
      {{{"HA_DISCOVERY", ""}}, R"(RELAYMON_HA_DISCOVERY: "" is not "on", "off" or "clear")"},
      {{{"HA_DISCOVERY", "yes"}}, R"(RELAYMON_HA_DISCOVERY: "yes" is not "on", "off" or "clear")"},
      {{{"HA_DISCOVERY", "ON"}}, R"(RELAYMON_HA_DISCOVERY: "ON" is not "on", "off" or "clear")"},
      {{{"HA_DISCOVERY", "clear"}, {"HA_DISCOVERY_PREFIX", "ha/+"}},
       R"(RELAYMON_HA_DISCOVERY_PREFIX: "ha/+" holds "+" or "#")"},
      {{{"HA_DISCOVERY", "on"}, {"HA_STATUS_TOPIC", ""}}, "RELAYMON_HA_STATUS_TOPIC: the value is empty"},
      {{{"HA_DISCOVERY", "on"}, {"HA_STATUS_TOPIC", "ha/#"}}, R"(RELAYMON_HA_STATUS_TOPIC: "ha/#" holds "+" or "#")"},
      {{{"RETAIN_WILL", "yes"}}, R"(RELAYMON_RETAIN_WILL: "yes" is not "on" or "off")"},
      {{{"RETAIN_WILL", ""}}, R"(RELAYMON_RETAIN_WILL: "" is not "on" or "off")"},
      {{{"CONSOLE", "quiet"}}, R"(RELAYMON_CONSOLE: "quiet" is not "all" or "events")"},
      {{{"CONSOLE", ""}}, R"(RELAYMON_CONSOLE: "" is not "all" or "events")"},
      {{{"RETAINED_COMMANDS", "Run"}}, R"(RELAYMON_RETAINED_COMMANDS: "Run" is not "drop" or "run")"},
      {{{"RETAINED_COMMANDS", ""}}, R"(RELAYMON_RETAINED_COMMANDS: "" is not "drop" or "run")"},
      {{{"HA_DISCOVERY", "on"}, {"HA_DISCOVERY_PREFIX", ""}}, "RELAYMON_HA_DISCOVERY_PREFIX: the value is empty"},
      {{{"HA_DISCOVERY", "on"}, {"HA_DISCOVERY_PREFIX", "ha/#"}},
       R"(RELAYMON_HA_DISCOVERY_PREFIX: "ha/#" holds "+" or "#")"},
      {{{"HA_DISCOVERY", "on"}, {"HA_DISCOVERY_PREFIX", "+"}}, R"(RELAYMON_HA_DISCOVERY_PREFIX: "+" holds "+" or "#")"},
      // Several at once: the first of the table is named, alone.
      {{{"LOG_PATH", ""}, {"MQTT_PORT", "x"}}, R"(RELAYMON_MQTT_PORT: "x" is not a port number (1 to 65535))"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    // An empty optional never equals a string, so a setting wrongly taken as usable fails here
    // too.
    EXPECT_EQ(Check(c.env), c.line);
  }
}

}  // namespace
