// Applying a layout: plans, from a target Configuration, the current one and
// the xrandr version, a short, fixed sequence of xrandr runs (auxiliary
// resets, the disables that can go together, then the remaining operations
// two at a time with the top-left output enabled first), each with an
// argument vector; then makes them with one retry after a pause, or prints
// them in a dry run. Also the frame-buffer size that every run passes with
// "--fb", and the two edits the front end makes to a target before applying
// it.
//
// Single-threaded use: each run is waited for before the next starts. Dry-run
// lines go to standard output.
#pragma once

#include <chrono>
#include <optional>
#include <utility>
#include <vector>

#include "lumaset/configuration.h"
#include "lumaset/xrandr_version.h"
#include "platform/command_runner.h"

namespace lumaset {

inline constexpr std::chrono::milliseconds XRANDR_RETRY_PAUSE{1000};

// How xrandr is run: through `runner`, with `retry_pause` before the one
// retry. The pause is a parameter so tests of the order of runs need not wait.
struct XrandrInvoker {
  platform::CommandRunner& runner;
  std::chrono::milliseconds retry_pause = XRANDR_RETRY_PAUSE;
};

// Runs `argv` once, and once more after the pause when it fails; returns the
// last exit status. In dry-run mode prints the vector (each argument
// shell-quoted and followed by one blank) and returns 0. A program that cannot
// be started throws platform::ProcessError without a retry.
int call_and_retry(const platform::Argv& argv, bool dry_run, const XrandrInvoker& invoker);

// The dry-run line of one vector, without its line end.
std::string dry_run_line(const platform::Argv& argv);

// The frame-buffer size (width, height) of a layout, or nothing when an
// active output's mode holds no "<digits>x<digits>" of three digits or more.
// Throws std::invalid_argument for values that cannot be read (an active
// output without mode, a transform that is not nine numbers or divides by
// zero, a position that is not two integers).
std::optional<std::pair<int, int>> get_fb_dimensions(const Configuration& configuration);

// The xrandr runs that apply a layout. The resets must succeed; the disables
// may fail, and what follows depends on whether they did.
struct ApplyPlan {
  std::optional<platform::Argv> resets;
  std::optional<platform::Argv> disables;
  // The remaining runs when the disables succeeded or there were none.
  std::vector<platform::Argv> runs;
  // The remaining runs when the disables failed twice.
  std::vector<platform::Argv> runs_after_failed_disables;

  bool operator==(const ApplyPlan&) const = default;
};

// Plans the runs that apply `new_configuration` over `current_configuration`
// for an xrandr of `version`; runs nothing. Throws LumasetException for an
// enabled target output that xrandr does not know; failures of
// get_fb_dimensions propagate unchanged.
ApplyPlan plan_configuration(const Configuration& new_configuration,
                             const Configuration& current_configuration, const Version& version);

// Makes the runs of `plan` (or prints them in dry-run mode, where every run
// succeeds). Throws LumasetException "Command failed: ..." for a run that must
// succeed and fails twice; a program that cannot be started propagates.
void execute_plan(const ApplyPlan& plan, bool dry_run, const XrandrInvoker& invoker);

// Plans for an xrandr of `version` (the caller asks the installed one) and
// executes.
void apply_configuration(const Configuration& new_configuration,
                         const Configuration& current_configuration, const Version& version,
                         bool dry_run, const XrandrInvoker& invoker);

// Adds every output of `source_configuration` that the target lacks, switched
// off, at the end of the target.
void add_unused_outputs(const Configuration& source_configuration,
                        Configuration& target_configuration);

// Drops from the target every output that is off there and off in the source.
void remove_irrelevant_outputs(const Configuration& source_configuration,
                               Configuration& target_configuration);

}  // namespace lumaset
