// Reading a file that decides what this machine does, such as the agent's
// command file: it counts only when nobody but the agent's own user can
// have written it. On POSIX the file must be a regular file owned by the
// effective user and writable neither by its group nor by others; the file
// that is checked is the one read (one descriptor). On Windows the file's
// owner must be the user the agent runs as, and no other account but the
// system and the administrators may be allowed to write it or change its
// rights.
//
// Thread-safe: reads the file system only.
#pragma once

#include <string>

namespace platform {

struct OwnFileRead {
  bool missing = false;  // there is no file at the path
  std::string problem;   // why the file cannot be taken; empty when it can
  std::string text;      // the whole file, when it can be taken
};

// Files larger than this are refused.
inline constexpr size_t kOwnFileLimit = 1 << 20;

OwnFileRead ReadOwnFile(const std::string& path);

}  // namespace platform
