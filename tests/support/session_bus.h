// Desktop sessions for end-to-end tests: a test user of the system
// (useradd, removed again), and a session bus (dbus-daemon --session on a
// socket in a folder of its own) run as that user or as the test's own,
// with optionally Debian's dunst on it as the notification server, drawing
// on a given X display. dunst's context menu is a script that picks the
// action whose label holds a chosen text: `dunstctl action 0` then invokes
// that action through the server's own interface, as a click would.
//
// Not thread-safe: one test thread drives it.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

#include "tests/support/temp_dir.h"

namespace testing_support {

// A user of this system made for one test (needs root and useradd).
class TestUser {
 public:
  // Throws std::runtime_error when the user cannot be made.
  explicit TestUser(const std::string& prefix);
  ~TestUser();
  TestUser(const TestUser&) = delete;
  TestUser& operator=(const TestUser&) = delete;

  const std::string& name() const { return name_; }
  uid_t uid() const { return uid_; }
  gid_t gid() const { return gid_; }
  const std::string& home() const { return home_; }

 private:
  TempDir dir_;
  std::string name_, home_;
  uid_t uid_ = 0;
  gid_t gid_ = 0;
};

// True when dbus-daemon is installed; with `server`, dunst too.
bool SessionBusAvailable(bool server);

class SessionBus {
 public:
  // Starts the bus as `user` (the test's own user when null) and returns
  // once it answers. Throws std::runtime_error.
  explicit SessionBus(const TestUser* user = nullptr);
  ~SessionBus();
  SessionBus(const SessionBus&) = delete;
  SessionBus& operator=(const SessionBus&) = delete;

  // "unix:path=<folder>/bus"
  const std::string& address() const { return address_; }
  // The folder of the socket, as the session's XDG_RUNTIME_DIR.
  const std::string& runtime_dir() const { return runtime_dir_; }

  // Starts dunst on this bus drawing on `display`; its context menu picks
  // the action whose label holds `pick`. Returns once the server owns its
  // name on the bus; its process id (whose environment holds DISPLAY and
  // the bus address, as a session's processes do).
  pid_t StartDunst(const std::string& display, const std::string& pick = "");

  // A process of the session that only waits: its environment holds
  // `display` and the bus address, as a session's processes do. Its id.
  pid_t StartSessionProcess(const std::string& display);

  // Runs `argv` as the bus's user with the bus in its environment; its
  // standard output (standard error dropped) and exit status.
  std::pair<std::string, int> RunAsUser(const std::vector<std::string>& argv) const;

  // The number dunstctl count prints for `what` ("displayed", "history").
  int DunstCount(const std::string& what) const;

 private:
  pid_t Spawn(const std::vector<std::string>& argv, const std::vector<std::string>& extra_env) const;

  const TestUser* user_;
  TempDir dir_;
  std::string runtime_dir_, address_;
  std::vector<pid_t> children_;
};

}  // namespace testing_support
