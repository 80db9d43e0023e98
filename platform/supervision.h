// The schedule by which ProcessRunner watches the programs it waits for,
// the same on every system: looks at the processes and their output with
// naps that grow while nothing happens (1 ms doubling to 50 ms, back to 1 ms
// when output comes), ends them all at the deadline, and stops reading the
// output 200 ms after every waited process has ended (only something they
// left behind can still hold it open then) or at once after a kill.
//
// What a look, a kill or a read is belongs to the system's runner
// (process_runner_posix.cc, process_runner_win32.cc): a WaitedRun.
//
// Thread-safe: a WaitedRun belongs to the one call that supervises it.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>

namespace platform {

// The processes of one waited run and, maybe, the pipe of their output.
class WaitedRun {
 public:
  virtual ~WaitedRun() = default;
  // How many of the processes have not been seen to end.
  virtual size_t Running() const = 0;
  // Takes note of the processes that have ended; with `block`, waits until
  // every one has.
  virtual void Reap(bool block) = 0;
  // Ends every process of the run at once: its group or job, and each
  // process itself.
  virtual void Kill() = 0;
  // Reads output that arrives within `wait`, setting `got` when some came;
  // false once the output is closed.
  virtual bool Read(std::chrono::milliseconds wait, bool* got) = 0;
  // Reads what the output holds right now, without waiting for more.
  virtual void Drain() = 0;
  // Lets `wait` pass while there is no output to read.
  virtual void Pause(std::chrono::milliseconds wait) = 0;
};

// Supervises `run` until its processes have ended (and, with `read_output`,
// its output was read), killing them when `limit` passes first. Returns
// true when they were killed at the deadline.
bool Supervise(WaitedRun& run, bool read_output, std::optional<std::chrono::milliseconds> limit);

}  // namespace platform
