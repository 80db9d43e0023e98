/*
 * Opens the file once, judges it through the descriptor and reads it through the same one, so
 * swapping the path in between changes nothing. The checks form one chain in which the first
 * failure sets `problem`; the text is read only when none did.
 */
#include "platform/own_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/system_accounts.h"

namespace platform {

namespace {

std::string UserText(uid_t uid) {
  std::string name = UserName(uid);
  return name.empty() ? "user id " + std::to_string(uid) : name;
}

}  // namespace

OwnFileRead ReadOwnFile(const std::string& path) {
  OwnFileRead r;
  // O_NONBLOCK keeps the open from waiting for a writer when the path is a FIFO, and O_NOCTTY
  // keeps a terminal from becoming the controlling one; both are then refused as not regular.
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) {
    if (errno == ENOENT) r.missing = true;
    else r.problem = std::strerror(errno);
    return r;
  }
  struct stat st {};
  if (fstat(fd, &st) != 0) {
    r.problem = std::strerror(errno);
  } else if (!S_ISREG(st.st_mode)) {
    r.problem = "not a regular file";
  } else if (st.st_uid != geteuid()) {
    r.problem = "owned by " + UserText(st.st_uid) + ", not by " + UserText(geteuid()) + " that the agent runs as";
  } else if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
    // When both bits are set, others are named: mode 0666 gives "writable by others (mode 0666)".
    r.problem = std::string("writable by ") + ((st.st_mode & S_IWOTH) != 0 ? "others" : "its group") + " (mode " +
                mode + ")";
  } else if (static_cast<unsigned long long>(st.st_size) > kOwnFileLimit) {
    r.problem = "larger than " + std::to_string(kOwnFileLimit) + " bytes";
  }
  if (r.problem.empty()) {
    char buf[8192];
    for (;;) {
      const ssize_t n = read(fd, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        r.problem = std::strerror(errno);
        break;
      }
      if (n == 0) break;
      r.text.append(buf, static_cast<size_t>(n));
      // The size was checked before reading, but the file may have grown since. Exactly
      // kOwnFileLimit bytes still pass.
      if (r.text.size() > kOwnFileLimit) {
        r.problem = "larger than " + std::to_string(kOwnFileLimit) + " bytes";
        break;
      }
    }
  }
  close(fd);
  // A read that failed halfway must not hand out the part already gathered.
  if (!r.problem.empty()) r.text.clear();
  return r;
}

}  // namespace platform
