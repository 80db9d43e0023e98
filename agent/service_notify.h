// Readiness and watchdog pings for a service manager (systemd's notify
// protocol through NOTIFY_SOCKET). Without NOTIFY_SOCKET both are no-ops.
//
// Thread-safe.
#pragma once

namespace agent {

// "READY=1": start-up is done and the first broker connection was made.
void NotifyReady();

// "WATCHDOG=1": the periodic loop is alive; sent from every tick.
void NotifyWatchdog();

}  // namespace agent
