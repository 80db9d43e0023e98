// The VM state report of the NAS: lists the virtual machines with virsh,
// asks each one's state and publishes "1" (running) or "0", retained, on
// the VM's state topic (topics.h). virsh runs under the C locale; its runs end,
// together, within `budget`, and a VM whose state was not learned in time,
// or whose state command failed, is not reported: it keeps the state last
// published for it. A name that begins with "-" (virsh would read it as an
// option), that is not one topic level (it holds "/", "+", "#" or NUL) or
// that is "stat" (the machine's own stat topic) is skipped with a warning in
// the agent log.
//
// Thread-safe: runs on either thread, possibly both at once; the runs share
// nothing but the Env's session and sinks.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "agent/child_processes.h"
#include "agent/env.h"

namespace agent {

// Where the commands and their outputs go: the console (on connect) or the
// agent log (periodic loop). "Getting VM info" and the listed machines are
// printed in both modes: on the console, or in the periodic commentary
// (Env::commentary) for the log mode.
enum class Trace { kConsole, kLog };

// Returns the names of the virtual machines listed, in list order, or
// nothing when the list command could not run, failed or was stopped (so
// that a passing fault is not taken for machines that went away).
// REQUIRES: env.session is set.
std::optional<std::vector<std::string>> report_vm_states(const Env& env, Trace trace,
                                                         std::chrono::milliseconds budget = kConnectReportBudget);

}  // namespace agent
