// relaymon on a clustered broker: a real two-node RabbitMQ cluster (its MQTT
// plugin), the agent connected to node A and the controller's side to node
// B. One cluster serves every case (it takes half a minute to start); the
// case that kills a node runs last.
#include <gtest/gtest.h>

#include <csignal>
#include <memory>

#include "tests/support/agent_process.h"
#include "tests/support/mqtt_subscriber.h"
#include "tests/support/rabbitmq_cluster.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace std::chrono_literals;
using testing_support::AgentProcess;
using testing_support::MqttSubscriber;
using testing_support::RabbitmqCluster;
using testing_support::ReceivedMessage;
using testing_support::TempDir;
using Stream = AgentProcess::Stream;

bool IsOn(const ReceivedMessage& m) { return m.payload == "on"; }

class E2ECluster : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!RabbitmqCluster::Available()) return;
    try {
      cluster_ = new RabbitmqCluster;
    } catch (const std::exception& e) {
      *start_failure_ = e.what();
    }
  }
  static void TearDownTestSuite() {
    delete cluster_;
    cluster_ = nullptr;
  }
  void SetUp() override {
    if (!RabbitmqCluster::Available()) GTEST_SKIP() << "rabbitmq-server is not installed (scripts/deps)";
    ASSERT_NE(cluster_, nullptr) << *start_failure_;
  }

  static int Port(int node) { return cluster_->port(node); }
  std::map<std::string, std::string> Env(const std::string& node, int broker_node = 0) {
    return AgentProcess::IsolatedHostEnv(Port(broker_node), cluster_->user(), cluster_->password(), node,
                                         dir_.path());
  }
  std::unique_ptr<MqttSubscriber> At(int node, const std::string& filter = "#") {
    return std::make_unique<MqttSubscriber>(Port(node), cluster_->user(), cluster_->password(), filter);
  }

  // Sends "getstats" until the reply comes: a subscription is a write
  // across the cluster, so it may take effect a moment after "on" arrives.
  static bool Answers(MqttSubscriber& controller, const std::string& host) {
    for (int attempt = 0; attempt < 15; ++attempt) {
      controller.Publish("kelvane/systems/" + host, R"({"cmd": "getstats"})");
      if (controller.WaitFor("kelvane/monitor/" + host, 1s)) return true;
    }
    return false;
  }

  static RabbitmqCluster* cluster_;
  static std::string* start_failure_;
  TempDir dir_;
};

RabbitmqCluster* E2ECluster::cluster_ = nullptr;
std::string* E2ECluster::start_failure_ = new std::string;

// Announcement, "on", a command and its reply, and the will all cross from
// node to node.
TEST_F(E2ECluster, AgentOnOneNodeIsSeenAndAnsweredFromTheOther) {
  auto controller = At(1);
  AgentProcess agent({AgentProcess::RelaymonPath()}, Env("crossing"));
  auto ann = controller->WaitFor("kelvane/status", 20s);
  ASSERT_TRUE(ann) << agent.Read(Stream::kStderr);
  EXPECT_EQ(ann->payload, "{'action':'connect', 'system':'crossing', 'ip': '127.0.0.1', "
                          "'mac':'00:11:22:aa:bb:cc', 'ver':'1.3'}");
  ASSERT_TRUE(controller->WaitFor("kelvane/systems/crossing/stat", 10s, IsOn));

  EXPECT_TRUE(Answers(*controller, "crossing")) << agent.Read();
  controller->Publish("kelvane/systems/crossing", R"({"cmd": "stats"})");
  EXPECT_TRUE(controller->WaitFor("kelvane/status/crossing", 15s)) << agent.Read();

  agent.Kill(SIGKILL);
  auto off = controller->WaitFor("kelvane/systems/crossing/stat", 20s,
                                 [](const ReceivedMessage& m) { return m.payload == "off"; });
  ASSERT_TRUE(off);
  EXPECT_FALSE(off->retain);
}

// The retained "on" stays on the node that took it; the controller's birth
// message, sent on the other node, brings "on" to it again.
TEST_F(E2ECluster, RetainedOnStaysOnItsNodeAndTheControllersBirthBringsItAgain) {
  auto env = Env("birthday");
  env["RELAYMON_HA_DISCOVERY"] = "on";
  AgentProcess agent({AgentProcess::RelaymonPath()}, env);
  {
    auto same_node = At(0, "kelvane/systems/birthday/stat");
    ASSERT_TRUE(same_node->WaitFor("kelvane/systems/birthday/stat", 20s, IsOn)) << agent.Read(Stream::kStderr);
  }
  auto controller = At(1);
  EXPECT_FALSE(controller->WaitFor("kelvane/systems/birthday/stat", 2s)) << "retained messages cross nodes now";

  controller->Publish("homeassistant/status", "online");
  EXPECT_TRUE(controller->WaitFor("kelvane/systems/birthday/stat", 15s, IsOn)) << agent.Read();
  EXPECT_TRUE(controller->WaitFor("homeassistant/binary_sensor/birthday/connectivity/config", 5s));
}

// Node A dies: an agent given both nodes is "on" at node B and answers
// there. Runs last: node A stays down.
TEST_F(E2ECluster, ZzNodeKilledTheAgentMovesToTheOtherNode) {
  auto env = Env("mover");
  env["RELAYMON_MQTT_HOST"] = "127.0.0.1:" + std::to_string(Port(0)) + ",127.0.0.1:" + std::to_string(Port(1));
  AgentProcess agent({AgentProcess::RelaymonPath()}, env);
  auto controller = At(1);
  ASSERT_TRUE(controller->WaitFor("kelvane/systems/mover/stat", 20s, IsOn)) << agent.Read(Stream::kStderr);
  controller->Clear();

  cluster_->KillNode(0);
  ASSERT_TRUE(controller->WaitFor("kelvane/systems/mover/stat", 30s, IsOn)) << agent.Read();
  EXPECT_TRUE(Answers(*controller, "mover")) << agent.Read();
}

}  // namespace
