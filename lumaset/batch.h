// Batch dispatch: run by root without a display, lumaset finds every local
// X11 display that a logged-in user's processes point at (through their
// /proc/<pid>/environ files, each opened once for both its owner and its
// content; a process whose environment is larger than MAX_ENVIRON_BYTES
// (process_environ.h) is skipped with a warning) and runs itself once per display, as that user, with that user's
// session environment. A display that processes of several
// users claim is served for the user whose login session holds it; when no
// session holds it (startx), for the user whose X server serves it
// (x_server_owner.h); else not at all. A display that a running lumaset-watch serves is left to it. Each
// child is detached from root's terminal and descriptors and ends
// by a deadline.
//
// Single-threaded: the displays are served one after another, each child is
// waited for before the next starts. Only the child changes its ids, groups,
// folder and environment.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

#include "lumaset/batch_session.h"
#include "lumaset/x_server_owner.h"

namespace lumaset {

// What the dispatch needs from the system; the defaults use the real user
// database and fork a real child. Tests replace them.
struct BatchFacilities {
  // The user database entry of a user id, or nothing.
  std::function<std::optional<UserEntry>(uid_t)> lookup_user;
  // Launches one child for a user and session; returns when it has ended.
  std::function<void(const UserEntry&, const SessionEnvironment&)> launch;
  // The user a display belongs to, when that can be learned: the one whose
  // login session holds it, else the one whose X server serves it.
  std::function<std::optional<uid_t>(const std::string& display)> display_owner;
  // Whether a lumaset-watch serves the display of a session (watch_lock.h):
  // such a display is left to it. Unset: no display is watched.
  std::function<bool(const SessionEnvironment&)> display_watched;
};

// Where the dispatch looks and how long a child may take.
struct BatchSettings {
  std::string proc_root = "/proc";
  // The service manager's login-session files (KEY=VALUE lines).
  std::string sessions_root = "/run/systemd/sessions";
  // Where X servers make their sockets (X<n>).
  std::string x11_sockets_root = DEFAULT_X11_SOCKETS_ROOT;
  std::chrono::seconds child_timeout{30};
  // lumaset's own PATH, through which a program started by a bare name is
  // found again.
  std::string search_path;
};

// The user of the login sessions in `sessions_root` that hold `display`
// (DISPLAY=...), when exactly one user's sessions do; sessions that are
// closing do not count.
std::optional<uid_t> logind_display_owner(const std::string& sessions_root, const std::string& display);

// Reads one environ file's content: NUL-separated NAME=VALUE pieces; pieces
// that are not ASCII or lack "=" or a name are skipped; a DISPLAY value is cut
// before its first "."; later pieces replace earlier ones.
SessionEnvironment parse_session_environment(const std::string& bytes);

// The scan and the backups over `proc_root` (normally "/proc"), calling
// `facilities.launch` once per display served. Only local displays (nothing
// before the colon) of users with ids from 1000 on, except the overflow user
// 65534, count. `dispatcher_pid` goes into LUMASET_BATCH_PID.
void dispatch_sessions(const std::string& proc_root, pid_t dispatcher_pid,
                       const BatchFacilities& facilities);

// The absolute program path for re-execution: argument zero made absolute
// against the working folder; a bare name is looked up through `search_path`
// (a PATH value) first.
std::string program_path(const std::string& argv0, const std::string& search_path);

// Runs lumaset for every X11 session. `argv` is the front end's argument
// vector with every "--batch" removed; argv[0] names the program to re-run.
// REQUIRES: real user id 0 and DISPLAY unset or empty (the caller checks).
void dispatch_call_to_sessions(const std::vector<std::string>& argv, const BatchSettings& settings = {});

// The default facilities for re-running `argv` (see dispatch_call_to_sessions).
BatchFacilities real_batch_facilities(const std::vector<std::string>& argv, const BatchSettings& settings = {});

}  // namespace lumaset
