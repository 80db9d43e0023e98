// stats: the router status record, an insertion-ordered map from key to text
// or integer, shared by the router probe (either thread) and the router
// commands (network thread).
//
// Thread-safe: one mutex guards the record; every update and every
// serialisation holds it, and it is never held while a program runs or a
// publish is made (callers serialise first, then publish).
#pragma once

#include <mutex>
#include <optional>
#include <string>

#include "agent/ordered_json.h"

namespace agent {

class Stats {
 public:
  void Set(const std::string& key, std::string value);
  void Set(const std::string& key, long long value);
  std::optional<JsonScalar> Get(const std::string& key) const;
  OrderedRecord Snapshot() const;
  std::string ToJson() const;
  void Clear();  // tests only

 private:
  mutable std::mutex mu_;
  OrderedRecord record_;  // GUARDED_BY(mu_)
};

// The process-wide record, created empty as the first step of start-up.
Stats& stats();

}  // namespace agent
