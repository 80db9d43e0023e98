#include "platform/replace_process.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/command_runner.h"
#include "tests/support/temp_dir.h"

namespace {

using testing_support::TempDir;

// A child process replaces itself with a script that reports its argument
// list and whether a descriptor the old run held open is still there.
TEST(ReplaceProcess, NewRunGetsSameArgumentsAndNoInheritedDescriptors) {
  TempDir dir;
  std::string script = dir.Sub("agent");
  std::string out = dir.Sub("out");
  testing_support::WriteFile(script,
                             "#!/bin/sh\n"
                             "{ printf '%s|' \"$0\" \"$@\"; echo;\n"
                             "  if [ -e /proc/$$/fd/57 ]; then echo leaked; else echo closed; fi; } > " +
                                 out + "\n",
                             0755);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    int fd = open("/dev/null", O_RDONLY);  // no close-on-exec, like a library's socket
    if (fd < 0 || dup2(fd, 57) != 57) _exit(90);
    try {
      platform::ReplaceProcess(script, {script, "-x", "two words"});
    } catch (...) {
    }
    _exit(91);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(testing_support::ReadFile(out), script + "|-x|two words|\nclosed\n");
}

TEST(ReplaceProcess, MissingProgramThrowsAndTheProcessGoesOn) {
  TempDir dir;
  try {
    platform::ReplaceProcess(dir.Sub("gone"), {dir.Sub("gone")});
    FAIL() << "returned without an error";
  } catch (const platform::ProcessError& e) {
    EXPECT_NE(std::string(e.what()).find("No such file or directory"), std::string::npos) << e.what();
  }
}

}  // namespace
