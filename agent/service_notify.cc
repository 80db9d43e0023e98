#include "agent/service_notify.h"

#include <algorithm>
#include <string>

#include "agent/log.h"

namespace agent {

void NotifyReady(const std::string& socket) { SendServiceState(socket, "READY=1"); }

bool HandlerWatch::Stalled(std::chrono::steady_clock::time_point now) const {
  long long since = since_.load();
  return since != 0 &&
         now - std::chrono::steady_clock::time_point(std::chrono::steady_clock::duration(since)) > kHandlerStallLimit;
}

bool NotifyWatchdog(const std::string& socket, HandlerWatch& watch, Log& log,
                    std::chrono::steady_clock::time_point now) {
  if (watch.Stalled(now)) {
    if (!watch.withheld_.exchange(true))
      log.writeLog("A handler has run for over " + std::to_string(kHandlerStallLimit.count()) +
                       " seconds: watchdog pings withheld",
                   "WARNING");
    return false;
  }
  watch.withheld_ = false;
  SendServiceState(socket, "WATCHDOG=1");
  return true;
}

HandlerRun::HandlerRun(HandlerWatch& watch) : watch_(watch) {
  watch_.since_ = std::max<long long>(1, std::chrono::steady_clock::now().time_since_epoch().count());
}

HandlerRun::~HandlerRun() { watch_.since_ = 0; }

}  // namespace agent
