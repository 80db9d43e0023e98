// Readiness and watchdog pings for a service manager (systemd's notify
// protocol through the socket NOTIFY_SOCKET names, which start-up reads into
// the agent's Env). Without a socket no ping is sent.
//
// The watchdog ping stands for every thread of the agent: the periodic loop
// sends it from every tick, and the network thread and the message worker
// mark each handler they run (HandlerRun on the Env's HandlerWatch). While
// any handler has run longer than kHandlerStallLimit the pings stop, so that
// the service manager restarts an agent whose network thread or message
// worker is stuck.
//
// Thread-safe.
#pragma once

#include <atomic>
#include <chrono>
#include <set>
#include <string>

#include "agent/log.h"
#include "platform/mutex.h"

namespace agent {

// Longer than any handler runs whose programs all end by their deadlines:
// the longest, the router's "serv_dest", waits for four programs in a row,
// each stopped at 10 s at the latest.
inline constexpr std::chrono::seconds kHandlerStallLimit{60};

// The running handlers of the agent's threads (the connect handler on the
// network thread, a message on the message worker; both may run at once),
// as the watchdog sees them.
class HandlerWatch {
 public:
  // True when a handler has been running longer than kHandlerStallLimit at `now`.
  bool Stalled(std::chrono::steady_clock::time_point now) const EXCLUDES(mu_);

 private:
  friend class HandlerRun;
  friend bool NotifyWatchdog(const std::string&, HandlerWatch&, Log&, std::chrono::steady_clock::time_point);
  mutable platform::Mutex mu_;
  // When each running handler started.
  std::multiset<std::chrono::steady_clock::time_point> running_ GUARDED_BY(mu_);
  std::atomic<bool> withheld_{false};
};

// Sends one state of the notify protocol ("READY=1") to `socket` (a path,
// or "@" and a name in the abstract namespace); nothing for anything else,
// and nothing on Windows, where the agent runs in the user's session rather
// than under a service manager.
void SendServiceState(const std::string& socket, const char* state);

// Marks a handler as running for its lifetime. Each thread runs its
// handlers one at a time; handlers of different threads may overlap.
class HandlerRun {
 public:
  explicit HandlerRun(HandlerWatch& watch);
  ~HandlerRun();
  HandlerRun(const HandlerRun&) = delete;
  HandlerRun& operator=(const HandlerRun&) = delete;

 private:
  HandlerWatch& watch_;
  std::multiset<std::chrono::steady_clock::time_point>::iterator entry_;  // in watch_.running_
};

// "READY=1": start-up is done and the broker accepted the first connection.
// The watchdog pings do not wait for it: they stand for the periodic loop,
// which runs while a refusing broker is being tried again.
void NotifyReady(const std::string& socket);

// "WATCHDOG=1" to `socket` unless any handler `watch` sees has been running
// longer than kHandlerStallLimit at `now` (said once on `log`); sent from
// every tick. Returns false when the ping was withheld.
bool NotifyWatchdog(const std::string& socket, HandlerWatch& watch, Log& log,
                    std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now());

}  // namespace agent
