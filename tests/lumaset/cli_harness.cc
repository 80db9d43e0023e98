/*
 * Runs the lumaset binary as a child process and collects its output, exit status or signal.
 * RunProgram does the work for any program and environment; LumasetWorld supplies a private home,
 * config folders and lid state, and its Run passes them on with the current env, so changes a test
 * makes to env count from the next run.
 */
#include "tests/lumaset/cli_harness.h"

#include <cstdlib>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/environment_variables.h"

namespace lumaset_test {

using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;

std::string LumasetProgram() { return std::string(RELAYMON_BIN_DIR) + "/lumaset"; }

RunResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                     const std::map<std::string, std::string>& env, const std::string& input,
                     const std::string& cwd) {
  // Files instead of pipes let the child write any amount without the parent having to read
  // meanwhile. The folder lives until the outputs have been read.
  TempDir io;
  WriteFile(io.Sub("in"), input);
  std::vector<std::string> argv{program};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char*> arg_ptrs;
  // The pointers refer to the strings in argv, so that vector must not change from here until
  // execve.
  for (auto& a : argv) arg_ptrs.push_back(a.data());
  arg_ptrs.push_back(nullptr);
  std::vector<std::string> entries = platform::EnvironmentEntries(env);
  std::vector<char*> env_ptrs;
  for (auto& e : entries) env_ptrs.push_back(e.data());
  env_ptrs.push_back(nullptr);
  std::string in = io.Sub("in"), out = io.Sub("out"), err = io.Sub("err");

  pid_t pid = fork();
  if (pid == 0) {
    int fd_in = open(in.c_str(), O_RDONLY);
    int fd_out = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int fd_err = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(fd_in, 0);
    dup2(fd_out, 1);
    dup2(fd_err, 2);
    // _exit leaves out the exit handlers and buffered output copied from the test process. Status
    // 126 means the folder could not be entered, 127 that the program could not be started.
    if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(126);
    execve(program.c_str(), arg_ptrs.data(), env_ptrs.data());
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  RunResult result;
  if (WIFEXITED(status)) result.status = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) {
    result.signal = WTERMSIG(status);
    result.core_dumped = WCOREDUMP(status);
  }
  result.out = ReadFile(out);
  result.err = ReadFile(err);
  return result;
}

LumasetWorld::LumasetWorld() {
  env["HOME"] = dir_.Sub("home");
  env["XDG_CONFIG_HOME"] = dir_.Sub("config");
  env["XDG_CONFIG_DIRS"] = dir_.Sub("system");
  env["PATH"] = platform::GetEnvOr("PATH", "/usr/local/bin:/usr/bin:/bin");
  // The lid state of the machine running the tests must not count; a test
  // closes a lid by writing lid/<name>/state in this world.
  env["LUMASET_LID_STATE_GLOB"] = dir_.Sub("lid/*/state");
  // Creates the home folder, which Run needs as its working directory.
  WriteFile(dir_.Sub("home/.keep"), "");
}

RunResult LumasetWorld::Run(const std::vector<std::string>& args, const std::string& input) const {
  return RunProgram(LumasetProgram(), args, env, input, dir_.Sub("home"));
}

void LumasetWorld::WriteProfile(const std::string& name, const std::string& config,
                                const std::string& setup) const {
  WriteFile(UserFolder() + "/" + name + "/config", config);
  WriteFile(UserFolder() + "/" + name + "/setup", setup);
}

}  // namespace lumaset_test
