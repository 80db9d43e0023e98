#include "agent/service_notify.h"

#include <algorithm>
#include <atomic>
#include <string>

#include "agent/log.h"

namespace agent {

namespace {

// When the running handler started (steady-clock ticks), 0 when none runs.
std::atomic<long long> handler_since{0};
std::atomic<bool> withheld{false};

}  // namespace

void NotifyReady() { SendServiceState("READY=1"); }

bool NotifyWatchdog(std::chrono::steady_clock::time_point now) {
  long long since = handler_since.load();
  bool stuck = since != 0 && now - std::chrono::steady_clock::time_point(std::chrono::steady_clock::duration(since)) >
                                 kHandlerStallLimit;
  if (stuck) {
    if (!withheld.exchange(true))
      writeLog("A handler has run for over " + std::to_string(kHandlerStallLimit.count()) +
                   " seconds: watchdog pings withheld",
               "WARNING");
    return false;
  }
  withheld = false;
  SendServiceState("WATCHDOG=1");
  return true;
}

HandlerRun::HandlerRun() {
  handler_since = std::max<long long>(1, std::chrono::steady_clock::now().time_since_epoch().count());
}

HandlerRun::~HandlerRun() { handler_since = 0; }

}  // namespace agent
