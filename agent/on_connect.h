// The connect handler: runs on the network thread after every connection
// attempt that the broker answers, whatever its result code. It announces
// the machine on the announcement topic, marks it "on" (retained) on its
// stat topic, publishes the discovery configurations when discovery is on,
// runs the role's connect report (the router probe, the NAS's VM states)
// and subscribes to the machine's command topic (and to the discovery
// topics when discovery is on, or to the machine's own configuration topics
// until discovery has cleared them).
//
// Thread-safe: reads the Env's host identity and settings (fixed before the
// network thread starts); publishes and subscribes through its session.
#pragma once

#include <string>

#include "agent/env.h"
#include "agent/host_identity.h"

namespace agent {

// REQUIRES: env.session is set.
void on_connect(const Env& env, int rc);

// The connect announcement: a single-quoted, JSON-like text.
std::string ConnectAnnouncement(const HostIdentity& id, const std::string& vers);

}  // namespace agent
