// Routing of received messages by topic. Only a message whose topic is the
// machine's command topic itself reaches the command dispatcher; a message
// on a topic that a discovery subscription matches goes to discovery, which
// ignores what it does not understand; any other message is dropped. A
// message that no consumer takes is never passed on: it gets a warning in
// the agent log, the first of a burst of such messages with a line of its
// own and the rest counted (burst_log.h), so that a writer of the
// controller's status topic cannot flood the log.
//
// A command the broker hands over retained (one it kept, delivered anew at
// every subscription: every start and reconnection) is not carried out
// unless RETAINED_COMMANDS is "run": one warning line per delivery,
//   "Ignored a retained command on TOPIC: publish commands without retain".
// A command published with the retain flag still reaches the machines
// subscribed at that moment without it, and is carried out once.
//
// So a command cannot come in through another subscription: a retained
// {"cmd":"command",...} on <prefix>/switch/nas//config (the empty level
// matches the NAS's "+") is not a command, whoever may write there.
//
// Thread-safe: RouteOf is a pure function; DeliverMessage reads only what the
// Env fixes before the network thread starts (and counts in the routes' burst
// logs, which are thread-safe), and calls the consumers on the caller's
// thread.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "agent/burst_log.h"
#include "agent/env.h"

namespace agent {

enum class MessageRoute {
  kCommands,   // the command dispatcher
  kDiscovery,  // the discovery consumer
  kDropped,    // nobody: logged and dropped
};

// Where a message on `topic` goes: kCommands only when `topic` equals
// `command_topic` exactly; kDiscovery when one of `discovery_filters`
// matches it; kDropped otherwise.
MessageRoute RouteOf(std::string_view topic, std::string_view command_topic,
                     const std::vector<std::string>& discovery_filters);

// The topics a message may go to: the machine's command topic (topics.h)
// and, while discovery is on or clears, discovery's subscriptions. Fixed
// once the session's consumers are made, so that a message costs no topic
// building.
struct MessageRoutes {
  std::string command_topic;
  std::vector<std::string> discovery_filters;
  // The warnings of the messages that no consumer took, by burst.
  std::unique_ptr<BurstLog> ignored;  // discovery did not understand them
  std::unique_ptr<BurstLog> dropped;  // on no topic of ours
  // Writes the counts of the bursts that have gone quiet; the periodic loop
  // calls it on every tick.
  void EndQuietBursts() const;
};
MessageRoutes RoutesOf(const Env& env);

// Hands one received message to its consumer: `commands` for the command
// topic, env.discovery (or env.discovery_clear) for the discovery topics. A dropped message, a
// discovery message that discovery did not understand and a retained command
// are logged ("WARNING"). `retained`: the message's retain flag.
// REQUIRES: `routes` is RoutesOf(env).
void DeliverMessage(const Env& env, const MessageRoutes& routes, const std::string& topic, const std::string& payload,
                    bool retained,
                    const std::function<void(const std::string& topic, const std::string& payload)>& commands);

}  // namespace agent
