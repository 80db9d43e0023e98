#include "agent/service_notify.h"

#include <string>

#include "agent/log.h"

namespace agent {

void NotifyReady(const std::string& socket) { SendServiceState(socket, "READY=1"); }

bool HandlerWatch::Stalled(std::chrono::steady_clock::time_point now) const {
  platform::MutexLock lock(mu_);
  return !running_.empty() && now - *running_.begin() > kHandlerStallLimit;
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
  platform::MutexLock lock(watch_.mu_);
  entry_ = watch_.running_.insert(std::chrono::steady_clock::now());
}

HandlerRun::~HandlerRun() {
  platform::MutexLock lock(watch_.mu_);
  watch_.running_.erase(entry_);
}

}  // namespace agent
