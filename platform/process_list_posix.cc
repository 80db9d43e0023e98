#include "platform/process_list.h"

#include <algorithm>
#include <cctype>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <unistd.h>

namespace platform {

namespace {

// The first line of `name` under the folder `dir_fd`; nothing when the file
// cannot be opened or is empty. Plain system calls: the list is read at
// start-up, where a stream per process costs more than the reading.
bool ReadFirstLine(int dir_fd, const std::string& name, std::string& line) {
  int fd = openat(dir_fd, name.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  line.clear();
  char buf[1024];
  ssize_t n;
  while ((n = read(fd, buf, sizeof buf)) > 0) {
    const char* end = std::find(buf, buf + n, '\n');
    line.append(buf, static_cast<size_t>(end - buf));
    if (end != buf + n) break;
  }
  close(fd);
  return n >= 0 && !(n == 0 && line.empty());
}

}  // namespace

std::vector<std::string> ProcessNames(const std::string& proc_root) {
  std::vector<std::string> names;
  std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(proc_root.c_str()), closedir);
  if (!dir) return names;
  const int dir_fd = dirfd(dir.get());
  std::string line;
  while (dirent* e = readdir(dir.get())) {
    std::string pid = e->d_name;
    if (pid.empty() || !std::all_of(pid.begin(), pid.end(), [](unsigned char c) { return std::isdigit(c); }))
      continue;
    // comm holds the name alone and costs the kernel less to produce than
    // status; a recorded tree may have status only.
    if (ReadFirstLine(dir_fd, pid + "/comm", line)) {
      names.push_back(line);
      continue;
    }
    if (!ReadFirstLine(dir_fd, pid + "/status", line)) continue;  // vanished or refused
    if (line.rfind("Name:", 0) != 0) continue;
    size_t start = line.find_first_not_of(" \t", 5);
    names.push_back(start == std::string::npos ? "" : line.substr(start));
  }
  return names;
}

}  // namespace platform
