// Discovery under a command policy: the named commands' buttons and text
// entities, checked against what Home Assistant's MQTT button and text
// platforms require, the built-in command entities of refused commands
// removed, and the entities of entries that left the file cleared.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "agent/command_policy.h"
#include "agent/discovery_config.h"
#include "agent/discovery_publisher.h"
#include "tests/support/recording_publisher.h"

namespace {

using nlohmann::json;

const char* kFileText =
    "[backup]\nrun = /usr/local/bin/backup --full\n"
    "[volume]\nrun = /usr/bin/amixer set Master {}%%\nargument = [0-9]{1,3}\n";

agent::CommandPolicy Policy(const std::string& allowed, const char* file_text = kFileText) {
  auto none = [](const std::string&) { return std::optional<platform::Account>(); };
  std::vector<agent::NamedCommand> entries;
  if (file_text) entries = agent::ParseCommandFile(file_text, "/etc/relaymon/commands.conf", none, false);
  return agent::CommandPolicy(agent::ParseCommandList(allowed).names,
                              file_text ? std::optional<std::string>("/etc/relaymon/commands.conf") : std::nullopt,
                              std::move(entries));
}

agent::DiscoveryInputs Inputs(const std::string& host, const agent::CommandPolicy* policy) {
  agent::DiscoveryInputs in{host, agent::RoleOf(host, "Linux"), "kelvane", "homeassistant", "1.0.10", "None"};
  in.commands = policy;
  return in;
}

// Renders a command template the way the controller does for the two
// expressions the agent writes: the value as it is, or as a JSON string.
std::string Render(std::string tmpl, const std::string& value) {
  for (auto [expr, text] : {std::pair<std::string, std::string>{"{{ value | tojson }}", json(value).dump()},
                            std::pair<std::string, std::string>{"{{ value }}", value}})
    for (size_t at; (at = tmpl.find(expr)) != std::string::npos;) tmpl.replace(at, expr.size(), text);
  return tmpl;
}

TEST(DiscoveryNamedCommands, ButtonsAndTextEntitiesFollowTheFile) {
  const agent::CommandPolicy policy = Policy("all");
  const auto configs = agent::NamedCommandConfigs(Inputs("nas", &policy));
  ASSERT_EQ(configs.size(), 2u);
  EXPECT_EQ(configs[0].topic, "homeassistant/button/nas/cmd_backup/config");
  EXPECT_EQ(configs[1].topic, "homeassistant/text/nas/cmd_volume/config");
  const json button = json::parse(configs[0].payload);
  const json text = json::parse(configs[1].payload);

  // The button platform: a command topic and what a press sends.
  for (const char* key : {"name", "unique_id", "command_topic", "payload_press", "device", "availability_topic"})
    EXPECT_TRUE(button.contains(key)) << key;
  EXPECT_EQ(button["unique_id"], "relaymon_nas_cmd_backup");
  EXPECT_EQ(button["command_topic"], "kelvane/systems/nas");
  EXPECT_EQ(json::parse(button["payload_press"].get<std::string>()), (json{{"cmd", "command"}, {"cmd_line", "backup"}}));

  // The text platform: a command topic (required), a mode of "text" or
  // "password", lengths 0 <= min <= max <= 255 (an entity state's limit),
  // and the pattern the frontend checks the value against.
  for (const char* key : {"name", "unique_id", "command_topic", "command_template", "pattern", "min", "max", "mode",
                          "device", "availability_topic"})
    EXPECT_TRUE(text.contains(key)) << key;
  EXPECT_EQ(text["command_topic"], "kelvane/systems/nas");
  EXPECT_EQ(text["mode"], "text");
  EXPECT_LE(0, text["min"].get<int>());
  EXPECT_LE(text["min"].get<int>(), text["max"].get<int>());
  EXPECT_LE(text["max"].get<int>(), 255);
  EXPECT_EQ(text["pattern"], "[0-9]{1,3}");
  EXPECT_FALSE(text.contains("state_topic"));  // optimistic: nothing reports a state

  // What the controller sends for a value passes the gate and runs the
  // entry with it; a value holding quotes stays one JSON string.
  for (const std::string value : {"40", "4\"0"}) {
    SCOPED_TRACE(value);
    const json sent = json::parse(Render(text["command_template"].get<std::string>(), value));
    EXPECT_EQ(sent, (json{{"cmd", "command"}, {"cmd_line", "volume"}, {"target", value}}));
    const auto refusal = policy.Refusal({"command", true, "volume", value});
    EXPECT_EQ(refusal.has_value(), value != "40");
  }
}

TEST(DiscoveryNamedCommands, EntitiesOfRefusedCommandsAreRemoved) {
  // "stats" and "suspend" refused: their buttons go; the router's switches
  // send "uci", which is refused too; nas_cmd's VM switches likewise.
  const agent::CommandPolicy policy = Policy("getstats", nullptr);
  for (const std::string host : {"asus", "router"}) {
    SCOPED_TRACE(host);
    auto in = Inputs(host, &policy);
    std::map<std::string, std::string> by_topic;
    for (const auto& m : agent::RoleConfigs(in)) by_topic[m.topic] = m.payload;
    std::map<std::string, std::string> open;
    for (const auto& m : agent::RoleConfigs(Inputs(host, nullptr))) open[m.topic] = m.payload;
    ASSERT_EQ(by_topic.size(), open.size()) << "the same topics, some of them emptied";
    for (const auto& [topic, payload] : open) {
      const bool commands = topic.find("/button/") != std::string::npos || topic.find("/switch/") != std::string::npos;
      EXPECT_EQ(by_topic[topic], commands ? "" : payload) << topic;
    }
  }
  EXPECT_EQ(agent::VmSwitchConfig(Inputs("nas", &policy), "web"), std::nullopt);
  EXPECT_TRUE(agent::NamedCommandConfigs(Inputs("nas", &policy)).empty());
  // "command" refused: the file's entries are no buttons either.
  const agent::CommandPolicy no_command = Policy("stats");
  EXPECT_TRUE(agent::NamedCommandConfigs(Inputs("nas", &no_command)).empty());
}

TEST(DiscoveryNamedCommands, EntitiesOfEntriesThatLeftTheFileAreCleared) {
  const agent::CommandPolicy policy = Policy("all");
  testing_support::RecordingPublisher session;
  agent::DiscoveryPublisher discovery(Inputs("nas", &policy), session);
  // (the machine's own configurations, buttons and text entities among them)
  const auto subs = discovery.Subscriptions();
  EXPECT_NE(std::find(subs.begin(), subs.end(), "homeassistant/+/nas/+/config"), subs.end());

  discovery.PublishAll();
  std::map<std::string, std::string> published;
  for (const auto& m : session.published()) published[m.topic] = m.payload;
  EXPECT_FALSE(published["homeassistant/button/nas/cmd_backup/config"].empty());
  EXPECT_FALSE(published["homeassistant/text/nas/cmd_volume/config"].empty());

  struct Case {
    std::string topic, payload;
    bool cleared;
  };
  const Case cases[] = {
      {"homeassistant/button/nas/cmd_old/config", "{\"name\":\"old\"}", true},        // left the file
      {"homeassistant/button/nas/cmd_volume/config", "{\"name\":\"volume\"}", true},  // now a text entity
      {"homeassistant/button/nas/cmd_backup/config", published["homeassistant/button/nas/cmd_backup/config"], false},
      {"homeassistant/text/nas/cmd_volume/config", "{}", false},
      {"homeassistant/button/nas/cmd_old/config", "", false},                      // already removed
      {"homeassistant/button/nas/suspend/config", "{}", false},                    // a built-in button
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.topic + " " + c.payload);
    session.Clear();
    EXPECT_TRUE(discovery.HandleMessage(c.topic, c.payload));
    const auto out = session.published();
    if (c.cleared) {
      ASSERT_EQ(out.size(), 1u);
      EXPECT_EQ(out[0].topic, c.topic);
      EXPECT_EQ(out[0].payload, "");
      EXPECT_TRUE(out[0].retain);
    } else {
      EXPECT_TRUE(out.empty());
    }
  }
}

}  // namespace
