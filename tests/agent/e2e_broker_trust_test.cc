// relaymon against a broker that an unprivileged local user stands in for:
// a listener of the user "nobody" on the broker's loopback port, at the
// first connection and between two connections (the real broker stopped,
// its port taken over, then the broker back), quick or slow to accept. The
// listener keeps whatever reaches it: no byte, above all not the password,
// may. A slow listener of root, on the other hand, must get CONNECT.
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
using testing_support::ListenerOptions;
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

  // The daemon and the one-shot publisher, each connecting first to a user's
  // listener: both end at once with the reason; the listener saw their
  // connections (the check was made on them) and not one byte.
  void ExpectFirstConnectionsRefused(ListenerOptions options) {
    const int port = testing_support::FreeLoopbackPort();
    ForeignListener listener(port, options);
    ASSERT_EQ(listener.uid(), 65534u);
    int connections = 0;
    for (const auto& argv : Modes()) {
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

  // Connected to the real broker (root's), the daemon loses it; a user's
  // listener takes the port. Every reconnection is refused before the
  // password leaves, reported once on the console and in the log, and the
  // agent keeps trying until the real broker is back.
  void ExpectTakeoverRefusedUntilTheBrokerIsBack(ListenerOptions options) {
    AgentProcess agent({AgentProcess::RelaymonPath()}, Env("takeover"));
    ASSERT_TRUE(agent.WaitForLine("Connected with result code 0")) << agent.Read(Stream::kStderr);

    broker_.Stop();
    {
      ForeignListener listener(broker_.port(), options);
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

  static std::vector<std::vector<std::string>> Modes() {
    return {
        {AgentProcess::RelaymonPath()},
        {AgentProcess::RelaymonPath(), "-p", "-t", "some/topic", "-m", "hello"},
    };
  }

  MosquittoBroker broker_;
  TempDir dir_;
};

TEST_F(E2EBrokerTrust, FirstConnectionToAnUnprivilegedUsersListenerIsRefused) { ExpectFirstConnectionsRefused({}); }

TEST_F(E2EBrokerTrust, BrokerTakenOverBetweenTwoConnectionsIsRefusedUntilItComesBack) {
  ExpectTakeoverRefusedUntilTheBrokerIsBack({});
}

// The same user's listener, now taking each connection only 700 ms after it
// reached the accept queue. This guards against a kernel behaviour, not a
// rare race: until the listener accept()s it, the server half of a loopback
// connection has no socket inode, and Linux 6.1 (Debian 12's kernel) reports
// its owner as uid 0, in /proc/net/tcp and in sock_diag's connection entries
// alike. A check that takes the owner of the peer's end of the connection
// therefore sees root and sends CONNECT with the password to the user. Newer
// kernels report the listener's uid there, so on them this case passes even
// against such a check: the ctest E2EKernelVm.BrokerTrustOnDebian12Kernel
// runs this file inside a VM that boots Debian 12's kernel. Only the owner
// of the listening socket says who reads the bytes.
TEST_F(E2EBrokerTrust, SlowAcceptingListenerOfAUserGetsNoPassword) {
  const ListenerOptions slow{.accept_delay = 700ms};
  {
    SCOPED_TRACE("first connection");
    ExpectFirstConnectionsRefused(slow);
  }
  if (HasFatalFailure()) return;
  SCOPED_TRACE("reconnection");
  ExpectTakeoverRefusedUntilTheBrokerIsBack(slow);
}

// A broker of root that is slow to accept (busy, or just started) is trusted
// all the same: a connection still in the accept queue is not refused for
// want of an owner. The listener never answers; what it gets is the start of
// an MQTT CONNECT (fixed header 0x10, the remaining length in one to four
// bytes, then the protocol name "MQTT" with its two-byte length).
TEST_F(E2EBrokerTrust, SlowAcceptingRootListenerIsTrusted) {
  for (const auto& argv : Modes()) {
    SCOPED_TRACE(argv.size() == 1 ? "daemon" : "one-shot");
    const int port = testing_support::FreeLoopbackPort();
    ForeignListener listener(port, {.owner = ListenerOptions::Owner::kRoot, .accept_delay = 700ms});
    auto env = Env("slow-root");
    env["RELAYMON_MQTT_PORT"] = std::to_string(port);
    AgentProcess agent(argv, env);
    ASSERT_TRUE(listener.WaitForReceived(12, 15s)) << agent.Read(Stream::kStderr);
    const std::string got = listener.Received();
    EXPECT_EQ(static_cast<unsigned char>(got[0]), 0x10u);
    size_t name = 1;
    while (name < 5 && (static_cast<unsigned char>(got[name]) & 0x80) != 0) ++name;
    EXPECT_EQ(got.substr(name + 1, 6), std::string("\0\4MQTT", 6));
    EXPECT_EQ(agent.Read(Stream::kStderr), "");
  }
}

}  // namespace
