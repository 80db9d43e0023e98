// What a supervised deployment relies on, proven with the real daemon: the
// service manager's readiness and watchdog protocol over NOTIFY_SOCKET, and
// TLS to a real mosquitto listener with certificates made by openssl.
#include <gtest/gtest.h>

#include <chrono>

#include "tests/support/agent_process.h"
#include "tests/support/mosquitto_broker.h"
#include "tests/support/mqtt_subscriber.h"
#include "tests/support/notify_socket.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tls_material.h"

namespace {

using namespace std::chrono_literals;
using testing_support::AgentProcess;
using testing_support::MosquittoBroker;
using testing_support::MqttSubscriber;
using testing_support::NotifySocket;
using testing_support::TempDir;
using Stream = AgentProcess::Stream;

TEST(E2EServiceNotify, ReadyOnceAfterConnectingThenWatchdogFromEveryTick) {
  MosquittoBroker broker;
  TempDir dir;
  // The socket must exist before the agent starts, or the first notification would have nowhere to
  // go.
  NotifySocket notify(dir.Sub("notify"));
  auto env = AgentProcess::BrokerEnv(broker.port(), broker.user(), broker.password(), "desk");
  env["NOTIFY_SOCKET"] = dir.Sub("notify");
  AgentProcess agent({AgentProcess::RelaymonPath()}, env);

  // Messages are read in the order they were sent, so a watchdog ping ahead of readiness fails
  // here, and a second READY=1 fails in the loop below.
  EXPECT_EQ(notify.Next(15s), "READY=1");
  // Ticks come every 5 seconds; each one pings the watchdog, and readiness
  // is never repeated.
  for (int tick = 0; tick < 2; ++tick) EXPECT_EQ(notify.Next(15s), "WATCHDOG=1") << "tick " << tick;
  EXPECT_TRUE(agent.Running());
}

TEST(E2EServiceNotify, NoReadinessWhenTheFirstConnectionFails) {
  TempDir dir;
  NotifySocket notify(dir.Sub("notify"));
  auto env = AgentProcess::BrokerEnv(testing_support::FreeLoopbackPort(), "u", "p", "desk");
  env["NOTIFY_SOCKET"] = dir.Sub("notify");
  AgentProcess agent({AgentProcess::RelaymonPath()}, env);
  // Waiting for the exit first is what lets the next check be short: a process that has ended
  // sends nothing more, so 200 ms of silence, returned as an empty string, is conclusive.
  EXPECT_EQ(agent.WaitExit(), 1);
  EXPECT_EQ(notify.Next(200ms), "");
}

// googletest builds a new fixture for each test, so each has its own certificates. They outlive
// the brokers and agents, which are locals of the test body and are destroyed first.
class E2ETls : public ::testing::Test {
 protected:
  testing_support::TlsMaterial tls_;
};

TEST_F(E2ETls, DaemonAndOneShotConnectWithTheRightCa) {
  // The last value says whether the broker demands a client certificate; here the client just
  // checks the broker's.
  MosquittoBroker broker({tls_.ca(), tls_.server_cert(), tls_.server_key(), false});
  MqttSubscriber sub(broker.port(), broker.user(), broker.password(), "#", tls_.ca());
  auto env = AgentProcess::BrokerEnv(broker.port(), broker.user(), broker.password(), "desk");
  env["RELAYMON_MQTT_CAFILE"] = tls_.ca();

  AgentProcess daemon({AgentProcess::RelaymonPath()}, env);
  auto on = sub.WaitFor("kelvane/systems/desk/stat", 15s);
  ASSERT_TRUE(on) << daemon.Read(Stream::kStderr);
  EXPECT_EQ(on->payload, "on");

  // The daemon is still connected while this second process runs under the same node name and
  // settings, so the one-shot mode must also work beside it.
  AgentProcess one_shot({AgentProcess::RelaymonPath(), "-p", "-t", "tls/check", "-m", "sealed"}, env);
  ASSERT_EQ(one_shot.WaitExit(), 0) << one_shot.Read(Stream::kStderr);
  auto m = sub.WaitFor("tls/check", 10s);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->payload, "sealed");
}

TEST_F(E2ETls, ClientCertificateIsPresentedWhenTheBrokerRequiresOne) {
  // With `true` the broker turns away a client that shows no certificate, so a successful
  // connection proves that the certificate and key were used.
  MosquittoBroker broker({tls_.ca(), tls_.server_cert(), tls_.server_key(), true});
  auto env = AgentProcess::BrokerEnv(broker.port(), broker.user(), broker.password(), "desk");
  env["RELAYMON_MQTT_CAFILE"] = tls_.ca();
  env["RELAYMON_MQTT_CERTFILE"] = tls_.client_cert();
  env["RELAYMON_MQTT_KEYFILE"] = tls_.client_key();
  AgentProcess one_shot({AgentProcess::RelaymonPath(), "-p", "-t", "tls/cert", "-m", "x"}, env);
  EXPECT_EQ(one_shot.WaitExit(), 0) << one_shot.Read(Stream::kStderr);
  AgentProcess daemon({AgentProcess::RelaymonPath()}, env);
  // The daemon does not end by itself as the one-shot run does, so its success is read from the
  // line it prints on connecting.
  EXPECT_TRUE(daemon.WaitForLine("Connected with result code 0", Stream::kStdout, 15s))
      << daemon.Read(Stream::kStderr);
}

// A broker certificate that does not verify ends the start, daemon and
// one-shot alike, with the reason and status 1.
TEST_F(E2ETls, BrokerCertificateThatDoesNotVerifyIsRefused) {
  struct Case {
    const char* name;
    std::string broker_cert, broker_key, client_ca;
    const char* reason;
  };
  // In the first case the broker's certificate is good but the client trusts a different CA. In
  // the second the CA matches and just the host name is wrong, so a client that checked the chain
  // alone would connect.
  const Case cases[] = {
      {"another CA", tls_.server_cert(), tls_.server_key(), tls_.other_ca(), "certificate"},
      {"the right CA, another host name", tls_.elsewhere_cert(), tls_.elsewhere_key(), tls_.ca(),
       "host name verification failed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A broker is started for each case because its certificate is given at construction.
    MosquittoBroker broker({tls_.ca(), c.broker_cert, c.broker_key, false});
    auto env = AgentProcess::BrokerEnv(broker.port(), broker.user(), broker.password(), "desk");
    env["RELAYMON_MQTT_CAFILE"] = c.client_ca;
    const std::vector<std::string> modes[] = {{}, {"-p", "-t", "tls/refused", "-m", "x"}};
    for (const auto& words : modes) {
      SCOPED_TRACE(words.empty() ? "daemon" : "one-shot");
      std::vector<std::string> argv{AgentProcess::RelaymonPath()};
      argv.insert(argv.end(), words.begin(), words.end());
      AgentProcess agent(argv, env);
      EXPECT_EQ(agent.WaitExit(), 1);
      std::string err = agent.Read(Stream::kStderr);
      EXPECT_NE(err.find(c.reason), std::string::npos) << err;
      // npos means the password was not found in the error text.
      EXPECT_EQ(err.find(broker.password()), std::string::npos) << "the password must never be shown";
    }
  }
}

TEST_F(E2ETls, UnreadableCaFileIsRefusedWithStatusOne) {
  // The broker itself is in order, so the missing CA file is the one reason for the start to fail.
  MosquittoBroker broker({tls_.ca(), tls_.server_cert(), tls_.server_key(), false});
  auto env = AgentProcess::BrokerEnv(broker.port(), broker.user(), broker.password(), "desk");
  env["RELAYMON_MQTT_CAFILE"] = "/nonexistent/ca.crt";
  AgentProcess agent({AgentProcess::RelaymonPath()}, env);
  EXPECT_EQ(agent.WaitExit(), 1);
  EXPECT_FALSE(agent.Read(Stream::kStderr).empty());
}

TEST(E2EPasswordFile, PasswordIsReadFromTheFileOnce) {
  MosquittoBroker broker;
  MqttSubscriber sub(broker.port(), broker.user(), broker.password(), "#");
  TempDir dir;
  // The file ends in a newline, as an editor would leave it. It has to be stripped: sent as part
  // of the password, it would make the login fail.
  testing_support::WriteFile(dir.Sub("password"), broker.password() + "\n", 0600);
  // The variable holds a wrong password on purpose, so a delivered message can come just from the
  // file's.
  auto env = AgentProcess::BrokerEnv(broker.port(), broker.user(), "wrong-password", "desk");
  env["RELAYMON_MQTT_PASSWORD_FILE"] = dir.Sub("password");
  AgentProcess one_shot({AgentProcess::RelaymonPath(), "-p", "-t", "pw/check", "-m", "x"}, env);
  EXPECT_EQ(one_shot.WaitExit(), 0);
  EXPECT_TRUE(sub.WaitFor("pw/check", 10s)) << "the file's password, not the variable's, must be used";

  // A missing password file ends the start with status 1 and its path on standard error; the
  // password variable, still set, is no fallback.
  env["RELAYMON_MQTT_PASSWORD_FILE"] = dir.Sub("missing");
  AgentProcess missing({AgentProcess::RelaymonPath()}, env);
  EXPECT_EQ(missing.WaitExit(), 1);
  EXPECT_NE(missing.Read(Stream::kStderr).find(dir.Sub("missing")), std::string::npos);
}

}  // namespace
