// DiscoveryClearer: retires a machine, or a role, from a home-automation
// controller. With discovery set to "clear" the agent subscribes to every
// configuration topic of its own (<prefix>/+/<node>/+/config), collects the
// retained configurations the broker hands over within a short window, and
// publishes an empty retained message on each, which removes the entity
// and its retained configuration. Afterwards it runs as with discovery off:
// it takes nothing more from those topics and does not subscribe to them on
// later connections.
//
// Thread-safe: the network thread subscribes and hands over messages, the
// main thread waits for them and clears; one mutex guards the state, and it
// is never held while publishing.
#pragma once

#include <chrono>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "agent/discovery_config.h"
#include "agent/publisher.h"
#include "platform/mutex.h"

namespace agent {

class DiscoveryClearer {
 public:
  DiscoveryClearer(DiscoveryInputs inputs, Publisher& session);

  // The topic filters to route to HandleMessage: this machine's
  // configuration topics.
  std::vector<std::string> Subscriptions() const;

  // Called after every connection: subscribes to Subscriptions() until the
  // clearing is done.
  void Subscribe();

  // Takes a message on one of the Subscriptions: a configuration to remove
  // while collecting (an empty one is already removed). Always true: every
  // message on those topics is this machine's to handle, its own empty
  // messages coming back included.
  bool HandleMessage(const std::string& topic, const std::string& payload);

  // Waits up to `connect_wait` for the subscription, then `window` for the
  // retained configurations, and removes each one collected. Returns their
  // topics in order, or nothing (and removes nothing) when no subscription
  // was made in time. Either way the clearing is over afterwards.
  std::optional<std::vector<std::string>> Clear(std::chrono::milliseconds connect_wait,
                                                std::chrono::milliseconds window);

 private:
  DiscoveryInputs in_;
  Publisher& session_;
  platform::Mutex mu_;
  platform::CondVar subscribed_cv_;
  bool subscribed_ GUARDED_BY(mu_) = false;
  bool done_ GUARDED_BY(mu_) = false;
  std::set<std::string> found_ GUARDED_BY(mu_);  // configuration topics seen with a payload
};

}  // namespace agent
