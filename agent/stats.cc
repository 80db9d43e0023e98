/*
 * Keeps an ordered record behind one lock, finding keys by linear scan; readers get copies or
 * finished text, so nothing they hold depends on the lock afterwards.
 */
#include "agent/stats.h"

namespace agent {

void Stats::Set(const std::string& key, std::string value) {
  platform::MutexLock lock(mu_);
  SetOrdered(record_, key, std::move(value));
}

void Stats::Set(const std::string& key, long long value) {
  platform::MutexLock lock(mu_);
  SetOrdered(record_, key, value);
}

void Stats::SetIfAbsent(const std::string& key, std::string value) {
  platform::MutexLock lock(mu_);
  // Search and insert share one lock, so a value another thread sets cannot slip in between and be
  // overwritten.
  for (const auto& entry : record_)
    if (entry.first == key) return;
  SetOrdered(record_, key, std::move(value));
}

std::optional<JsonScalar> Stats::Get(const std::string& key) const {
  platform::MutexLock lock(mu_);
  for (const auto& [k, v] : record_)
    if (k == key) return v;
  return std::nullopt;
}

OrderedRecord Stats::Snapshot() const {
  platform::MutexLock lock(mu_);
  return record_;
}

std::string Stats::ToJson() const {
  platform::MutexLock lock(mu_);
  return ToOrderedJson(record_);
}

}  // namespace agent
