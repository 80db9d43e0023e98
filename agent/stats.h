// Stats: the router status record, an insertion-ordered map from key to text
// or integer, shared by the router probe (either thread) and the router
// commands (network thread). Start-up makes the process's one record, empty,
// and the agent's Env carries it.
//
// Thread-safe: one mutex guards the record; every update and every
// serialisation holds it, and it is never held while a program runs or a
// publish is made (callers serialise first, then publish).
#pragma once

#include <optional>
#include <string>

#include "agent/ordered_json.h"
#include "platform/mutex.h"

namespace agent {

class Stats {
 public:
  void Set(const std::string& key, std::string value);
  void Set(const std::string& key, long long value);
  // Takes the key's place with `value` only when the key is absent; a value
  // already there stays.
  void SetIfAbsent(const std::string& key, std::string value);
  std::optional<JsonScalar> Get(const std::string& key) const;
  OrderedRecord Snapshot() const;
  std::string ToJson() const;

 private:
  mutable platform::Mutex mu_;
  OrderedRecord record_ GUARDED_BY(mu_);
};

}  // namespace agent
