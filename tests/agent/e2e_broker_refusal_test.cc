// A broker that refuses the login (a wrong password): relaymon, run as a
// real child against a real mosquitto with a password file, says why in
// words, tells the service manager nothing until the broker accepts it, and
// its one-shot mode claims nothing.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/agent_process.h"
#include "tests/support/mosquitto_broker.h"
#include "tests/support/mqtt_subscriber.h"
#include "tests/support/notify_socket.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace std::chrono_literals;
using testing_support::AgentProcess;
using testing_support::MosquittoBroker;
using testing_support::MqttSubscriber;
using testing_support::NotifySocket;
using testing_support::TempDir;
using Stream = AgentProcess::Stream;

const std::string kRefusal = "the broker refused the login of user tobryn: not authorised";

// Log lines with `level` and `message`.
size_t LogCount(const AgentProcess& agent, const std::string& level, const std::string& message) {
  size_t n = 0;
  const std::string tail = " | " + level + " | " + message;
  for (const auto& line : agent.Lines(Stream::kLog))
    n += line.size() >= tail.size() && line.compare(line.size() - tail.size(), std::string::npos, tail) == 0;
  return n;
}

TEST(E2EBrokerRefusal, TheDaemonSaysWhyOnceAndIsReadyOnlyOnceAccepted) {
  MosquittoBroker broker;
  TempDir dir;
  NotifySocket notify(dir.Sub("notify"));
  const std::string agents_password = "the-agents-own-password";
  auto env = AgentProcess::IsolatedHostEnv(broker.port(), broker.user(), agents_password, "refused", dir.Sub("host"));
  env["RELAYMON_RECONNECT_JITTER"] = "0";
  env["NOTIFY_SOCKET"] = notify.path();
  AgentProcess agent({AgentProcess::RelaymonPath()}, env);

  // Two refused attempts: the designed line for each, the reason once.
  ASSERT_TRUE(agent.WaitForLine("Connected with result code 5", Stream::kStdout, 20s, 2))
      << agent.Read() << agent.Read(Stream::kStderr);
  ASSERT_TRUE(agent.WaitForLine("relaymon: " + kRefusal, Stream::kStderr));
  EXPECT_EQ(agent.Lines(Stream::kStderr), std::vector<std::string>{"relaymon: " + kRefusal});
  EXPECT_EQ(LogCount(agent, "WARNING", kRefusal), 1u) << agent.Read(Stream::kLog);
  EXPECT_EQ(LogCount(agent, "INFO", "Connected with result code 5"), 2u);
  EXPECT_FALSE(notify.WaitFor("READY=1", 0ms)) << "ready while the broker refuses the login";

  // The broker now takes the agent's password: the next attempt is accepted.
  broker.SetPassword(agents_password);
  ASSERT_TRUE(notify.WaitFor("READY=1", 30s)) << agent.Read();
  EXPECT_TRUE(agent.WaitForLine("Connected with result code 0"));

  // Refused again after a success: said again.
  broker.SetPassword("another-password");
  broker.Stop();
  broker.Start();
  ASSERT_TRUE(agent.WaitForLine("relaymon: " + kRefusal, Stream::kStderr, 20s, 2)) << agent.Read();
  EXPECT_EQ(LogCount(agent, "WARNING", kRefusal), 2u);
  EXPECT_FALSE(notify.WaitFor("READY=1", 0ms)) << "readiness is said once";
  EXPECT_TRUE(agent.Running());
}

TEST(E2EBrokerRefusal, OneShotSaysWhyExitsOneAndClaimsNothing) {
  MosquittoBroker broker;
  MqttSubscriber sub(broker.port(), broker.user(), broker.password(), "#");
  auto env = AgentProcess::BrokerEnv(broker.port(), broker.user(), "not-the-password", "oneshot");
  AgentProcess agent({AgentProcess::RelaymonPath(), "-p", "-t", "a/b", "-m", "hello"}, env);
  EXPECT_EQ(agent.WaitExit(), 1);
  EXPECT_EQ(agent.Read(Stream::kStderr), "relaymon: " + kRefusal + "\n");
  EXPECT_EQ(agent.Read(), "oneshot\n") << "no success line";
  // Only the start-up lines are logged.
  EXPECT_EQ(agent.Lines(Stream::kLog).size(), 4u);

  // The same call with the right password is delivered: the wait for the
  // broker's answer costs nothing of the message.
  env["RELAYMON_MQTT_PASSWORD"] = broker.password();
  AgentProcess accepted({AgentProcess::RelaymonPath(), "-p", "-t", "a/b", "-m", "hello"}, env);
  EXPECT_EQ(accepted.WaitExit(), 0) << accepted.Read(Stream::kStderr);
  EXPECT_EQ(accepted.Read(), "oneshot\nSend `hello` to topic `a/b`\n");
  auto m = sub.WaitFor("a/b", 10s);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->payload, "hello");
  EXPECT_EQ(sub.Count("a/b"), 1u) << "the refused call sent nothing";
}

// A listener that takes the connection and closes it without a word: the
// one-shot mode says so and exits 1.
TEST(E2EBrokerRefusal, OneShotSaysSoWhenTheBrokerHangsUpWithoutAnAnswer) {
  const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(listen(listener, 1), 0);
  ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len), 0);
  std::thread hang_up([listener] {
    const int c = accept(listener, nullptr, nullptr);
    char buf[256];
    if (c >= 0 && recv(c, buf, sizeof buf, 0) >= 0) close(c);  // the connection request, unanswered
  });
  auto env = AgentProcess::BrokerEnv(ntohs(addr.sin_port), "tobryn", "x", "oneshot");
  AgentProcess agent({AgentProcess::RelaymonPath(), "-p", "-t", "a/b", "-m", "hello"}, env);
  EXPECT_EQ(agent.WaitExit(), 1);
  hang_up.join();
  close(listener);
  const std::string err = agent.Read(Stream::kStderr);
  EXPECT_EQ(err.rfind("relaymon: the MQTT broker closed the connection without answering the connection request (", 0),
            0u)
      << err;
  EXPECT_EQ(agent.Read(), "oneshot\n");
}

}  // namespace
