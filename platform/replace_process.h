// Replacing the running process with a new run of a program (execv), as the
// agent does to restart itself after its executable changed.
//
// Standard output is flushed first, and every descriptor above 2 is marked
// close-on-exec, so the new run inherits no socket or file of the old one
// (the broker sees the old session end and publishes its will).
//
// Thread-safe as execv is: the whole process is replaced.
#pragma once

#include <string>
#include <vector>

namespace platform {

// Replaces the process with `path` run with the argument list `argv`
// (argv[0] included). Returns only on failure, throwing ProcessError with
// the system's reason.
// REQUIRES: !argv.empty().
void ReplaceProcess(const std::string& path, const std::vector<std::string>& argv);

}  // namespace platform
