// The agent's running commentary on standard output: one line per call,
// flushed at once so collectors (journald, a pipe, a file) see it live and
// nothing is lost when the process ends.
//
// Thread-safe: lines of the two threads never mix.
#pragma once

#include <string_view>

namespace agent {

void print(std::string_view line);

}  // namespace agent
