// Readiness and watchdog pings for a service manager (systemd's notify
// protocol through the socket NOTIFY_SOCKET names, which start-up reads into
// the agent's Env). Without a socket both are no-ops.
//
// Thread-safe.
#pragma once

#include <string>

namespace agent {

// "READY=1": start-up is done and the first broker connection was made.
void NotifyReady(const std::string& socket);

// "WATCHDOG=1": the periodic loop is alive; sent from every tick.
void NotifyWatchdog(const std::string& socket);

}  // namespace agent
