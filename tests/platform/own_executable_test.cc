#include "platform/own_executable.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include "tests/support/temp_dir.h"

namespace {

using testing_support::TempDir;

TEST(OwnExecutable, TheKernelsLinkWinsWhateverArgvZeroSays) {
  TempDir dir;
  ASSERT_EQ(symlink("/opt/relaymon/bin/relaymon", dir.Sub("exe").c_str()), 0);
  for (const char* argv0 : {"relaymon", "./relaymon", "/elsewhere/relaymon", ""})
    EXPECT_EQ(platform::OwnExecutablePath(argv0, dir.Sub("exe")), "/opt/relaymon/bin/relaymon") << argv0;
  // Our own process, through the real link.
  char self[4096];
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  ASSERT_GT(n, 0);
  EXPECT_EQ(platform::OwnExecutablePath("no-slash-here"), std::string(self, static_cast<size_t>(n)));
}

TEST(OwnExecutable, WithoutTheLinkArgvZeroIsResolved) {
  TempDir dir;
  testing_support::WriteFile(dir.Sub("second/relaymon"), "#!/bin/sh\n", 0755);
  testing_support::WriteFile(dir.Sub("first/relaymon"), "not executable\n", 0644);
  const std::string no_link = dir.Sub("no-link");
  const std::string path = dir.Sub("empty") + ":" + dir.Sub("first") + ":" + dir.Sub("second");
  struct Case {
    const char* argv0;
    std::string expected;
  } cases[] = {
      {"relaymon", dir.Sub("second/relaymon")},                  // the first executable one on the path
      {"missing-everywhere", "missing-everywhere"},              // left as it is
      {"/abs/relaymon", "/abs/relaymon"},                        // absolute, even when missing
  };
  for (const auto& c : cases)
    EXPECT_EQ(platform::OwnExecutablePath(c.argv0, no_link, path), c.expected) << c.argv0;
  // A relative path with a folder is made absolute against the working folder.
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  ASSERT_EQ(chdir(dir.path().c_str()), 0);
  std::string resolved = platform::OwnExecutablePath("./second/relaymon", no_link, "");
  ASSERT_EQ(chdir(cwd), 0);
  EXPECT_EQ(resolved, dir.Sub("second/relaymon"));
}

TEST(OwnExecutable, ProcessNamesAreCutLikeTheKernelCutsThem) {
  EXPECT_EQ(platform::KernelProcessName("/usr/bin/relaymon"), "relaymon");
  EXPECT_EQ(platform::KernelProcessName("relaymon-with-a-long-name"), "relaymon-with-a");
  // This test program's own name, as the kernel lists it.
  std::string status = testing_support::ReadFile("/proc/self/status");
  std::string name = status.substr(6, status.find('\n') - 6);
  EXPECT_EQ(platform::OwnProcessName("/ignored/path"), name);
}

}  // namespace
