// DiscoveryPublisher: keeps the machine's discovery configurations on the
// broker while discovery is on. It publishes them all, retained, after
// every connection's announcement and again whenever the controller
// announces "online" on its birth topic (with "on", retained, on the stat
// topic behind them); on the NAS it follows the VM
// report, publishing the switch of every new virtual machine and clearing
// (empty retained payload) the switch of every one that left the list.
//
// It also reads back its own configurations from the broker
// (<prefix>/+/<node>/+/config): one of an entity this run does not offer
// (a figure the machine no longer reports, a role it no longer has) is
// cleared at once. The NAS keeps the switches of its virtual machines among
// them, so that a virtual machine that vanished while the agent was not
// running is cleared by the next VM report.
//
// Thread-safe: the VM report runs on both threads; one mutex guards the set
// of announced virtual machines, and it is never held while publishing.
#pragma once

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "agent/discovery_config.h"
#include "agent/publisher.h"
#include "platform/mutex.h"

namespace agent {

class DiscoveryPublisher {
 public:
  // `note` takes a line for the log about each configuration cleared.
  DiscoveryPublisher(DiscoveryInputs inputs, Publisher& session,
                     std::function<void(const std::string&)> note = nullptr);

  // The topic filters to subscribe to after every connection.
  std::vector<std::string> Subscriptions() const;

  // Publishes the configuration of every entity of the role and of every
  // virtual machine announced so far.
  void PublishAll();

  // Takes a message on one of the Subscriptions: the controller's "online"
  // or "offline", or one of the machine's own configurations (a switch of
  // one of our virtual machines, one of an entity no longer offered).
  // False, with nothing done, for anything else, which the caller reports;
  // such a message is never passed on.
  bool HandleMessage(const std::string& topic, const std::string& payload);

  // The virtual machines that the VM report found this time, in its order.
  void UpdateVms(const std::vector<std::string>& vms);

 private:
  DiscoveryInputs in_;
  Publisher& session_;
  std::function<void(const std::string&)> note_;
  std::set<std::string> offered_;  // the configuration topics of RoleConfigs (constant)
  platform::Mutex mu_;
  struct Vm {
    std::string name;         // "" when read back without a usable name
    bool announced = false;   // published by this run (not only read back)
  };
  // Switch configuration topic -> virtual machine.
  std::map<std::string, Vm> vms_ GUARDED_BY(mu_);
};

}  // namespace agent
