// One run of the change path for lumaset-watch: our own executable started
// under the name lumaset with "--change" (and "--default PROFILE"), exactly
// what a user would run. Its standard output and error are copied to ours,
// each line prefixed with the time; its standard input is the null device.
// A run that takes longer than its deadline is stopped with its process
// group (its hooks included).
//
// Single-threaded: run_change returns when the run has ended.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "lumaset/watch/timestamped_lines.h"

namespace lumaset {

inline constexpr std::chrono::seconds CHANGE_RUN_DEADLINE{120};

// Runs `program` as lumaset --change [--default `default_profile`]; returns
// its exit status (128 + the signal when one ended it). Throws
// std::runtime_error when it cannot be started.
int run_change(const std::string& program, const std::optional<std::string>& default_profile, TimestampedLines& out,
               TimestampedLines& err, std::chrono::seconds deadline = CHANGE_RUN_DEADLINE);

}  // namespace lumaset
