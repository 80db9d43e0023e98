#include "platform/process_environ.h"

#include <cerrno>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

std::optional<ProcessEnviron> ProcessEnviron::open(const std::string& process_folder) {
  // Under /proc a descriptor of a process's folder stays with that process:
  // once it has ended, nothing more can be opened through it, even when its
  // number is in use again.
  const int folder = ::open(process_folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder < 0) return std::nullopt;
  // Not blocking: a FIFO in a recorded tree would wait for a writer.
  const int fd = ::openat(folder, "environ", O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
  ::close(folder);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return std::nullopt;
  }
  return ProcessEnviron(fd, st.st_uid);
}

ProcessEnviron::ProcessEnviron(ProcessEnviron&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), owner_(other.owner_) {}

ProcessEnviron& ProcessEnviron::operator=(ProcessEnviron&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    owner_ = other.owner_;
  }
  return *this;
}

ProcessEnviron::~ProcessEnviron() {
  if (fd_ >= 0) ::close(fd_);
}

ProcessEnviron::Content ProcessEnviron::read(size_t limit) const {
  // From the start each time: pread leaves the file position alone.
  std::string bytes;
  char buffer[16384];
  for (off_t offset = 0;;) {
    // One byte past the limit tells a file of exactly `limit` bytes from a
    // larger one.
    const size_t room = limit - bytes.size();
    const size_t wanted = room >= sizeof buffer ? sizeof buffer : room + 1;
    const ssize_t n = ::pread(fd_, buffer, wanted, offset);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return {Outcome::kFailed, {}};
    if (n == 0) return {Outcome::kRead, std::move(bytes)};
    if (static_cast<size_t>(n) > room) return {Outcome::kTooLarge, {}};
    bytes.append(buffer, static_cast<size_t>(n));
    offset += n;
  }
}

}  // namespace platform
