#include "platform/process_runner.h"

namespace platform {

ProcessRunner::ProcessRunner(std::string shell) : shell_(std::move(shell)) {}

void ProcessRunner::Remember(std::intptr_t child) {
  std::lock_guard<std::mutex> lock(mu_);
  started_.push_back(child);
}

}  // namespace platform
