#include "agent/broker_trust.h"

#include <gtest/gtest.h>

namespace {

using agent::OwnerRule;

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

}  // namespace
