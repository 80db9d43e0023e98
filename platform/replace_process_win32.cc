#include "platform/replace_process.h"

#include <cstdio>
#include <cstdlib>

#include "platform/process_runner.h"

namespace platform {

// Windows cannot replace a running process: the new run is started with the
// same arguments and standard handles, and this one ends with status 0.
void ReplaceProcess(const std::string& path, const std::vector<std::string>& argv) {
  std::fflush(stdout);
  std::fflush(stderr);
  Argv run = argv;
  if (run.empty()) run.push_back(path);
  run[0] = path;
  ProcessRunner().Start(run);
  std::_Exit(0);
}

}  // namespace platform
