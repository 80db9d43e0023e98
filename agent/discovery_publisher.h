// DiscoveryPublisher: keeps the machine's discovery configurations on the
// broker while discovery is on. It publishes them all, retained, after
// every connection's announcement and again whenever the controller
// announces "online" on its birth topic (with "on", retained, on the stat
// topic behind them); on the NAS it follows the VM
// report, publishing the switch of every new virtual machine and clearing
// (empty retained payload) the switch of every one that left the list.
//
// The controller's "online" republishes at most once per kRepublishSeconds
// (10 s), however many arrive: one that comes sooner is remembered, and the
// periodic loop's tick makes that republish once the time has come
// (RepublishIfDue), so the last "online" of a burst is always answered,
// 10 to 15 s after the one before. A writer of the status topic cannot make
// the agent publish more than that. Times are those of the clock given
// (the Env's, so that tests drive them); a clock set back starts the
// window again.
//
// It also reads back its own configurations from the broker
// (<prefix>/+/<node>/+/config): one of an entity this run does not offer
// (a figure the machine no longer reports, a role it no longer has, a named
// command that left the command file) is cleared at once. The NAS keeps the
// switches of its virtual machines among them, so that a virtual machine
// that vanished while the agent was not running is cleared by the next VM
// report.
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

// The shortest time between two republishes for the controller's "online".
inline constexpr double kRepublishSeconds = 10;

class DiscoveryPublisher {
 public:
  // Seconds since the epoch (Env::Now).
  using Clock = std::function<double()>;
  // Takes a line for the log about each configuration cleared.
  using Note = std::function<void(const std::string&)>;

  // `clock` empty: the system clock; `note` empty: nothing is logged.
  DiscoveryPublisher(DiscoveryInputs inputs, Publisher& session, Clock clock = {}, Note note = nullptr);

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

  // Makes the republish an "online" asked for within the last one's
  // kRepublishSeconds, once they have passed; nothing otherwise.
  void RepublishIfDue() EXCLUDES(mu_);

 private:
  // Whether to republish now: `asked` by an "online" (remembered when it is
  // too soon), or only the one remembered.
  bool TakeRepublish(bool asked) EXCLUDES(mu_);
  // Every configuration, and "on" behind them.
  void Republish();

  DiscoveryInputs in_;
  Publisher& session_;
  const Clock clock_;
  const Note note_;
  const std::vector<DiscoveryMessage> named_;  // the named commands' entities, fixed at start
  std::set<std::string> offered_;  // the configuration topics of RoleConfigs and named_ (constant)
  platform::Mutex mu_;
  bool republished_ GUARDED_BY(mu_) = false;  // once since the start
  double last_republish_ GUARDED_BY(mu_) = 0;
  bool republish_waiting_ GUARDED_BY(mu_) = false;  // an "online" came too soon
  struct Vm {
    std::string name;         // "" when read back without a usable name
    bool announced = false;   // published by this run (not only read back)
  };
  // Switch configuration topic -> virtual machine.
  std::map<std::string, Vm> vms_ GUARDED_BY(mu_);
};

}  // namespace agent
