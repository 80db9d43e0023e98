// BurstLog: one log line for a burst of like events instead of one each.
// The first event of a burst is the caller's to log (Note says so); the
// others are only counted, and when the burst ends one WARNING line gives
// their number. A burst ends when the caller says so (End: the message
// worker has caught up with its queue) or after `quiet` seconds without an
// event of it, noticed by the next event (which then opens a new burst) or
// by EndIfQuiet, which the periodic loop calls on every tick. So a flood of
// any length costs at most two lines per `quiet` seconds, and no event goes
// uncounted.
//
// Times are the Env's clock (Env::Now), so tests drive the rule without
// waiting.
//
// Thread-safe: one mutex; the lines are written outside it.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "agent/env.h"
#include "platform/mutex.h"

namespace agent {

class BurstLog {
 public:
  // The line that counts the events after a burst's first: "N more ..."
  using CountLine = std::function<std::string(std::size_t more)>;

  // REQUIRES: `env` (its clock and log) outlives the object.
  BurstLog(const Env& env, CountLine count_line, double quiet_seconds = 10);

  // Notes one event: true when it opens a burst (the caller logs it),
  // false when it is only counted. An open burst whose last event lies
  // `quiet` seconds back or more is ended first (its count written).
  bool Note() EXCLUDES(mu_);
  // Ends the open burst, writing its count when events were counted.
  void End() EXCLUDES(mu_);
  // End, when the open burst has been quiet for `quiet` seconds.
  void EndIfQuiet() EXCLUDES(mu_);

 private:
  // Closes the burst; the number of events counted after its first.
  std::size_t CloseLocked() REQUIRES(mu_);
  void WriteCount(std::size_t more) const;

  const Env& env_;
  const CountLine count_line_;
  const double quiet_;
  platform::Mutex mu_;
  bool open_ GUARDED_BY(mu_) = false;
  std::size_t more_ GUARDED_BY(mu_) = 0;  // events of the open burst after its first
  double last_ GUARDED_BY(mu_) = 0;       // time of the open burst's last event
};

}  // namespace agent
