// The single-instance guard: counts the running copies of the agent (the
// starting one included) so that start-up can refuse to run beside another.
//
// The router and the NAS count lines of a shell pipeline
//   ps | grep relaymon | grep -v grep | wc -l
// built from the PS, GREP and WC settings; every other role counts processes
// named exactly "relaymon.exe" in the process list under PROC_ROOT.
//
// Thread-safe: reads the Env's settings and runs programs only.
#pragma once

#include <string>

#include "agent/env.h"

namespace agent {

struct InstanceCount {
  long long count = 0;    // running copies seen
  std::string log_text;   // what start-up logs: the integer, or the captured text unchanged
  bool refused = false;   // count reached the role's limit: another copy runs
};

// Counts for the role of env.identity.host.
InstanceCount CountRunningInstances(const Env& env);

// Reads the pipeline's output as a decimal integer with blanks around it;
// anything else (an error text of the shell) counts as 0 running copies.
long long ParseInstanceCount(const std::string& text);

}  // namespace agent
