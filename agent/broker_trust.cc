/*
 * Decides by the owner of the socket that answers whether the password may be sent.
 * RefuseBrokerSocket gathers the facts from the platform, and OwnerRefusal turns them into a
 * refusal text or nothing. Both apply TrustedOwner, so the rule stands in one place.
 */
#include "agent/broker_trust.h"

#include "platform/socket_owner.h"
#include "platform/system_accounts.h"

namespace agent {

namespace {

constexpr const char* kNotSent = "; the password was not sent";

}  // namespace

bool TrustedOwner(unsigned uid, const OwnerRule& rule) {
  // With first_user_id 1000, uid 999 passes, while 1000 passes only as the agent's own.
  return uid == 0 || uid < rule.first_user_id || uid == rule.own_uid;
}

std::optional<std::string> OwnerRefusal(const std::string& endpoint, bool loopback, std::optional<unsigned> owner,
                                        const std::string& owner_name, const OwnerRule& rule) {
  if (!owner) {
    if (!loopback) return std::nullopt;  // a remote broker
    return "refused: the socket answering on " + endpoint + " is missing from the system's socket table" + kNotSent;
  }
  if (TrustedOwner(*owner, rule)) return std::nullopt;
  const std::string who = (owner_name.empty() ? "a user without a name" : "user " + owner_name) + " (uid " +
                          std::to_string(*owner) + ")";
  return "refused: the socket answering on " + endpoint + " belongs to " + who +
         ", not to root, a system account (uid below " + std::to_string(rule.first_user_id) +
         ") or the agent's own user" + kNotSent;
}

std::optional<std::string> RefuseBrokerSocket(long long socket) {
  std::optional<platform::TcpPeer> peer;
  try {
    peer = platform::PeerOfConnection(socket);
  } catch (const platform::SocketOwnerError& e) {
    // A failed lookup must yield a text, since an empty result would let the password go out.
    return std::string("refused: ") + e.what() + kNotSent;
  }
  if (!peer) return std::nullopt;  // no socket owners on this system
  const OwnerRule rule{platform::FirstUserId(), platform::EffectiveUserId()};
  const std::string endpoint = platform::DescribeEndpoint(peer->endpoint);
  const bool loopback = platform::IsLoopback(peer->endpoint);
  // Without an owner the address decides: loopback is refused, anything else passes as remote.
  if (peer->owners.empty()) return OwnerRefusal(endpoint, loopback, std::nullopt, "", rule);
  // One owner outside the rule is enough: owners 0 and 1001 are refused, naming 1001.
  for (unsigned owner : peer->owners)
    if (!TrustedOwner(owner, rule)) return OwnerRefusal(endpoint, loopback, owner, platform::UserName(owner), rule);
  return std::nullopt;
}

}  // namespace agent
