#include "platform/append_file.h"

#include <fcntl.h>
#include <unistd.h>

namespace platform {

bool AppendToFile(const char* path, std::string_view text) {
  int fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  close(fd);
  return done == text.size();
}

}  // namespace platform
