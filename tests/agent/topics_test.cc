/*
 * Holds the exact topic strings that the agent's topic builders return, and the reading of an
 * object name back out of a switch config topic. Other programs subscribe by these strings, so a
 * change in any expected value here is a change of the interface. The builders are plain functions
 * of their arguments, so the cases need no setup and no order.
 */
#include "agent/topics.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

TEST(Topics, EachTopicForARootAndAHost) {
  struct Case {
    // Filled when the table is built, so builder results and the constant kRouterRecordTopic are
    // compared in the same way.
    std::string topic;
    const char* expected;
  };
  const Case cases[] = {
      {agent::AnnouncementTopic("kelvane"), "kelvane/status"},
      {agent::CommandTopic("kelvane", "desk"), "kelvane/systems/desk"},
      {agent::StatTopic("kelvane", "desk"), "kelvane/systems/desk/stat"},
      {agent::VmStateTopic("kelvane", "backup vm"), "kelvane/systems/nas/backup vm"},
      {agent::RouterStatsTopic("kelvane"), "kelvane/systems/router/stats"},
      {agent::StatsReplyTopic("kelvane", "desk"), "kelvane/status/desk"},
      {agent::SensorValuesTopic("kelvane", "desk"), "kelvane/monitor/desk"},
      {agent::FeedbackTopic("kelvane"), "kelvane/feedback"},
      {agent::NotifyEventTopic("kelvane", "box"), "kelvane/notify/box/event"},
      {agent::HealthReportTopic("desk"), "home-assistant/desk/hwstats"},
      {agent::kRouterRecordTopic, "home-assistant/router/hwstats"},
      {agent::DiscoveryConfigTopic("homeassistant", "binary_sensor", "my__box", "connectivity"),
       "homeassistant/binary_sensor/my__box/connectivity/config"},
      {agent::OwnConfigFilter("ha", "my__box"), "ha/+/my__box/+/config"},
      {agent::SwitchConfigFilter("ha", "my__box"), "ha/switch/my__box/+/config"},
      // A root of several levels is used as it is.
      {agent::StatTopic("site/house", "nas"), "site/house/systems/nas/stat"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.topic, c.expected);
}

TEST(Topics, SwitchConfigObjectReadsOnlyTheNodesSwitchTopics) {
  struct Case {
    const char* topic;
    // The object level alone, without the topic around it, or nullopt when the topic is not
    // exactly prefix, switch, node, one object and config.
    std::optional<std::string> object;
  };
  const Case cases[] = {
      {"ha/switch/nas/vm_web/config", "vm_web"},
      {"ha/switch/nas/fw/config", "fw"},
      {"ha/switch/nas//config", std::nullopt},          // no object level
      {"ha/switch/nas/a/b/config", std::nullopt},       // two levels
      {"ha/switch/nas2/vm_web/config", std::nullopt},   // another node
      {"ha/sensor/nas/vm_web/config", std::nullopt},    // another component
      {"other/switch/nas/vm_web/config", std::nullopt}, // another prefix
      {"ha/switch/nas/vm_web/configs", std::nullopt},
      {"ha/switch/nas/vm_web", std::nullopt},
      {"ha/switch/nas/config", std::nullopt},
  };
  // Prefix "ha" and node "nas" are fixed, so the topic alone decides. An empty string is not equal
  // to nullopt, so the case with the empty object level fails if "" is returned for it.
  for (const auto& c : cases) EXPECT_EQ(agent::SwitchConfigObject(c.topic, "ha", "nas"), c.object) << c.topic;
}

}  // namespace
