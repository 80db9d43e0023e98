// The logged-in graphical sessions of this machine, found from two sources
// that the whole system shares: the login sessions the service manager
// records (<sessions root>/<id>, KEY=VALUE lines: UID, TYPE, STATE,
// DISPLAY) and the environments of ordinary users' processes (read through
// ProcessEnviron, so that one user's environment is never taken for
// another's) that name a local X display (DISPLAY=:N) or a Wayland display.
// lumaset's batch dispatch serves the X displays they name; the desktop
// notifications reach the session buses of their users.
//
// Ordinary users are those with ids from 1000 on, except the overflow
// user 65534 that files of unmapped owners show.
//
// POSIX only. Thread-safety: functions over the file system; no shared state.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

namespace platform {

// A session environment: variable name to value.
using SessionEnvironment = std::map<std::string, std::string>;

// Reads one environ file's content: NUL-separated NAME=VALUE pieces; pieces
// that are not ASCII or lack "=" or a name are skipped; a DISPLAY value is cut
// before its first "."; later pieces replace earlier ones.
SessionEnvironment ParseSessionEnvironment(const std::string& bytes);

// True for an ordinary user's id.
bool IsOrdinaryUser(uid_t uid);

// One process of a graphical session.
struct SessionProcess {
  uid_t uid = 0;
  std::string pid;  // its folder's name under the process root
  SessionEnvironment env;
};

// The processes of ordinary users under `proc_root` whose environments
// name a local X display or a Wayland display, in the folder's order. A
// process whose environment is larger than MAX_ENVIRON_BYTES is left out
// and named to `too_large`. Throws std::runtime_error when `proc_root`
// cannot be listed.
std::vector<SessionProcess> ScanSessionProcesses(const std::string& proc_root,
                                                 const std::function<void(const std::string& pid)>& too_large = {});

// One login session the service manager records.
struct LoginSession {
  uid_t uid = 0;
  std::string type;     // "x11", "wayland", "tty", ...
  std::string state;    // "active", "online", "closing"
  std::string display;  // DISPLAY, cut before its first "."
};

// The readable login sessions of `sessions_root` with a valid UID; none
// when the folder is missing.
std::vector<LoginSession> ReadLoginSessions(const std::string& sessions_root);

// The user of the login sessions that hold `display`, when exactly one
// user's sessions do; sessions that are closing do not count.
std::optional<uid_t> LoginDisplayOwner(const std::string& sessions_root, const std::string& display);

// The session bus of one user's graphical sessions.
struct DesktopBus {
  uid_t uid = 0;
  std::string address;      // a D-Bus address; empty when none was found
  std::string runtime_dir;  // the user's XDG_RUNTIME_DIR
};

// Where the three sources are.
struct DesktopPlaces {
  std::string proc_root = "/proc";
  std::string sessions_root = "/run/systemd/sessions";
  std::string runtime_root = "/run/user";  // <runtime root>/<uid>: a user's runtime folder
};

// The session buses of the users with a graphical session: the users of
// login sessions of type x11 or wayland that are not closing, and of
// session processes. A user's buses are the distinct
// DBUS_SESSION_BUS_ADDRESS values of its session processes; without one,
// the socket "bus" in its runtime folder (its processes' XDG_RUNTIME_DIR,
// else <runtime root>/<uid>) when that is a socket of the user's; else an
// entry with an empty address. Ordered by user id.
std::vector<DesktopBus> GraphicalSessionBuses(const DesktopPlaces& places,
                                              const std::function<void(const std::string& pid)>& too_large = {});

}  // namespace platform
