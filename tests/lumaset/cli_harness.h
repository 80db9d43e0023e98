// Runs the real lumaset program as a child process for front-end tests:
// a chosen environment, text on standard input, and standard output and
// standard error collected apart.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace lumaset_test {

struct RunResult {
  int status = -1;      // exit status, or -1 when a signal ended the run
  int signal = 0;       // the signal that ended it
  bool core_dumped = false;
  std::string out;
  std::string err;
};

// The lumaset program of the build in use.
std::string LumasetProgram();

// Runs `program` with `args` (argument zero is `program`), the environment
// `env` and `input` on standard input, in the folder `cwd` (ours when empty).
RunResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                     const std::map<std::string, std::string>& env, const std::string& input = "",
                     const std::string& cwd = "");

// A test world for one lumaset user: HOME, XDG_CONFIG_HOME, a system folder
// and the lid-state files in a temporary folder, and PATH with an optional
// folder in front.
class LumasetWorld {
 public:
  LumasetWorld();

  // The user profile folder ($XDG_CONFIG_HOME/lumaset).
  std::string UserFolder() const { return dir_.Sub("config/lumaset"); }
  std::string Sub(const std::string& name) const { return dir_.Sub(name); }

  // Environment of every run; tests may add or change entries.
  std::map<std::string, std::string> env;

  RunResult Run(const std::vector<std::string>& args, const std::string& input = "") const;

  // Writes a profile folder with the given config and setup texts.
  void WriteProfile(const std::string& name, const std::string& config, const std::string& setup) const;

 private:
  testing_support::TempDir dir_;
};

}  // namespace lumaset_test
