#include "agent/message_routing.h"

#include <gtest/gtest.h>

#include "agent/discovery_clear.h"
#include "agent/discovery_publisher.h"
#include "agent/topics.h"
#include "tests/agent/agent_env_test.h"

namespace {

using agent::MessageRoute;

agent::DiscoveryInputs Inputs(const std::string& host) {
  return {host, agent::RoleOf(host, "Linux"), "kelvane", "homeassistant", "1.0.10", "None"};
}

struct RouteCase {
  std::string topic;
  MessageRoute route;
};

// Routes every case with the real command topic and the real subscriptions
// of `host` (none while discovery is off).
void ExpectRoutes(const std::string& host, bool discovery, const std::vector<RouteCase>& cases) {
  testing_support::RecordingPublisher publisher;
  agent::DiscoveryPublisher of_host(Inputs(host), publisher);
  const auto filters = discovery ? of_host.Subscriptions() : std::vector<std::string>{};
  const std::string command_topic = agent::CommandTopic("kelvane", host);
  for (const auto& c : cases)
    EXPECT_EQ(agent::RouteOf(c.topic, command_topic, filters), c.route)
        << host << (discovery ? " (discovery on): " : ": ") << c.topic;
}

TEST(MessageRouting, OnlyTheCommandTopicItselfReachesTheDispatcher) {
  const auto C = MessageRoute::kCommands, D = MessageRoute::kDiscovery, X = MessageRoute::kDropped;
  const std::vector<RouteCase> nas{
      {"kelvane/systems/nas", C},
      // Around the command topic
      {"kelvane/systems/nas/", X},
      {"kelvane/systems/nas/stat", X},
      {"kelvane/systems/nas/web", X},
      {"kelvane/systems/nas//", X},
      {"kelvane/systems", X},
      {"kelvane/systems/", X},
      {"kelvane/systems/nasx", X},
      {"kelvane/systems/NAS", X},
      {"/kelvane/systems/nas", X},
      {"kelvane//systems/nas", X},
      {"kelvane", X},
      {"", X},
      // The controller's status
      {"homeassistant/status", D},
      {"homeassistant/status/", X},
      {"homeassistant/status/x", X},
      {"homeassistant", X},  // the prefix alone
      {"homeassistant/", X},
      {"homeassistant//status", X},
      // The NAS's own switches: "+" takes any one level, the empty one too
      {"homeassistant/switch/nas/vm_web/config", D},
      {"homeassistant/switch/nas//config", D},
      {"homeassistant/switch/nas/kelvane/config", D},
      {"homeassistant/switch/nas/a/b/config", X},  // an extra level
      {"homeassistant/switch/nas/config", X},
      {"homeassistant/switch/nas/vm_web", X},
      {"homeassistant/switch/nas/vm_web/config/", X},
      {"homeassistant/switch/nas/vm_web/config/x", X},
      {"homeassistant/switch/nas", X},
      {"homeassistant/switch/nas/", X},
      {"homeassistant/sensor/nas/vm_web/config", D},  // its own configurations, whatever the component
      {"homeassistant/sensor/nas/a/b/config", X},
      {"homeassistant/switch/asus/vm_web/config", X},
      {"homeassistant/switch//vm_web/config", X},
  };
  ExpectRoutes("nas", true, nas);

  // With discovery off nothing but the command topic is taken.
  ExpectRoutes("nas", false,
               {{"kelvane/systems/nas", C},
                {"homeassistant/status", X},
                {"homeassistant/switch/nas/vm_web/config", X},
                {"homeassistant/switch/nas//config", X}});
  // Every role reads the controller's status and its own configurations.
  ExpectRoutes("router", true,
               {{"kelvane/systems/router", C},
                {"kelvane/systems/router/stats", X},
                {"homeassistant/status", D},
                {"homeassistant/switch/router/fw/config", D},
                {"homeassistant/switch/router//config", D},
                {"homeassistant/switch/nas/fw/config", X}});
}

TEST(MessageRouting, TheControllersBirthTopicIsItsOwnSettingAndClearingTakesOnlyOwnConfigs) {
  const auto C = MessageRoute::kCommands, D = MessageRoute::kDiscovery, X = MessageRoute::kDropped;
  testing_support::RecordingPublisher publisher;
  agent::DiscoveryInputs in = Inputs("router");
  in.status_topic = "ha-birth/state";
  const std::string command_topic = agent::CommandTopic("kelvane", "router");
  const auto filters = agent::DiscoveryPublisher(in, publisher).Subscriptions();
  for (const auto& [topic, route] : std::vector<RouteCase>{
           {"ha-birth/state", D}, {"homeassistant/status", X}, {"kelvane/systems/router", C}})
    EXPECT_EQ(agent::RouteOf(topic, command_topic, filters), route) << topic;

  const auto clearing = agent::DiscoveryClearer(in, publisher).Subscriptions();
  for (const auto& [topic, route] : std::vector<RouteCase>{
           {"homeassistant/sensor/router/vpnclient1/config", D},
           {"homeassistant/switch/router//config", D},
           {"homeassistant/sensor/nas/vpnclient1/config", X},
           {"homeassistant/sensor/router/vpnclient1/config/x", X},
           {"ha-birth/state", X},
           {"homeassistant/status", X},
           {"kelvane/systems/router", C}})
    EXPECT_EQ(agent::RouteOf(topic, command_topic, clearing), route) << topic;
}

class MessageDelivery : public testing_support::AgentEnvTest {
 protected:
  void SetUp() override {
    AgentEnvTest::SetUp();
    SetHost("nas");
    t_.env.discovery = &discovery_;
    t_.env.clock = [this] { return now_; };
  }
  // Delivers one message; returns the messages the dispatcher got.
  std::vector<std::string> Deliver(const std::string& topic, const std::string& payload, bool retained = false) {
    if (!routes_) routes_ = std::make_unique<agent::MessageRoutes>(agent::RoutesOf(env()));
    std::vector<std::string> commands;
    agent::DeliverMessage(env(), *routes_, topic, payload, retained,
                          [&](const std::string& t, const std::string& p) { commands.push_back(t + " " + p); });
    return commands;
  }

  double now_ = 1000;
  std::unique_ptr<agent::MessageRoutes> routes_;  // made at the first delivery

  testing_support::RecordingPublisher discovery_publisher_;
  agent::DiscoveryPublisher discovery_{Inputs("nas"), discovery_publisher_};
};

TEST_F(MessageDelivery, CommandsComeOnlyFromTheCommandTopicAndNothingElseGoesUnreported) {
  const std::string command = R"({"cmd":"command","cmd_line":"id > /tmp/x"})";
  EXPECT_EQ(Deliver("kelvane/systems/nas", command), std::vector<std::string>{"kelvane/systems/nas " + command});
  EXPECT_TRUE(t_.log.lines().empty());

  struct Case {
    std::string topic, payload, log;
  };
  const std::vector<Case> cases{
      // The empty level matches the "+" of the switch filter; discovery does not understand it.
      {"homeassistant/switch/nas//config", command,
       R"(WARNING | Ignored a discovery message on "homeassistant/switch/nas//config": not one of this machine's)"},
      {"homeassistant/switch/nas/a.b/config", command,
       R"(WARNING | Ignored a discovery message on "homeassistant/switch/nas/a.b/config": not one of this machine's)"},
      {"homeassistant/status", command,
       R"(WARNING | Ignored a discovery message on "homeassistant/status": not one of this machine's)"},
      {"kelvane/systems/nas/", command,
       R"(WARNING | Dropped a message on "kelvane/systems/nas/": not this machine's command topic)"},
      {"kelvane/systems/nas/stat", "on",
       R"(WARNING | Dropped a message on "kelvane/systems/nas/stat": not this machine's command topic)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.topic);
    t_.log.Clear();
    now_ += 60;  // each one a burst of its own
    EXPECT_TRUE(Deliver(c.topic, c.payload).empty());
    EXPECT_EQ(t_.log.lines(), std::vector<std::string>{c.log});
  }
  EXPECT_TRUE(discovery_publisher_.published().empty());

  // What discovery understands it takes quietly: a configuration of its own
  // that it does not offer is removed, never run ...
  t_.log.Clear();
  EXPECT_TRUE(Deliver("homeassistant/switch/nas/other/config", command).empty());
  EXPECT_EQ(discovery_publisher_.published(),
            (std::vector<testing_support::PublishedMessage>{{"homeassistant/switch/nas/other/config", "", true}}));
  EXPECT_TRUE(t_.log.lines().empty());
  // ... and the controller's restart brings the configurations.
  discovery_publisher_.Clear();
  t_.log.Clear();
  EXPECT_TRUE(Deliver("homeassistant/status", "online").empty());
  EXPECT_FALSE(discovery_publisher_.published().empty());
  EXPECT_TRUE(t_.log.lines().empty());
}

// A command the broker kept would run again at every start and reconnection.
TEST_F(MessageDelivery, ARetainedCommandIsLoggedAndDroppedUnlessTheSettingRunsIt) {
  const std::string command = R"({"cmd":"command","cmd_line":"poweroff"})";
  const std::string warning =
      "WARNING | Ignored a retained command on kelvane/systems/nas: publish commands without retain";
  // Each delivery of the retained one (every subscription) gets its line.
  for (int delivery = 1; delivery <= 2; ++delivery) {
    EXPECT_TRUE(Deliver("kelvane/systems/nas", command, true).empty());
    EXPECT_EQ(t_.log.Count(warning.substr(10)), static_cast<size_t>(delivery));
  }
  EXPECT_EQ(Deliver("kelvane/systems/nas", command), std::vector<std::string>{"kelvane/systems/nas " + command})
      << "a live command runs";
  // The retain flag of other topics is discovery's business: the retained
  // configurations are how the NAS reads its switches back.
  t_.log.Clear();
  EXPECT_TRUE(Deliver("homeassistant/status", "online", true).empty());
  EXPECT_TRUE(t_.log.lines().empty());

  settings_.RETAINED_COMMANDS = "run";
  EXPECT_EQ(Deliver("kelvane/systems/nas", command, true),
            std::vector<std::string>{"kelvane/systems/nas " + command});
  EXPECT_TRUE(t_.log.lines().empty());
}

// A writer of the controller's status topic (anyone who may publish there)
// must not grow the log by a line per message.
TEST_F(MessageDelivery, IgnoredMessagesAreLoggedOncePerBurstWithTheirCount) {
  const std::string first = R"(WARNING | Ignored a discovery message on "homeassistant/status": not one of this machine's)";
  for (int i = 0; i < 1000; ++i) Deliver("homeassistant/status", "x");
  EXPECT_EQ(t_.log.lines(), std::vector<std::string>{first});
  // The count when the burst has been quiet for 10 s: at the next tick, or
  // at the first message of the next burst.
  now_ += 9.9;
  routes_->EndQuietBursts();
  EXPECT_EQ(t_.log.lines().size(), 1u);
  now_ += 0.1;
  routes_->EndQuietBursts();
  const std::string count = "WARNING | 999 more discovery messages ignored: not one of this machine's";
  EXPECT_EQ(t_.log.lines(), (std::vector<std::string>{first, count}));
  routes_->EndQuietBursts();
  EXPECT_EQ(t_.log.lines().size(), 2u) << "a count is written once";

  t_.log.Clear();
  Deliver("homeassistant/status", "x");
  Deliver("homeassistant/status", "x");
  now_ += 30;
  Deliver("homeassistant/status", "x");
  EXPECT_EQ(t_.log.lines(), (std::vector<std::string>{
                                first, "WARNING | 1 more discovery messages ignored: not one of this machine's", first}));

  // A flood without pause: two lines per 10 s at most.
  t_.log.Clear();
  for (int i = 0; i < 6000; ++i) {
    now_ += 0.005;
    Deliver("homeassistant/status", "x");
  }
  EXPECT_LE(t_.log.lines().size(), 1u + 2 * 3) << "30 s of messages";
}

TEST_F(MessageDelivery, WhileClearingOwnConfigsGoToTheClearerAndNeverToTheDispatcher) {
  testing_support::RecordingPublisher clear_publisher;
  agent::DiscoveryClearer clearer(Inputs("nas"), clear_publisher);
  t_.env.discovery = nullptr;
  t_.env.discovery_clear = &clearer;
  clearer.Subscribe();
  const std::string command = R"({"cmd":"command","cmd_line":"id > /tmp/x"})";
  EXPECT_TRUE(Deliver("homeassistant/switch/nas//config", command).empty());
  EXPECT_TRUE(Deliver("homeassistant/sensor/nas/stats_cpu/config", "{}").empty());
  EXPECT_TRUE(t_.log.lines().empty());
  EXPECT_TRUE(Deliver("homeassistant/status", "online").empty());
  EXPECT_EQ(t_.log.lines(),
            std::vector<std::string>{
                R"(WARNING | Dropped a message on "homeassistant/status": not this machine's command topic)"});
  auto removed = clearer.Clear(std::chrono::seconds(1), std::chrono::milliseconds(1));
  ASSERT_TRUE(removed);
  EXPECT_EQ(*removed, (std::vector<std::string>{"homeassistant/sensor/nas/stats_cpu/config",
                                                "homeassistant/switch/nas//config"}));
}

}  // namespace
