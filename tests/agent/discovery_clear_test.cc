#include "agent/discovery_clear.h"

#include <gtest/gtest.h>

#include "tests/support/recording_publisher.h"

namespace {

using namespace std::chrono_literals;
using testing_support::PublishedMessage;

agent::DiscoveryInputs Inputs() { return {"my_box", agent::RoleOf("my_box", "Linux"), "kelvane", "ha", "1.0.10", "None"}; }

TEST(DiscoveryClearer, RemovesWhatTheBrokerHandedOverAndThenTakesNothingMore) {
  testing_support::RecordingPublisher session;
  agent::DiscoveryClearer clearer(Inputs(), session);
  EXPECT_EQ(clearer.Subscriptions(), std::vector<std::string>{"ha/+/my__box/+/config"});
  clearer.Subscribe();
  ASSERT_EQ(session.subscriptions().size(), 1u);
  EXPECT_EQ(session.subscriptions()[0].topic, "ha/+/my__box/+/config");

  // What the broker keeps: two configurations, one already removed, one
  // coming twice.
  for (const auto& [topic, payload] : std::vector<std::pair<std::string, std::string>>{
           {"ha/sensor/my__box/cpu_temp/config", "{}"},
           {"ha/switch/my__box/vm_web/config", R"({"name":"web"})"},
           {"ha/button/my__box/suspend/config", ""},
           {"ha/sensor/my__box/cpu_temp/config", "{}"}})
    EXPECT_TRUE(clearer.HandleMessage(topic, payload));
  auto removed = clearer.Clear(1s, 10ms);
  ASSERT_TRUE(removed);
  EXPECT_EQ(*removed, (std::vector<std::string>{"ha/sensor/my__box/cpu_temp/config", "ha/switch/my__box/vm_web/config"}));
  EXPECT_EQ(session.attempts(), (std::vector<PublishedMessage>{{"ha/sensor/my__box/cpu_temp/config", "", true, true},
                                                               {"ha/switch/my__box/vm_web/config", "", true, true}}));

  // Then as with discovery off: its own empty messages coming back, or a
  // configuration published later, are taken without a word and removed
  // no more, and a reconnection subscribes to nothing.
  session.Clear();
  EXPECT_TRUE(clearer.HandleMessage("ha/sensor/my__box/cpu_temp/config", ""));
  EXPECT_TRUE(clearer.HandleMessage("ha/sensor/my__box/mem_util/config", "{}"));
  clearer.Subscribe();
  EXPECT_TRUE(session.subscriptions().empty());
  EXPECT_TRUE(session.attempts().empty());
}

TEST(DiscoveryClearer, WithoutAConnectionInTimeNothingIsRemoved) {
  testing_support::RecordingPublisher session;
  agent::DiscoveryClearer clearer(Inputs(), session);
  EXPECT_EQ(clearer.Clear(10ms, 10ms), std::nullopt);
  // A connection that comes later finds the clearing over.
  clearer.Subscribe();
  EXPECT_TRUE(clearer.HandleMessage("ha/sensor/my__box/cpu_temp/config", "{}"));
  EXPECT_TRUE(session.subscriptions().empty());
  EXPECT_TRUE(session.attempts().empty());
}

}  // namespace
