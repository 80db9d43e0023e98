// Readiness and watchdog pings for a service manager (systemd's notify
// protocol through NOTIFY_SOCKET). Without NOTIFY_SOCKET no ping is sent.
//
// The watchdog ping stands for both threads: the periodic loop sends it
// from every tick, and the network thread marks each handler it runs
// (HandlerRun). While a handler has run longer than kHandlerStallLimit the
// pings stop, so that the service manager restarts an agent whose network
// thread is stuck.
//
// Thread-safe.
#pragma once

#include <chrono>

namespace agent {

// Longer than any handler runs whose programs all end by their deadlines.
inline constexpr std::chrono::seconds kHandlerStallLimit{30};

// "READY=1": start-up is done and the first broker connection was made.
void NotifyReady();

// "WATCHDOG=1" unless a handler has been running longer than
// kHandlerStallLimit at `now`; sent from every tick. Returns false when the
// ping was withheld.
bool NotifyWatchdog(std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now());

// Sends one state of the notify protocol ("READY=1") when NOTIFY_SOCKET
// names a socket; nothing on Windows, where the agent runs in the user's
// session rather than under a service manager.
void SendServiceState(const char* state);

// Marks a handler of the network thread as running for its lifetime. The
// handlers run one at a time.
class HandlerRun {
 public:
  HandlerRun();
  ~HandlerRun();
  HandlerRun(const HandlerRun&) = delete;
  HandlerRun& operator=(const HandlerRun&) = delete;
};

}  // namespace agent
