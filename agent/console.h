// Console: the agent's running commentary, one line per call. The sink is
// chosen at start-up: a stream (standard output for the daemon), flushed at
// once so collectors (journald, a pipe, a file) see it live and nothing is
// lost when the process ends; tests use a recording sink. The periodic part
// of the commentary goes to a discarding sink when the CONSOLE setting asks
// for events only (Env::commentary).
//
// Thread-safe: every implementation keeps the lines of the two threads
// apart; lines never mix.
#pragma once

#include <cstdio>
#include <string_view>

#include "platform/mutex.h"

namespace agent {

class Console {
 public:
  virtual ~Console() = default;
  // Prints `line` and a line end.
  virtual void print(std::string_view line) = 0;
};

// Lines written to a stdio stream and flushed one by one.
class StreamConsole final : public Console {
 public:
  // REQUIRES: `stream` stays open as long as this console.
  explicit StreamConsole(std::FILE* stream) : stream_(stream) {}
  void print(std::string_view line) override;

 private:
  std::FILE* const stream_;
  platform::Mutex mu_;  // held for the write and flush of one line
};

// Lines dropped: the periodic commentary of a console that shows events only.
class DiscardingConsole final : public Console {
 public:
  void print(std::string_view) override {}
};

}  // namespace agent
