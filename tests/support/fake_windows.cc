/*
 * Keeps a registry and a list of message boxes in memory in place of the Windows ones. What AddKey
 * and SetValue store is found again by OpenUserKey and ReadUserValue, and boxes returns what
 * ShowMessageBox was given. The methods here hold mu_ for their whole body and return copies, so
 * results stay valid after later changes.
 */
#include "tests/support/fake_windows.h"

namespace testing_support {

void FakeWindowsFacilities::AddKey(const std::string& key) {
  platform::MutexLock lock(mu_);
  // Indexing creates an empty key, or leaves an existing one with its values.
  keys_[key];
}

void FakeWindowsFacilities::SetValue(const std::string& key, const std::string& name,
                                     platform::RegistryValue value) {
  platform::MutexLock lock(mu_);
  keys_[key][name] = std::move(value);
}

std::vector<ShownMessageBox> FakeWindowsFacilities::boxes() const {
  platform::MutexLock lock(mu_);
  return boxes_;
}

bool FakeWindowsFacilities::OpenUserKey(const std::string& key, bool create) {
  platform::MutexLock lock(mu_);
  if (keys_.count(key)) return true;
  if (create) keys_[key];
  // The key was absent: true if it has just been created, false if the caller only wanted to open
  // it.
  return create;
}

std::optional<platform::RegistryValue> FakeWindowsFacilities::ReadUserValue(
    const std::string& key, const std::string& name) {
  platform::MutexLock lock(mu_);
  auto k = keys_.find(key);
  if (k == keys_.end()) return std::nullopt;
  auto v = k->second.find(name);
  if (v == k->second.end()) return std::nullopt;
  return v->second;
}

void FakeWindowsFacilities::set_box_shown(bool shown) {
  platform::MutexLock lock(mu_);
  box_shown_ = shown;
}

bool FakeWindowsFacilities::ShowMessageBox(const std::string& text, const std::string& title,
                                           unsigned style) {
  platform::MutexLock lock(mu_);
  boxes_.push_back({text, title, style});
  return box_shown_;
}

}  // namespace testing_support
