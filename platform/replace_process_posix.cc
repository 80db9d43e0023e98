/*
 * Flushes stdio and marks descriptors before execv, because a successful execv never returns and
 * drops whatever is still buffered.
 */
#include "platform/replace_process.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include "platform/command_runner.h"

namespace platform {

namespace {

void MarkDescriptorsCloseOnExec() {
  DIR* dir = opendir("/proc/self/fd");
  if (dir == nullptr) {
    // No /proc: walk the usual range instead.
    long max = sysconf(_SC_OPEN_MAX);
    // A limit of -1, or of 65536 and more, gives way to 1024; on a number that is not open fcntl
    // just fails.
    for (int fd = 3; fd < (max > 0 && max < 65536 ? max : 1024); ++fd) fcntl(fd, F_SETFD, FD_CLOEXEC);
    return;
  }
  int own = dirfd(dir);
  while (dirent* e = readdir(dir)) {
    char* end = nullptr;
    long fd = std::strtol(e->d_name, &end, 10);
    // Skips "." and "..", the standard streams, and the listing's own descriptor, which closedir
    // closes.
    if (end == e->d_name || *end != '\0' || fd <= 2 || fd == own) continue;
    int flags = fcntl(static_cast<int>(fd), F_GETFD);
    if (flags >= 0) fcntl(static_cast<int>(fd), F_SETFD, flags | FD_CLOEXEC);
  }
  closedir(dir);
}

}  // namespace

void ReplaceProcess(const std::string& path, const std::vector<std::string>& argv) {
  std::fflush(stdout);
  std::fflush(stderr);
  MarkDescriptorsCloseOnExec();
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  // execv finds the end of the list by this null; the pointers before it borrow argv's strings.
  args.push_back(nullptr);
  execv(path.c_str(), args.data());
  throw ProcessError("cannot restart '" + path + "': " + std::strerror(errno));
}

}  // namespace platform
