// Readiness and watchdog pings for a service manager (systemd's notify
// protocol through the socket NOTIFY_SOCKET names, which start-up reads into
// the agent's Env). Without a socket no ping is sent.
//
// The watchdog ping stands for both threads: the periodic loop sends it
// from every tick, and the network thread marks each handler it runs
// (HandlerRun on the Env's HandlerWatch). While a handler has run longer
// than kHandlerStallLimit the pings stop, so that the service manager
// restarts an agent whose network thread is stuck.
//
// Thread-safe.
#pragma once

#include <atomic>
#include <chrono>
#include <string>

#include "agent/log.h"

namespace agent {

// Longer than any handler runs whose programs all end by their deadlines.
inline constexpr std::chrono::seconds kHandlerStallLimit{30};

// The network thread's running handler, as the watchdog sees it.
class HandlerWatch {
 public:
  // True when a handler has been running longer than kHandlerStallLimit at `now`.
  bool Stalled(std::chrono::steady_clock::time_point now) const;

 private:
  friend class HandlerRun;
  friend bool NotifyWatchdog(const std::string&, HandlerWatch&, Log&, std::chrono::steady_clock::time_point);
  std::atomic<long long> since_{0};  // when the running handler started (steady ticks), 0 when none runs
  std::atomic<bool> withheld_{false};
};

// Sends one state of the notify protocol ("READY=1") to `socket` (a path,
// or "@" and a name in the abstract namespace); nothing for anything else,
// and nothing on Windows, where the agent runs in the user's session rather
// than under a service manager.
void SendServiceState(const std::string& socket, const char* state);

// Marks a handler of the network thread as running for its lifetime. The
// handlers run one at a time.
class HandlerRun {
 public:
  explicit HandlerRun(HandlerWatch& watch);
  ~HandlerRun();
  HandlerRun(const HandlerRun&) = delete;
  HandlerRun& operator=(const HandlerRun&) = delete;

 private:
  HandlerWatch& watch_;
};

// "READY=1": start-up is done and the first broker connection was made.
void NotifyReady(const std::string& socket);

// "WATCHDOG=1" to `socket` unless a handler `watch` sees has been running
// longer than kHandlerStallLimit at `now` (said once on `log`); sent from
// every tick. Returns false when the ping was withheld.
bool NotifyWatchdog(const std::string& socket, HandlerWatch& watch, Log& log,
                    std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now());

}  // namespace agent
