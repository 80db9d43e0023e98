// FakeWindowsFacilities: an in-memory current-user registry and a message box
// that records what it was asked to show (and may be told to refuse, as the
// system's does with too many boxes open), for tests of the Windows paths.
//
// Thread-safe.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "platform/mutex.h"
#include "platform/windows_facilities.h"

namespace testing_support {

struct ShownMessageBox {
  std::string text;
  std::string title;
  unsigned style;
};

class FakeWindowsFacilities : public platform::WindowsFacilities {
 public:
  void AddKey(const std::string& key);
  void SetValue(const std::string& key, const std::string& name, platform::RegistryValue value);
  std::vector<ShownMessageBox> boxes() const;
  // Later boxes are refused (recorded all the same) when `shown` is false.
  void set_box_shown(bool shown);

  bool OpenUserKey(const std::string& key, bool create) override;
  std::optional<platform::RegistryValue> ReadUserValue(const std::string& key,
                                                       const std::string& name) override;
  bool ShowMessageBox(const std::string& text, const std::string& title, unsigned style) override;

 private:
  mutable platform::Mutex mu_;
  std::map<std::string, std::map<std::string, platform::RegistryValue>> keys_ GUARDED_BY(mu_);
  std::vector<ShownMessageBox> boxes_ GUARDED_BY(mu_);
  bool box_shown_ GUARDED_BY(mu_) = true;
};

}  // namespace testing_support
