#include "agent/stats.h"

namespace agent {

void Stats::Set(const std::string& key, std::string value) {
  std::lock_guard<std::mutex> lock(mu_);
  SetOrdered(record_, key, std::move(value));
}

void Stats::Set(const std::string& key, long long value) {
  std::lock_guard<std::mutex> lock(mu_);
  SetOrdered(record_, key, value);
}

std::optional<JsonScalar> Stats::Get(const std::string& key) const {
  std::lock_guard<std::mutex> lock(mu_);
  for (const auto& [k, v] : record_)
    if (k == key) return v;
  return std::nullopt;
}

OrderedRecord Stats::Snapshot() const {
  std::lock_guard<std::mutex> lock(mu_);
  return record_;
}

std::string Stats::ToJson() const {
  std::lock_guard<std::mutex> lock(mu_);
  return ToOrderedJson(record_);
}

void Stats::Clear() {
  std::lock_guard<std::mutex> lock(mu_);
  record_.clear();
}

Stats& stats() {
  static Stats* s = new Stats;
  return *s;
}

}  // namespace agent
