// ProcTree: a recorded process table for tests, laid out as the kernel's
// /proc: one folder per process holding the files readers look at (status,
// comm, cmdline, environ), in a temporary folder of its own.
//
// Not thread-safe: a test's own thread only.
#pragma once

#include <string>

#include <sys/types.h>

#include "tests/support/temp_dir.h"

namespace testing_support {

class ProcTree {
 public:
  const std::string& path() const { return dir_.path(); }

  // Writes <entry>/<file>. `entry` is a process number, or any other name
  // for the folders of /proc that are not processes.
  void File(const std::string& entry, const std::string& file, const std::string& content);
  // Writes <entry>/<file> owned by `uid` (needs root).
  void OwnedFile(const std::string& entry, const std::string& file, const std::string& content, uid_t uid);
  // A sleeping process the kernel names `name` ("Name:" of status), started
  // with `cmdline`.
  void Process(const std::string& pid, const std::string& name, const std::string& cmdline = "");
  // Removes every entry.
  void Clear();

 private:
  TempDir dir_;
};

}  // namespace testing_support
