#include "platform/append_file.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

// Why an open descriptor must not be written to; empty when it may.
std::string Unusable(int fd, const AppendPolicy& policy) {
  struct stat st {};
  if (fstat(fd, &st) != 0) return std::strerror(errno);
  if (!S_ISREG(st.st_mode)) return "not a regular file";
  // A second name may be a hard link planted next to someone else's file.
  if (st.st_nlink != 1) return "the file has more than one name";
  if (policy.own_file_only && st.st_uid != geteuid()) return "the file belongs to another user";
  return "";
}

}  // namespace

AppendResult AppendToFile(const char* path, std::string_view text, const AppendPolicy& policy) {
  int flags = O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
  if (!policy.follow_links) flags |= O_NOFOLLOW;
  int fd = open(path, flags, static_cast<mode_t>(policy.create_mode));
  if (fd < 0) {
    int e = errno;
    return {e == ELOOP && !policy.follow_links ? "the path is a symbolic link" : std::strerror(e)};
  }
  AppendResult result{Unusable(fd, policy)};
  size_t done = 0;
  while (result.ok() && done < text.size()) {
    ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      result.error = n < 0 ? std::strerror(errno) : "nothing written";
      break;
    }
    done += static_cast<size_t>(n);
  }
  close(fd);
  return result;
}

}  // namespace platform
