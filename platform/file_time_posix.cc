/*
 * Reads and sets file times through stat and utimensat, both of which follow symbolic links.
 */
#include "platform/file_time.h"

#include <fcntl.h>
#include <sys/stat.h>

namespace platform {

double ModificationTime(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return 0;
  return static_cast<double>(st.st_mtim.tv_sec) + static_cast<double>(st.st_mtim.tv_nsec) / 1e9;
}

// Null times set both stamps to the current time.
bool TouchNow(const std::string& path) { return utimensat(AT_FDCWD, path.c_str(), nullptr, 0) == 0; }

}  // namespace platform
