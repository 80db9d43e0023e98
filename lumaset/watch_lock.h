// The marker of a display that lumaset-watch serves: a lock file in the
// user's runtime folder ($XDG_RUNTIME_DIR, else /run/user/<uid>), named after
// the display, that the watcher holds with flock(2) for as long as it runs.
// The batch dispatch tests the lock and leaves a watched display alone. The
// kernel drops a lock with the last descriptor of its holder, so a watcher
// that died in any way (SIGKILL included) never keeps the batch away; the
// file itself may stay behind and means nothing without a holder.
//
// Thread-safe: no shared state; a WatchLock is owned by one thread.
#pragma once

#include <sys/types.h>

#include <map>
#include <optional>
#include <string>

namespace lumaset {

// The lock file of `display` in `runtime_folder`. The screen part of the
// display (".0" of ":0.0") does not count: the watcher serves the server.
std::string watch_lock_path(const std::string& runtime_folder, const std::string& display);

// The runtime folder of a session: its XDG_RUNTIME_DIR when that is set,
// else "/run/user/" followed by `uid`.
std::string session_runtime_folder(const std::map<std::string, std::string>& env, uid_t uid);

// A held lock; released when destroyed (or when the process ends).
class WatchLock {
 public:
  // Takes the lock of `path`, creating the file (mode 0600). Nothing when
  // another process holds it; throws std::runtime_error when the file cannot
  // be opened or locked.
  static std::optional<WatchLock> acquire(const std::string& path);

  WatchLock(WatchLock&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  WatchLock& operator=(WatchLock&& other) noexcept;
  WatchLock(const WatchLock&) = delete;
  ~WatchLock();

 private:
  explicit WatchLock(int fd) : fd_(fd) {}
  int fd_;
};

// True when a live process holds the lock of `path`. A missing file, one
// that is no regular file, or one not owned by `owner` counts as no lock
// (the path comes from the user's environment; root follows no link there).
bool watch_lock_held(const std::string& path, uid_t owner);

}  // namespace lumaset
