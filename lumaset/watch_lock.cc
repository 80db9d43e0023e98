/*
 * Marks a display as watched through flock on a file named after it. A WatchLock holds the
 * exclusive lock for as long as its descriptor is open, and watch_lock_held tests for it by trying
 * a shared one. The lock is the mark, not the file, which stays behind; the kernel drops the lock
 * when its holder dies.
 */
#include "lumaset/watch_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace lumaset {

std::string watch_lock_path(const std::string& runtime_folder, const std::string& display) {
  std::string server = display;
  const size_t colon = server.rfind(':');
  // Cuts the screen number, so ":0.1" and ":0" share a lock. Searching from the last colon spares
  // dots in a host name: "a.b:0.1" gives "a.b:0".
  const size_t dot = server.find('.', colon == std::string::npos ? 0 : colon);
  if (dot != std::string::npos) server.resize(dot);
  // A display names no folder: a slash (of a socket path) becomes "_".
  for (char& c : server)
    if (c == '/') c = '_';
  return runtime_folder + "/lumaset-watch" + server + ".lock";
}

std::string session_runtime_folder(const std::map<std::string, std::string>& env, uid_t uid) {
  auto found = env.find("XDG_RUNTIME_DIR");
  if (found != env.end() && !found->second.empty()) return found->second;
  return "/run/user/" + std::to_string(uid);
}

std::optional<WatchLock> WatchLock::acquire(const std::string& path) {
  // Without O_CLOEXEC a started program would inherit the descriptor and could keep the lock after
  // the watcher's end.
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY, 0600);
  if (fd < 0) throw std::runtime_error("cannot open " + path + ": " + std::strerror(errno));
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int error = errno;
    close(fd);
    if (error == EWOULDBLOCK) return std::nullopt;
    throw std::runtime_error("cannot lock " + path + ": " + std::strerror(error));
  }
  return WatchLock(fd);
}

// The source is left with -1, so just one object closes the descriptor.
WatchLock& WatchLock::operator=(WatchLock&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) close(fd_);
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

WatchLock::~WatchLock() {
  if (fd_ >= 0) close(fd_);
}

// False also covers a file that is missing, is not a regular file of `owner` or cannot be opened.
bool watch_lock_held(const std::string& path, uid_t owner) {
  struct stat before {};
  if (lstat(path.c_str(), &before) != 0 || !S_ISREG(before.st_mode) || before.st_uid != owner) return false;
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return false;
  struct stat opened {};
  bool held = false;
  // Makes sure that the opened file is the one examined above.
  if (fstat(fd, &opened) == 0 && opened.st_ino == before.st_ino && opened.st_dev == before.st_dev) {
    if (flock(fd, LOCK_SH | LOCK_NB) != 0)
      held = errno == EWOULDBLOCK;
    else
      flock(fd, LOCK_UN);
  }
  close(fd);
  return held;
}

}  // namespace lumaset
