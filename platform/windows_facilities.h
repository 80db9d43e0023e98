// WindowsFacilities: the Windows-only services the agent uses (the current
// user's registry and a message box that does not hold up its caller),
// behind one interface so that the Windows behaviour runs and is tested on
// any system.
//
// SystemWindowsFacilities gives this system's: on Windows the current user's
// registry (HKEY_CURRENT_USER; strings as UTF-8, REG_EXPAND_SZ unexpanded)
// and MessageBoxW, each box on a thread of its own and at most
// kMaxOpenMessageBoxes open at once; elsewhere NoWindowsFacilities, which reports "no
// registry" (every key fails to open, every read fails) and whose message
// box writes its text to standard error. Tests inject a fake.
//
// Thread-safe: implementations must allow calls from any thread.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace platform {

// Registry value data: a string (REG_SZ or unexpanded REG_EXPAND_SZ), a
// number (REG_DWORD / REG_QWORD), raw bytes, or a list of strings.
using RegistryValue =
    std::variant<std::string, std::int64_t, std::vector<unsigned char>, std::vector<std::string>>;

class WindowsFacilities {
 public:
  virtual ~WindowsFacilities() = default;

  // Opens `key` (backslash-separated path) under the current user's hive;
  // with `create`, creates it when absent. False when it cannot be opened.
  virtual bool OpenUserKey(const std::string& key, bool create) = 0;

  // The value `name` of `key` under the current user's hive; nothing when
  // the key or value is absent or cannot be read.
  virtual std::optional<RegistryValue> ReadUserValue(const std::string& key,
                                                     const std::string& name) = 0;

  // Puts up a message box without owner window and returns at once, while
  // the box waits for its user. False when it is not shown: too many boxes
  // are open already.
  virtual bool ShowMessageBox(const std::string& text, const std::string& title,
                              unsigned style) = 0;
};

// The facilities of a system without the Windows registry.
class NoWindowsFacilities : public WindowsFacilities {
 public:
  bool OpenUserKey(const std::string& key, bool create) override;
  std::optional<RegistryValue> ReadUserValue(const std::string& key, const std::string& name) override;
  bool ShowMessageBox(const std::string& text, const std::string& title, unsigned style) override;
};

// The most message boxes the system's facilities keep open at once.
inline constexpr int kMaxOpenMessageBoxes = 4;

// The facilities of the system the program was built for.
std::unique_ptr<WindowsFacilities> SystemWindowsFacilities();

}  // namespace platform
