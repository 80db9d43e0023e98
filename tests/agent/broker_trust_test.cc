#include "agent/broker_trust.h"

#include <algorithm>
#include <memory>
#include <vector>

#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "tests/support/mosquitto_broker.h"
#include "tests/support/foreign_listener.h"

namespace {

using agent::OwnerRule;
using testing_support::ForeignListener;
using testing_support::ListenAddress;
using testing_support::ListenerOptions;

TEST(BrokerTrust, RootSystemAccountsAndTheAgentsOwnUserAreTrusted) {
  struct Case {
    unsigned uid;
    OwnerRule rule;
    bool trusted;
  } cases[] = {
      {0, {1000, 0}, true},        // root
      {107, {1000, 0}, true},      // a system account (mosquitto's, say)
      {999, {1000, 0}, true},      // the last system account
      {1000, {1000, 0}, false},    // the first ordinary user
      {65534, {1000, 0}, false},   // nobody
      {600, {500, 0}, false},      // an ordinary user where UID_MIN is 500
      {1000, {1000, 1000}, true},  // an agent run by that user itself
      {1001, {1000, 1000}, false}, // another user than the agent's
      {0, {1000, 1000}, true},     // root also for an ordinary user's agent
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.uid) + " under UID_MIN " + std::to_string(c.rule.first_user_id) + ", agent " +
                 std::to_string(c.rule.own_uid));
    EXPECT_EQ(agent::TrustedOwner(c.uid, c.rule), c.trusted);
  }
}

TEST(BrokerTrust, RefusalsNameTheOwnerAndSayThePasswordStayed) {
  const OwnerRule root_agent{1000, 0};
  EXPECT_EQ(agent::OwnerRefusal("127.0.0.1:1883", true, 1000u, "alice", root_agent),
            "refused: the socket answering on 127.0.0.1:1883 belongs to user alice (uid 1000), not to root, a "
            "system account (uid below 1000) or the agent's own user; the password was not sent");
  EXPECT_EQ(agent::OwnerRefusal("127.0.0.1:1883", true, 70000u, "", root_agent),
            "refused: the socket answering on 127.0.0.1:1883 belongs to a user without a name (uid 70000), not to "
            "root, a system account (uid below 1000) or the agent's own user; the password was not sent");
  // A loopback peer must be in the table; a remote one cannot be.
  EXPECT_EQ(agent::OwnerRefusal("127.0.0.1:1883", true, std::nullopt, "", root_agent),
            "refused: the socket answering on 127.0.0.1:1883 is missing from the system's socket table; the "
            "password was not sent");
  EXPECT_EQ(agent::OwnerRefusal("192.168.1.10:1883", false, std::nullopt, "", root_agent), std::nullopt);
  // A socket of this machine, reached at one of its other addresses, is judged the same way.
  EXPECT_NE(agent::OwnerRefusal("192.168.1.5:1883", false, 1000u, "alice", root_agent), std::nullopt);
  EXPECT_EQ(agent::OwnerRefusal("192.168.1.5:1883", false, 107u, "mosquitto", root_agent), std::nullopt);
}

// The check asks for the listener that serves the connection, never for the
// connection's server side: on Linux 6.1 a connection not yet accept()ed has
// no socket inode, and /proc/net/tcp shows uid 0 for its server side, so a
// check of the peer socket trusts a user's listener that waits a moment
// before it accepts. Here no listener ever accepts; root's (this process's)
// are trusted, those of "nobody" refused wherever the kernel would hand
// them the connection.
TEST(BrokerTrust, TheListenerThatServesTheConnectionIsJudged) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to listen as another user";
  struct Case {
    const char* what;
    std::vector<ListenAddress> roots, nobodys;
    const char* connect_to;
    bool refused;
  } cases[] = {
      {"root's listener on 127.0.0.1", {{AF_INET, "127.0.0.1"}}, {}, "127.0.0.1", false},
      {"nobody's listener on 127.0.0.1", {}, {{AF_INET, "127.0.0.1"}}, "127.0.0.1", true},
      {"nobody's dual-stack [::] serving 127.0.0.1", {}, {{AF_INET6, "::", false}}, "127.0.0.1", true},
      {"nobody's [::] with IPV6_V6ONLY beside root's 0.0.0.0, to 127.0.0.1", {{AF_INET, "0.0.0.0"}},
       {{AF_INET6, "::", true}}, "127.0.0.1", false},
      {"nobody's [::] with IPV6_V6ONLY beside root's 0.0.0.0, to [::1]", {{AF_INET, "0.0.0.0"}},
       {{AF_INET6, "::", true}}, "::1", true},
      {"nobody's [::1] beside root's 127.0.0.1, to 127.0.0.1", {{AF_INET, "127.0.0.1"}},
       {{AF_INET6, "::1", true}}, "127.0.0.1", false},
      {"nobody's [::1] beside root's 127.0.0.1, to [::1]", {{AF_INET, "127.0.0.1"}}, {{AF_INET6, "::1", true}},
       "::1", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const int port = testing_support::FreeLoopbackPort();
    std::vector<int> roots;
    for (const auto& s : c.roots)
      roots.push_back(testing_support::ListenOn(s, port));
    ASSERT_TRUE(std::find(roots.begin(), roots.end(), -1) == roots.end());
    std::vector<std::unique_ptr<ForeignListener>> nobodys;
    for (const auto& s : c.nobodys) {
      ListenerOptions never;
      never.socket = s;
      never.accepts = false;
      nobodys.push_back(std::make_unique<ForeignListener>(port, never));
    }
    const int client = testing_support::ConnectTo(c.connect_to, port);
    ASSERT_GE(client, 0);
    auto refusal = agent::RefuseBrokerSocket(client);
    if (c.refused) {
      ASSERT_TRUE(refusal);
      EXPECT_NE(refusal->find("belongs to user nobody (uid 65534)"), std::string::npos) << *refusal;
    } else {
      EXPECT_EQ(refusal, std::nullopt) << *refusal;
    }
    close(client);
    for (int fd : roots) close(fd);
  }
}

}  // namespace
