/*
 * Keeps log events in order under one mutex and hands out copies, as bare messages or joined with
 * their level.
 */
#include "tests/support/recording_log.h"

namespace testing_support {

void RecordingLog::Write(std::string_view msg, std::string_view svr) {
  platform::MutexLock lock(mu_);
  // The arguments swap places here: Write("disk full", "ERROR") is stored level first and read
  // back as "ERROR | disk full".
  events_.push_back({std::string(svr), std::string(msg)});
}

std::vector<std::string> RecordingLog::messages() const {
  platform::MutexLock lock(mu_);
  std::vector<std::string> out;
  for (const auto& e : events_) out.push_back(e.message);
  return out;
}

std::vector<std::string> RecordingLog::lines() const {
  platform::MutexLock lock(mu_);
  std::vector<std::string> out;
  for (const auto& e : events_) out.push_back(e.level + " | " + e.message);
  return out;
}

size_t RecordingLog::Count(const std::string& message) const {
  platform::MutexLock lock(mu_);
  size_t n = 0;
  for (const auto& e : events_) n += e.message == message;
  return n;
}

void RecordingLog::Clear() {
  platform::MutexLock lock(mu_);
  events_.clear();
}

}  // namespace testing_support
