// relaymon given its broker by a name with several addresses: "localhost"
// resolving to ::1 first, then 127.0.0.1, where the real broker listens
// (127.0.0.1 only), while a listener of the user "nobody" takes [::1] at the
// broker's port. The agent runs in a mount namespace of its own whose
// /etc/hosts says so; the machine's own file is left alone. With TLS, the
// broker's certificate is checked against the name, not against the address
// connected to.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include "platform/process_runner.h"
#include "tests/support/agent_process.h"
#include "tests/support/foreign_listener.h"
#include "tests/support/mosquitto_broker.h"
#include "tests/support/mqtt_subscriber.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tls_material.h"

namespace {

using namespace std::chrono_literals;
using testing_support::AgentProcess;
using testing_support::MosquittoBroker;
using testing_support::MqttSubscriber;
using testing_support::ForeignListener;
using testing_support::TempDir;
using testing_support::WriteFile;
using Stream = AgentProcess::Stream;

class E2EBrokerNames : public ::testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "needs root for a mount namespace and to listen as another user";
    WriteFile(dir_.Sub("hosts"), "::1 localhost\n127.0.0.1 localhost\n");
    // The order the agent will meet; a machine without IPv6 loopback, or
    // without mount namespaces, cannot show it.
    platform::ProcessRunner runner;
    auto order = runner.ShellCapture(Joined(InNamespace({"getent", "ahosts", "localhost"})));
    if (order.status != 0 || order.output.rfind("::1 ", 0) != 0)
      GTEST_SKIP() << "no mount namespace with localhost as ::1, then 127.0.0.1: " << order.output;
  }

  // `argv` run with this test's /etc/hosts over the machine's.
  std::vector<std::string> InNamespace(const std::vector<std::string>& argv) {
    std::vector<std::string> full = {"/usr/bin/unshare", "--mount", "--propagation", "private", "/bin/sh", "-c",
                                     "mount --bind \"$0\" /etc/hosts && exec \"$@\"", dir_.Sub("hosts")};
    full.insert(full.end(), argv.begin(), argv.end());
    return full;
  }
  static std::string Joined(const std::vector<std::string>& argv) {
    std::string text;
    for (const auto& a : argv) text += (text.empty() ? "'" : " '") + a + "'";
    return text;
  }
  std::map<std::string, std::string> Env(const std::string& node) {
    auto env = AgentProcess::IsolatedHostEnv(broker_.port(), broker_.user(), broker_.password(), node, dir_.path());
    env["RELAYMON_MQTT_HOST"] = "localhost";
    return env;
  }

  MosquittoBroker broker_;
  TempDir dir_;
};

// The first address is refused by the owner check, the second reaches the
// broker: at the daemon's first connection, at its reconnection after the
// broker's restart, and for the one-shot publisher. Not one byte reached the
// user's listener.
TEST_F(E2EBrokerNames, AddressOfAnotherUserIsPassedOverForTheNextAddressOfTheName) {
  testing_support::ListenerOptions on_ipv6_loopback;
  on_ipv6_loopback.socket = {AF_INET6, "::1", true};
  ForeignListener squatter(broker_.port(), on_ipv6_loopback);
  const std::string refusal = "Cannot connect to the MQTT broker localhost:" + std::to_string(broker_.port()) +
                              " (::1): refused: the socket answering on [0:0:0:0:0:0:0:1]:" +
                              std::to_string(broker_.port()) + " belongs to user nobody (uid 65534)";

  AgentProcess daemon(InNamespace({AgentProcess::RelaymonPath()}), Env("names"));
  ASSERT_TRUE(daemon.WaitForLine("Connected with result code 0")) << daemon.Read(Stream::kStderr);
  ASSERT_TRUE(squatter.WaitForClosedConnections(1, 10s));

  broker_.Stop();
  broker_.Start();
  ASSERT_TRUE(daemon.WaitForLine("Connected with result code 0", Stream::kStdout, 30s, 2)) << daemon.Read();
  EXPECT_TRUE(squatter.WaitForClosedConnections(2, 10s));
  EXPECT_NE(daemon.Read().find(refusal), std::string::npos) << daemon.Read();

  MqttSubscriber sub(broker_.port(), broker_.user(), broker_.password(), "names/#");
  AgentProcess one_shot(InNamespace({AgentProcess::RelaymonPath(), "-p", "-t", "names/check", "-m", "by name"}),
                        Env("names-p"));
  EXPECT_EQ(one_shot.WaitExit(), 0) << one_shot.Read(Stream::kStderr);
  auto m = sub.WaitFor("names/check", 10s);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->payload, "by name");
  EXPECT_TRUE(squatter.WaitForClosedConnections(3, 10s));
  EXPECT_EQ(squatter.Received(), "");
}

// Connected by address, checked by name: a certificate that names only
// "localhost" is taken, one that names only 127.0.0.1 (the address the
// connection goes to) is not.
TEST(E2EBrokerNameTls, CertificateMustNameTheNameNotTheAddress) {
  testing_support::TlsMaterial tls;
  TempDir dir;
  const std::string ca_key = tls.ca().substr(0, tls.ca().size() - 3) + "key";
  const std::string script =
      "set -e; cd '" + dir.path() + "'\n"
      "for n in name:DNS:localhost address:IP:127.0.0.1; do f=${n%%:*}; san=${n#*:}\n"
      "  openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -subj /CN=broker -keyout $f.key"
      " -out $f.csr 2>/dev/null\n"
      "  printf 'subjectAltName=%s\\n' $san > $f.ext\n"
      "  openssl x509 -req -in $f.csr -CA '" + tls.ca() + "' -CAkey '" + ca_key + "' -CAcreateserial"
      " -CAserial serial -days 2 -extfile $f.ext -out $f.crt 2>/dev/null\n"
      "done; chmod 644 *.crt *.key\n";
  platform::ProcessRunner runner;
  auto made = runner.ShellCapture(script);
  ASSERT_EQ(made.status, 0) << made.output;

  struct Case {
    const char* certificate;
    bool taken;
  } cases[] = {{"name", true}, {"address", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.certificate);
    MosquittoBroker broker({tls.ca(), dir.Sub(std::string(c.certificate) + ".crt"),
                            dir.Sub(std::string(c.certificate) + ".key"), false});
    auto env = AgentProcess::BrokerEnv(broker.port(), broker.user(), broker.password(), "tls-name");
    env["RELAYMON_MQTT_HOST"] = "localhost";
    env["RELAYMON_MQTT_CAFILE"] = tls.ca();
    AgentProcess one_shot({AgentProcess::RelaymonPath(), "-p", "-t", "tls/name", "-m", "x"}, env);
    EXPECT_EQ(one_shot.WaitExit(), c.taken ? 0 : 1);
    const std::string err = one_shot.Read(Stream::kStderr);
    if (!c.taken) {
      EXPECT_NE(err.find("host name verification failed"), std::string::npos) << err;
    }
    AgentProcess daemon({AgentProcess::RelaymonPath()}, env);
    if (c.taken) {
      EXPECT_TRUE(daemon.WaitForLine("Connected with result code 0")) << daemon.Read(Stream::kStderr);
    } else {
      EXPECT_EQ(daemon.WaitExit(), 1);
      EXPECT_NE(daemon.Read(Stream::kStderr).find("host name verification failed"), std::string::npos);
    }
  }
}

}  // namespace
