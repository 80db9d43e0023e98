#include "platform/supervision.h"

#include <algorithm>

namespace platform {

namespace {

using Clock = std::chrono::steady_clock;

// How long output is still read after every waited process has ended: what
// they wrote is already in the pipe; only a process they left behind can
// still hold it open.
constexpr std::chrono::milliseconds kOutputGrace{200};
// The longest nap between two looks at a waited process.
constexpr std::chrono::milliseconds kLongestNap{50};

}  // namespace

bool Supervise(WaitedRun& run, bool read_output, std::optional<std::chrono::milliseconds> limit) {
  std::optional<Clock::time_point> deadline;
  if (limit) deadline = Clock::now() + *limit;
  bool timed_out = false;
  bool open = read_output;
  std::optional<Clock::time_point> grace_end;
  auto nap = std::chrono::milliseconds(1);
  for (;;) {
    if (run.Running() > 0 && !open && !deadline) {
      run.Reap(true);  // nothing to read, no deadline: plain waiting
      break;
    }
    run.Reap(false);
    Clock::time_point now = Clock::now();
    if (run.Running() > 0 && deadline && now >= *deadline) {
      run.Kill();
      timed_out = true;
      run.Reap(true);
      grace_end = now;  // take what is in the pipe already, wait for nothing more
    }
    if (run.Running() == 0) {
      if (!open) break;
      if (!grace_end) grace_end = now + kOutputGrace;
    }
    // Where the run wakes at output and exits, the wait lasts until one of
    // them, the deadline or the end of the grace; otherwise until the next nap.
    const bool wakes = run.Wakes(open);
    std::optional<Clock::time_point> until;
    if (!wakes) until = now + nap;
    if (run.Running() > 0 && deadline) until = until ? std::min(*until, *deadline) : *deadline;
    if (grace_end) until = until ? std::min(*until, *grace_end) : *grace_end;
    std::optional<std::chrono::milliseconds> wait;
    if (until)
      wait = std::chrono::milliseconds(
          std::max<long long>(0, std::chrono::ceil<std::chrono::milliseconds>(*until - now).count()));
    bool got = false;
    if (open || (wakes && run.Running() > 0))
      open = run.Wait(open, wait, &got);
    else if (wait && wait->count() > 0)
      run.Pause(*wait);
    if (run.Running() == 0 && grace_end && Clock::now() >= *grace_end) {
      if (open) run.Drain();
      break;
    }
    nap = got ? std::chrono::milliseconds(1) : std::min(nap * 2, kLongestNap);
  }
  return timed_out;
}

}  // namespace platform
