// Appending to a file with one open, one write and one close per call, so
// each piece has been handed to the system when the call returns and no
// descriptor is held in between.
//
// The open never blocks (a FIFO or a device at the path cannot hold the
// caller) and only a regular file with a single name is written to; the
// policy can also refuse a symbolic link at the path and a file that belongs
// to another user. A file that cannot be used is reported by the result, with
// the reason. Paths are UTF-8 on Windows too.
//
// Thread-safe as far as the system's O_APPEND is: callers that need whole
// lines never to mix with another thread's hold their own lock.
#pragma once

#include <string>
#include <string_view>

namespace platform {

struct AppendPolicy {
  bool follow_links = true;      // false: a symbolic link at the path is refused
  bool own_file_only = false;    // true: the file must belong to the effective user
  unsigned create_mode = 0600;   // permission bits of a file created here (umask applies)
};

// Empty `error` when the text was wholly written; otherwise why not
// ("not a regular file", "belongs to another user", the system's error text).
struct AppendResult {
  std::string error;
  bool ok() const { return error.empty(); }
};

// Appends `text` to `path`, creating the file when absent.
AppendResult AppendToFile(const char* path, std::string_view text, const AppendPolicy& policy = {});

}  // namespace platform
