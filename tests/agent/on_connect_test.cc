/*
 * Runs agent::on_connect with recorders in place of the broker, the command runner and the sleep,
 * and checks the order of its steps: a pause, the announcement, the "on" state, discovery configs
 * if there are any, the role's report, then the subscriptions. The recorders share no clock, so
 * Run tags each pause and subscription with the number of publishes attempted before it. Comparing
 * those numbers with the publish list gives one timeline.
 */
#include "agent/on_connect.h"

#include <gtest/gtest.h>

#include "agent/discovery_publisher.h"
#include "agent/settings.h"
#include "tests/agent/agent_env_test.h"

namespace {

using testing_support::PublishedMessage;
using testing_support::RecordedCall;

// Compared character by character: single quotes, and a blank after the colon of 'ip' but not
// after the others. A missing MAC goes out as the quoted word None.
TEST(ConnectAnnouncement, ExactText) {
  agent::HostIdentity id;
  id.host = "nas";
  id.IP = "192.168.1.20";
  id.mac = "00:11:32:aa:bb:cc";
  EXPECT_EQ(agent::ConnectAnnouncement(id, agent::VERS),
            "{'action':'connect', 'system':'nas', 'ip': '192.168.1.20', 'mac':'00:11:32:aa:bb:cc', 'ver':'1.3'}");
  id.host = "desk";
  id.IP = "127.0.0.1";
  id.mac = "None";
  EXPECT_EQ(agent::ConnectAnnouncement(id, agent::VERS),
            "{'action':'connect', 'system':'desk', 'ip': '127.0.0.1', 'mac':'None', 'ver':'1.3'}");
}

class OnConnect : public testing_support::AgentEnvTest {
 protected:
  // Runs the handler, recording the order of pause, publishes and subscribe.
  void Run(int rc, agent::DiscoveryPublisher* discovery = nullptr) {
    // Stands in for the real sleep, so the tests don't wait. The count is taken at the moment of
    // the pause: "pause 1 after 0" means one second before the first publish.
    t_.env.sleep_seconds = [this](int seconds) {
      events_.push_back("pause " + std::to_string(seconds) + " after " +
                        std::to_string(publisher_.attempts().size()));
    };
    t_.env.discovery = discovery;
    agent::on_connect(env(), rc);
    // Subscriptions are added once the handler has returned, so they follow the pauses in events_
    // whatever the real order was. The number after "after" is what proves the order.
    for (const auto& sub : publisher_.subscriptions())
      events_.push_back("subscribe " + sub.topic + " after " + std::to_string(sub.after_attempts));
  }
  // Grows with each Run; a test that runs the handler twice has to clear it in between.
  std::vector<std::string> events_;
};

// Result code 5 stands for a refused connection: the code is printed and logged, and the remaining
// steps run as they do for 0.
TEST_F(OnConnect, AnnouncesMarksOnAndSubscribesEvenWhenRefused) {
  settings_.TOPIC_ROOT = "root";
  SetHost("desk", "10.0.0.5", "None");
  Run(5);
  EXPECT_EQ(console_.text(), "Connected with result code 5\nroot/systems/desk\n");
  EXPECT_EQ(LogMessages(), (std::vector<std::string>{"Connected with result code 5", "root/systems/desk"}));
  EXPECT_EQ(publisher_.attempts(),
            (std::vector<PublishedMessage>{
                {"root/status",
                 "{'action':'connect', 'system':'desk', 'ip': '10.0.0.5', 'mac':'None', 'ver':'1.3'}", false},
                {"root/systems/desk/stat", "on", true}}));
  EXPECT_EQ(events_, (std::vector<std::string>{"pause 1 after 0", "subscribe root/systems/desk after 2"}));
  EXPECT_TRUE(runner_.calls().empty()) << "no role report for other hosts";
}

TEST_F(OnConnect, RoleReportsRunBeforeTheSubscription) {
  // Answers the VM listing with one running machine, vm1, and other commands with "running" and
  // status 0.
  runner_.SetResponder([](const RecordedCall& c) -> platform::CaptureResult {
    if (c.shell.find("list --all") != std::string::npos) return {" Id Name State\n---\n 1    vm1    running", 0};
    return {"running", 0};
  });
  for (const char* host : {"router", "nas"}) {
    SCOPED_TRACE(host);
    SetHost(host);
    // The recorders outlive one pass of the loop. Without clearing them, indexes 1 and 2 below
    // would still point at the router's messages during the nas pass.
    publisher_.Clear();
    events_.clear();
    runner_.Clear();
    Run(0);
    auto published = publisher_.attempts();
    ASSERT_GE(published.size(), 3u);
    EXPECT_EQ(published[1].topic, std::string("kelvane/systems/") + host + "/stat");
    if (std::string(host) == "router") {
      EXPECT_EQ(published[2].topic, "home-assistant/router/hwstats");
    } else {
      EXPECT_EQ(published[2].topic.rfind("kelvane/systems/nas/", 0), 0u);
    }
    EXPECT_FALSE(runner_.calls().empty());
    // The count equals the whole publish list, so nothing was published after the subscription.
    EXPECT_EQ(events_.back(), "subscribe kelvane/systems/" + std::string(host) + " after " +
                                  std::to_string(published.size()));
  }
}

TEST_F(OnConnect, DiscoveryConfigsFollowTheAnnouncementAndItsTopicsTheSubscription) {
  runner_.SetResponder([](const RecordedCall& c) -> platform::CaptureResult {
    if (c.shell.find("list --all") != std::string::npos) return {" Id Name State\n---\n 1    vm1    running", 0};
    return {"running", 0};
  });
  SetHost("nas");
  agent::DiscoveryInputs in{"nas", agent::RoleOf("nas", "Linux"), "kelvane", "ha", "1.0.10", "None"};
  // Publishes through the same recorder as the handler, so the configs appear in one list with the
  // other messages.
  agent::DiscoveryPublisher discovery(in, publisher_);
  Run(0, &discovery);

  std::vector<std::string> topics;
  for (const auto& m : publisher_.attempts()) topics.push_back(m.topic);
  std::vector<std::string> expected{"kelvane/status", "kelvane/systems/nas/stat"};
  // The expected topics come from RoleConfigs itself, so this test checks where the configs stand,
  // not what they are called.
  for (const auto& m : agent::RoleConfigs(in)) expected.push_back(m.topic);
  expected.push_back("kelvane/systems/nas/vm1");       // the VM report
  expected.push_back(agent::VmSwitchTopic(in, "vm1"));  // and the switch of the machine it found
  EXPECT_EQ(topics, expected);
  const std::string n = std::to_string(expected.size());
  EXPECT_EQ(events_, (std::vector<std::string>{"pause 1 after 0", "subscribe kelvane/systems/nas after " + n,
                                               "subscribe homeassistant/status after " + n,  // not under the prefix
                                               "subscribe ha/+/nas/+/config after " + n}));
}

TEST_F(OnConnect, AFailingRoleReportStillSubscribes) {
  SetHost("router");
  // Each command throws. If the handler let that out, Run would end before it copies the
  // subscriptions.
  runner_.SetResponder([](const RecordedCall&) -> platform::CaptureResult {
    throw platform::ProcessError("cannot start /bin/sh");
  });
  Run(0);
  ASSERT_FALSE(events_.empty());
  EXPECT_EQ(events_.back().rfind("subscribe kelvane/systems/router", 0), 0u);
}

}  // namespace
