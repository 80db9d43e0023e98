// RecordingLog: a log sink for tests that keeps every event with its level.
//
// Thread-safe.
#pragma once

#include <string>
#include <vector>

#include "agent/log.h"
#include "platform/mutex.h"

namespace testing_support {

class RecordingLog : public agent::Log {
 public:
  void Write(std::string_view msg, std::string_view svr) override;

  // The messages written, in order.
  std::vector<std::string> messages() const;
  // The events as "LEVEL | message", in order.
  std::vector<std::string> lines() const;
  // How often exactly `message` was written.
  size_t Count(const std::string& message) const;
  void Clear();

 private:
  struct Event {
    std::string level;
    std::string message;
  };
  mutable platform::Mutex mu_;
  std::vector<Event> events_ GUARDED_BY(mu_);
};

}  // namespace testing_support
