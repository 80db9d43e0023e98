// The broker list end to end: relaymon and its one-shot publisher given two
// real mosquitto brokers, the first of which goes away.
#include <gtest/gtest.h>

#include "tests/support/agent_process.h"
#include "tests/support/mosquitto_broker.h"
#include "tests/support/mqtt_subscriber.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace std::chrono_literals;
using testing_support::AgentProcess;
using testing_support::MosquittoBroker;
using testing_support::MqttSubscriber;
using testing_support::ReceivedMessage;
using testing_support::TempDir;
using Stream = AgentProcess::Stream;

// Handed to WaitFor so that a message on the stat topic counts only when its payload is exactly
// "on"; any other state there is passed over.
bool IsOn(const ReceivedMessage& m) { return m.payload == "on"; }

class E2EFailover : public ::testing::Test {
 protected:

  // The first broker's port goes into the base environment, but the host setting is then replaced
  // by the whole list, whose entries each carry their own port. A test may therefore leave first_
  // out of the list.
  std::map<std::string, std::string> Env(const std::string& node, const std::string& hosts) {
    auto env = AgentProcess::IsolatedHostEnv(first_.port(), first_.user(), first_.password(), node, dir_.path());
    env["RELAYMON_MQTT_HOST"] = hosts;
    return env;
  }
  std::string Both() const {
    return "127.0.0.1:" + std::to_string(first_.port()) + ", 127.0.0.1:" + std::to_string(second_.port());
  }
  // The first broker's login serves for either one, since second_ is built with the same user.
  std::unique_ptr<MqttSubscriber> On(const MosquittoBroker& b, const std::string& topic = "#") {
    return std::make_unique<MqttSubscriber>(b.port(), first_.user(), first_.password(), topic);
  }

  // Must stay declared before second_, whose initializer reads it.
  MosquittoBroker first_;
  MosquittoBroker second_{MosquittoBroker::SameUserAs{first_}};  // the agent has one password
  TempDir dir_;
};

TEST_F(E2EFailover, FirstBrokerGoneTheAgentIsOnAtTheSecondAndAnswersThere) {
  // Both subscribers exist before the agent starts, so its earliest messages are seen and the zero
  // count at the second broker means something.
  auto at_first = On(first_);
  auto at_second = On(second_);
  AgentProcess agent({AgentProcess::RelaymonPath()}, Env("failer", Both()));
  // The first entry that answers takes the agent; the second sees nothing.
  ASSERT_TRUE(at_first->WaitFor("kelvane/systems/failer/stat", 15s, IsOn)) << agent.Read(Stream::kStderr);
  EXPECT_EQ(at_second->Count("kelvane/status"), 0u);

  first_.Stop();
  ASSERT_TRUE(at_second->WaitFor("kelvane/systems/failer/stat", 15s, IsOn)) << agent.Read();
  EXPECT_TRUE(at_second->WaitFor("kelvane/status", 1s));
  // The 2 asks for the line's second appearance, one per broker; the first connection's line alone
  // cannot satisfy it.
  ASSERT_TRUE(agent.WaitForLine("Connected with result code 0", Stream::kStdout, 5s, 2));
  at_second->Publish("kelvane/systems/failer", R"({"cmd": "getstats"})");
  EXPECT_TRUE(at_second->WaitFor("kelvane/monitor/failer", 15s)) << agent.Read();
}

// A first entry that nothing answers is passed over at start-up, for the
// daemon and for the one-shot publisher alike.
TEST_F(E2EFailover, DeadFirstEntryIsPassedOverAtStartAndByTheOneShotPublisher) {
  const std::string hosts =
      "127.0.0.1:" + std::to_string(testing_support::FreeLoopbackPort()) + ",127.0.0.1:" +
      std::to_string(second_.port());
  auto at_second = On(second_);
  {
    // The inner block ends this daemon before the publisher runs under the same node name.
    AgentProcess agent({AgentProcess::RelaymonPath()}, Env("skipper", hosts));
    ASSERT_TRUE(at_second->WaitFor("kelvane/systems/skipper/stat", 15s, IsOn)) << agent.Read(Stream::kStderr);
  }
  AgentProcess one_shot({AgentProcess::RelaymonPath(), "-p", "-t", "fleet/note", "-m", "through the list"},
                        Env("skipper", hosts));
  EXPECT_EQ(one_shot.WaitExit(), 0) << one_shot.Read(Stream::kStderr);
  auto note = at_second->WaitFor("fleet/note");
  ASSERT_TRUE(note);
  EXPECT_EQ(note->payload, "through the list");
}

// No entry answers: start-up ends with every broker's failure, status 1.
TEST_F(E2EFailover, NoBrokerAnsweringEndsTheStartNamingEach) {
  // One port serves both loopback addresses; the brackets keep the colons of ::1 apart from the
  // one before the port.
  const int a = testing_support::FreeLoopbackPort();
  const std::string hosts = "127.0.0.1:" + std::to_string(a) + ",[::1]:" + std::to_string(a);
  AgentProcess agent({AgentProcess::RelaymonPath()}, Env("nobody", hosts));
  EXPECT_EQ(agent.WaitExit(), 1);
  const std::string err = agent.Read(Stream::kStderr);
  EXPECT_NE(err.find("Cannot connect to the MQTT broker 127.0.0.1:" + std::to_string(a) + ": "), std::string::npos)
      << err;
  // The leading "; " shows that this failure follows another in the same message, rather than
  // replacing it.
  EXPECT_NE(err.find("; Cannot connect to the MQTT broker [::1]:" + std::to_string(a) + ": "), std::string::npos)
      << err;
}

}  // namespace
