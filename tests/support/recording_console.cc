/*
 * Copies each printed line into a list under one mutex; the readers return copies too, so later
 * prints or a Clear do not change what a test already holds.
 */
#include "tests/support/recording_console.h"

namespace testing_support {

void RecordingConsole::print(std::string_view line) {
  platform::MutexLock lock(mu_);
  lines_.emplace_back(line);
}

std::vector<std::string> RecordingConsole::lines() const {
  platform::MutexLock lock(mu_);
  return lines_;
}

std::string RecordingConsole::text() const {
  platform::MutexLock lock(mu_);
  std::string out;
  for (const auto& line : lines_) out += line + "\n";
  return out;
}

void RecordingConsole::Clear() {
  platform::MutexLock lock(mu_);
  lines_.clear();
}

}  // namespace testing_support
