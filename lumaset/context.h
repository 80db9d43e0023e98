// lumaset::Context: everything one run of lumaset or lumaset-watch works
// with besides its own arguments: the program runner, the process's
// environment, the real user id, the entry file that error locations are
// judged by and, once asked, the installed xrandr's version.
//
// The entries (lumaset_entry for lumaset, lumaset_watch_main for the
// watcher) build the process's one Context with context_from_process, the
// only lumaset code that reads environment variables or asks who runs it,
// and pass it down; tests build theirs over a recording runner and folders
// of their own. No other part of lumaset reads process-wide state.
//
// Not thread-safe: lumaset and lumaset-watch are single-threaded, and a
// Context is used by the thread that made it (xrandr_version() fills its
// cache without a lock). What `runner` points to is thread-safe as its own
// header says.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

#include "lumaset/profile_store.h"
#include "lumaset/xrandr_version.h"
#include "lumaset/xwayland.h"

namespace platform {
class CommandRunner;
}

namespace lumaset {

// The environment variable that points the batch dispatch at another process
// folder than "/proc" (for tests).
inline constexpr const char* PROC_ROOT_VARIABLE = "LUMASET_PROC_ROOT";
// Names the laptop-lid state files (a glob); default DEFAULT_LID_STATE_GLOB.
inline constexpr const char* LID_STATE_VARIABLE = "LUMASET_LID_STATE_GLOB";
// The folder of login-session files the batch dispatch asks whose session
// holds a display; default "/run/systemd/sessions".
inline constexpr const char* SESSIONS_ROOT_VARIABLE = "LUMASET_SESSIONS_ROOT";
// The folder of X server sockets the batch dispatch asks whose server runs a
// display that no login session holds; default "/tmp/.X11-unix".
inline constexpr const char* X11_SOCKETS_ROOT_VARIABLE = "LUMASET_X11_SOCKETS_ROOT";
// Whole seconds a batch child may run before it is stopped; default 30.
inline constexpr const char* BATCH_TIMEOUT_VARIABLE = "LUMASET_BATCH_TIMEOUT";
// Set by the batch dispatch in the environment of the runs it starts.
inline constexpr const char* BATCH_PID_VARIABLE = "LUMASET_BATCH_PID";

struct Context {
  // Starts xrandr and the hook scripts. Never null in a run of lumaset
  // (lumaset-watch starts its one program itself).
  platform::CommandRunner* runner = nullptr;

  // The path by which the program was started (argument zero): a failure
  // located in this file is reported without a file name.
  std::string entry_file;

  uid_t uid = 0;  // the real user id

  // The environment as the entry read it. An unset variable is nothing; one
  // set to the empty text is "".
  std::vector<std::string> environment;  // every NAME=VALUE entry: what the hook scripts inherit
  StoreEnvironment store;                // HOME, XDG_CONFIG_DIRS, XDG_CONFIG_HOME (and the uid)
  SessionKind session;                   // WAYLAND_DISPLAY, XDG_SESSION_TYPE
  std::optional<std::string> display;          // DISPLAY
  std::optional<std::string> path;             // PATH
  std::optional<std::string> runtime_dir;      // XDG_RUNTIME_DIR
  std::optional<std::string> lid_state_glob;   // LUMASET_LID_STATE_GLOB
  std::optional<std::string> proc_root;        // LUMASET_PROC_ROOT
  std::optional<std::string> sessions_root;    // LUMASET_SESSIONS_ROOT
  std::optional<std::string> x11_sockets_root;  // LUMASET_X11_SOCKETS_ROOT
  std::optional<std::string> batch_timeout;    // LUMASET_BATCH_TIMEOUT
  std::optional<std::string> batch_pid;        // LUMASET_BATCH_PID

  // Read the layout from xrandr's output even where the X server could be
  // asked directly (x11/layout_reader.h); tests set it to compare the two.
  bool layout_from_xrandr = false;

  // The installed xrandr's version: asked ("xrandr -v") through `runner` on
  // the first call, the same afterwards; "1.3.0" without a runner, as when
  // xrandr cannot be read. Nothing is asked when `known_xrandr_version` is
  // set already.
  const Version& xrandr_version();
  std::optional<Version> known_xrandr_version;
};

// A context over the NAME=VALUE entries of `environment` (kept whole for the
// hook scripts; of two entries of one name the first counts, as for
// getenv), without runner, entry file or user id.
Context context_from_environment(std::vector<std::string> environment);

// The process's context: its environment and real user id, read now. The
// entry adds its runner and entry file.
Context context_from_process();

}  // namespace lumaset
