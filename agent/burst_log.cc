/*
 * Tracks one open burst under a mutex and reports its count on closing. Each public method changes
 * the state under the lock, carries the count out in a local and writes it afterwards.
 */
#include "agent/burst_log.h"

#include <utility>

namespace agent {

BurstLog::BurstLog(const Env& env, CountLine count_line, double quiet_seconds)
    : env_(env), count_line_(std::move(count_line)), quiet_(quiet_seconds) {}

bool BurstLog::Note() {
  const double now = env_.Now();
  std::size_t ended = 0;
  bool opens = false;
  {
    platform::MutexLock lock(mu_);
    // Closing first clears open_, so this same event opens the next burst: with quiet_ 10 and
    // last_ 5, an event at 15 does.
    if (open_ && now - last_ >= quiet_) ended = CloseLocked();
    opens = !open_;
    if (opens) open_ = true;
    else ++more_;
    last_ = now;
  }
  WriteCount(ended);
  return opens;
}

void BurstLog::End() {
  std::size_t ended = 0;
  {
    platform::MutexLock lock(mu_);
    ended = CloseLocked();
  }
  WriteCount(ended);
}

void BurstLog::EndIfQuiet() {
  const double now = env_.Now();
  std::size_t ended = 0;
  {
    platform::MutexLock lock(mu_);
    if (open_ && now - last_ >= quiet_) ended = CloseLocked();
  }
  WriteCount(ended);
}

std::size_t BurstLog::CloseLocked() {
  const std::size_t more = more_;
  open_ = false;
  more_ = 0;
  return more;
}

void BurstLog::WriteCount(std::size_t more) const {
  if (more > 0) env_.writeLog(count_line_(more), "WARNING");
}

}  // namespace agent
