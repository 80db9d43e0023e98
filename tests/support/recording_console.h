// RecordingConsole: a console sink for tests that keeps every printed line.
//
// Thread-safe.
#pragma once

#include <string>
#include <vector>

#include "agent/console.h"
#include "platform/mutex.h"

namespace testing_support {

class RecordingConsole : public agent::Console {
 public:
  void print(std::string_view line) override;

  // The lines printed, in order, without line ends.
  std::vector<std::string> lines() const;
  // Everything printed, each line followed by "\n", as a stream would hold it.
  std::string text() const;
  void Clear();

 private:
  mutable platform::Mutex mu_;
  std::vector<std::string> lines_ GUARDED_BY(mu_);
};

}  // namespace testing_support
