// The router probe: fills the router status record from the router's own
// programs (VPN client states, mail hosts, the HTTPS forward destination)
// and publishes it retained on kRouterRecordTopic (topics.h).
//
// The probe's programs run under the C locale and end, together, within
// `budget` (each within a second): one that does not answer is stopped and
// counts as failed; one that the spent budget leaves no time for never runs,
// and the value it would give keeps the one from the last probe.
//
// Thread-safe: runs on either thread, possibly both at once; the record is
// (the Env's) changed under its own lock, never held while a program runs or a publish
// is made.
#pragma once

#include <chrono>

#include "agent/child_processes.h"
#include "agent/env.h"

namespace agent {

// REQUIRES: env.session is set.
void check_router(const Env& env, std::chrono::milliseconds budget = kConnectReportBudget);

}  // namespace agent
