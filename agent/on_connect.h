// The connect handler: runs on the network thread after every connection
// attempt that the broker answers, whatever its result code. It announces
// the machine on <root>/status, marks it "on" (retained) on its stat topic,
// publishes the discovery configurations when discovery is on, runs the
// role report of the router or the NAS and subscribes to the machine's
// command topic (and to the discovery topics when discovery is on).
//
// Thread-safe: reads the host identity and the settings (fixed before the
// network thread starts); publishes through the session.
#pragma once

#include <functional>
#include <string>

#include "agent/discovery_publisher.h"
#include "agent/host_identity.h"
#include "agent/publisher.h"
#include "platform/command_runner.h"

namespace agent {

struct ConnectContext {
  Publisher& session;
  std::function<void(const std::string& topic)> subscribe;  // QoS 0
  platform::CommandRunner& runner;
  std::function<void()> pause;  // the 1-second pause before announcing
  DiscoveryPublisher* discovery = nullptr;  // when discovery is on
};

void on_connect(const ConnectContext& ctx, int rc);

// The connect announcement: a single-quoted, JSON-like text.
std::string ConnectAnnouncement(const HostIdentity& id, const std::string& vers);

// <root>/systems/<host>: the machine's command topic.
std::string CommandTopic(const std::string& root, const std::string& host);

}  // namespace agent
