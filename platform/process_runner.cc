/*
 * Settles what a child gets, the options of the call going before the policy, and records started
 * children under the mutex for ReapStarted.
 */
#include "platform/process_runner.h"

#include "platform/environment_variables.h"

namespace platform {

namespace {

// Replaces (or adds) NAME=VALUE in `env`.
void SetEntry(std::vector<std::string>& env, const std::string& name, const std::string& value) {
  // The "=" keeps a longer name that begins with `name` from matching.
  const std::string prefix = name + "=";
  for (auto& e : env)
    if (e.rfind(prefix, 0) == 0) {
      e = prefix + value;
      return;
    }
  env.push_back(prefix + value);
}

}  // namespace

ProcessRunner::ProcessRunner(std::string shell, RunnerPolicy policy)
    : shell_(std::move(shell)), policy_(std::move(policy)) {}

void ProcessRunner::Remember(std::intptr_t child) {
  MutexLock lock(mu_);
  started_.push_back(child);
}

std::optional<std::vector<std::string>> ProcessRunner::ChildEnvironment(const RunOptions& options) const {
  std::optional<std::vector<std::string>> env = options.env ? options.env : policy_.environment;
  if (options.c_locale) {
    // No environment means ours unchanged, so it is copied out before LC_ALL is set for the child
    // alone.
    if (!env) env = CurrentEnvironment();
    SetEntry(*env, "LC_ALL", "C");
  }
  return env;
}

std::optional<std::chrono::milliseconds> ProcessRunner::Deadline(const RunOptions& options) const {
  // Overrides the call's own deadline as well as the policy's.
  if (options.no_deadline) return std::nullopt;
  return options.deadline ? options.deadline : policy_.deadline;
}

}  // namespace platform
