// The schedule by which ProcessRunner watches the programs it waits for,
// the same on every system: it waits for output and for the processes to
// end (with naps that grow while nothing happens, 1 ms doubling to 50 ms and
// back to 1 ms when output comes, where the system cannot wake it at those
// moments), ends them all at the deadline, and stops reading the output
// 200 ms after every waited process has ended (only something they left
// behind can still hold it open then) or at once after a kill.
//
// What a look, a wait, a kill or a read is belongs to the system's runner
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
  // Whether Wait wakes by itself the moment a process ends and, when
  // `reading`, the moment output comes, so that it needs no naps.
  virtual bool Wakes(bool reading) const = 0;
  // Waits up to `wait` (without end when absent) for output (when
  // `reading`) or for a process to end where the run wakes at that; reads
  // output that came, setting `got`. Returns false once the output is
  // closed, and `reading` otherwise.
  virtual bool Wait(bool reading, std::optional<std::chrono::milliseconds> wait, bool* got) = 0;
  // Reads what the output holds right now, without waiting for more.
  virtual void Drain() = 0;
  // Lets `wait` pass while there is nothing to wait for.
  virtual void Pause(std::chrono::milliseconds wait) = 0;
};

// Supervises `run` until its processes have ended (and, with `read_output`,
// its output was read), killing them when `limit` passes first. Returns
// true when they were killed at the deadline.
bool Supervise(WaitedRun& run, bool read_output, std::optional<std::chrono::milliseconds> limit);

}  // namespace platform
