// relaymon against a broker that an unprivileged local user stands in for:
// a listener of the user "nobody" on the broker's loopback port, at the
// first connection and between two connections (the real broker stopped,
// its port taken over, then the broker back). The listener keeps whatever
// reaches it: no byte, above all not the password, may.
#include <gtest/gtest.h>

#include <unistd.h>

#include "tests/support/agent_process.h"
#include "tests/support/foreign_listener.h"
#include "tests/support/mosquitto_broker.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace std::chrono_literals;
using testing_support::AgentProcess;
using testing_support::ForeignListener;
using testing_support::MosquittoBroker;
using testing_support::TempDir;
using testing_support::WriteFile;
using Stream = AgentProcess::Stream;

class E2EBrokerTrust : public ::testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to listen as another user";
  }
  std::map<std::string, std::string> Env(const std::string& node) {
    return AgentProcess::IsolatedHostEnv(broker_.port(), broker_.user(), broker_.password(), node, dir_.path());
  }
  static std::string Refusal(int port) {
    const std::string at = "127.0.0.1:" + std::to_string(port);
    return "Cannot connect to the MQTT broker " + at + ": refused: the socket answering on " + at +
           " belongs to user nobody (uid 65534), not to root, a system account (uid below 1000) or the agent's "
           "own user; the password was not sent";
  }
  static size_t CountLines(const std::vector<std::string>& lines, const std::string& text) {
    return static_cast<size_t>(std::count_if(lines.begin(), lines.end(), [&](const std::string& l) {
      return l.find(text) != std::string::npos;
    }));
  }

  MosquittoBroker broker_;
  TempDir dir_;
};

// The daemon and the one-shot publisher both end at once with the reason;
// the listener saw their connections (the check was made on them) and not
// one byte.
TEST_F(E2EBrokerTrust, FirstConnectionToAnUnprivilegedUsersListenerIsRefused) {
  const int port = testing_support::FreeLoopbackPort();
  ForeignListener listener(port);
  ASSERT_EQ(listener.uid(), 65534u);
  const std::vector<std::vector<std::string>> modes = {
      {AgentProcess::RelaymonPath()},
      {AgentProcess::RelaymonPath(), "-p", "-t", "some/topic", "-m", "hello"},
  };
  int connections = 0;
  for (const auto& argv : modes) {
    SCOPED_TRACE(argv.size() == 1 ? "daemon" : "one-shot");
    auto env = Env("trusting");
    env["RELAYMON_MQTT_PORT"] = std::to_string(port);
    AgentProcess agent(argv, env);
    EXPECT_EQ(agent.WaitExit(), 1);
    EXPECT_EQ(agent.Read(Stream::kStderr), Refusal(port) + "\n");
    ASSERT_TRUE(listener.WaitForClosedConnections(++connections, 15s));
  }
  EXPECT_EQ(listener.Received(), "");
}

// Connected to the real broker (root's), the agent loses it; a user's
// listener takes the port. Every reconnection is refused before the password
// leaves, reported once on the console and in the log, and the agent keeps
// trying until the real broker is back.
TEST_F(E2EBrokerTrust, BrokerTakenOverBetweenTwoConnectionsIsRefusedUntilItComesBack) {
  AgentProcess agent({AgentProcess::RelaymonPath()}, Env("takeover"));
  ASSERT_TRUE(agent.WaitForLine("Connected with result code 0")) << agent.Read(Stream::kStderr);

  broker_.Stop();
  {
    ForeignListener listener(broker_.port());
    // Two refused reconnections (1, 4, 9, 10 s apart).
    ASSERT_TRUE(listener.WaitForClosedConnections(2, 45s)) << agent.Read();
    EXPECT_EQ(listener.Received(), "");
    EXPECT_TRUE(agent.Running());
    EXPECT_EQ(CountLines(agent.Lines(), Refusal(broker_.port())), 1u) << agent.Read();
    EXPECT_EQ(CountLines(agent.Lines(Stream::kLog), Refusal(broker_.port())), 1u);
    EXPECT_NE(agent.Read(Stream::kLog).find("WARNING"), std::string::npos);
  }
  broker_.Start();
  EXPECT_TRUE(agent.WaitForLine("Connected with result code 0", Stream::kStdout, 30s, 2)) << agent.Read();
}

}  // namespace
