// lumaset as a real process when the machine misbehaves: xrandr runs that
// fail once or cannot be started at all, hook scripts that cannot be
// started, and profile folders with unreadable files and broken symbolic
// links. Every case must end with a clear message and a defined status,
// never with a signal.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/lumaset/cli_harness.h"
#include "tests/support/emulation.h"
#include "tests/support/temp_dir.h"

namespace lumaset_test {
namespace {

namespace fs = std::filesystem;
using testing_support::ReadFile;
using testing_support::ReadLines;
using testing_support::WriteFile;

const char* const kDefectRequest = "This appears to be a bug.";

class E2ELumasetFaults : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteFile(world_.Sub("layout.txt"),
              ReadFile(std::string(RELAYMON_TEST_FIXTURES) + "/xrandr/real/amd-laptop-sample_1.txt"));
    // A stand-in xrandr: answers the two queries, records every other run
    // and fails as many of them as the file "failures" says.
    WriteFile(world_.Sub("bin/xrandr"),
              "#!/bin/sh\n"
              "case \"$1\" in\n"
              "  -v) echo 'xrandr program version       1.5.0' ;;\n"
              "  -q) cat '" + world_.Sub("layout.txt") + "' ;;\n"
              "  *) echo \"$*\" >> '" + Runs() + "'\n"
              "     n=$(cat '" + world_.Sub("failures") + "' 2>/dev/null || echo 0)\n"
              "     if [ \"$n\" -gt 0 ]; then echo $((n - 1)) > '" + world_.Sub("failures") + "'; exit 1; fi ;;\n"
              "esac\n",
              0755);
    world_.env["PATH"] = world_.Sub("bin") + ":" + world_.env["PATH"];
    world_.env["DISPLAY"] = ":99";

    RunResult fingerprint = world_.Run({"--fingerprint"});
    ASSERT_EQ(fingerprint.status, 0) << fingerprint.err;
    RunResult config = world_.Run({"--config"});
    ASSERT_EQ(config.status, 0) << config.err;
    // A profile of the same monitors in another arrangement: loading it
    // needs xrandr runs.
    std::string moved = config.out;
    const size_t at = moved.find("pos 0x1080");
    ASSERT_NE(at, std::string::npos);
    moved.replace(at, 10, "pos 1920x0");
    world_.WriteProfile("moved", moved, fingerprint.out);
  }

  std::string Runs() const { return world_.Sub("runs"); }

  // Runs lumaset as the unprivileged user nobody (root reads every file).
  RunResult RunAsNobody(const std::vector<std::string>& args) const {
    std::vector<std::string> full = {"--reuid=65534", "--regid=65534", "--clear-groups", LumasetProgram()};
    full.insert(full.end(), args.begin(), args.end());
    return RunProgram("/usr/bin/setpriv", full, world_.env, "", world_.Sub("home"));
  }

  LumasetWorld world_;
};

TEST_F(E2ELumasetFaults, XrandrFailingOnceIsRetriedAndTheProfileLoads) {
  WriteFile(world_.Sub("failures"), "1\n");
  RunResult r = world_.Run({"moved"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.signal, 0);
  EXPECT_EQ(r.err.find("Command failed"), std::string::npos) << r.err;
  const auto runs = ReadLines(Runs());
  ASSERT_GE(runs.size(), 2u);
  EXPECT_EQ(runs[0], runs[1]) << "the retry repeats the failed run";
}

TEST_F(E2ELumasetFaults, XrandrThatCannotBeStartedIsAnApplyFailureWithTheDefectRequest) {
  if (testing_support::UnderEmulation()) GTEST_SKIP() << testing_support::kSpawnErrorsLost;
  // The queries work, then xrandr disappears before the layout is applied;
  // the search path holds no other xrandr.
  WriteFile(world_.Sub("bin/xrandr"),
            "#!/bin/sh\n"
            "case \"$1\" in\n"
            "  -v) echo 'xrandr program version       1.5.0' ;;\n"
            "  -q) /bin/cat '" + world_.Sub("layout.txt") + "'; /bin/rm -f \"$0\" ;;\n"
            "esac\n",
            0755);
  world_.env["PATH"] = world_.Sub("bin");
  RunResult r = world_.Run({"moved"});
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_EQ(r.signal, 0);
  // Later queries through the shell complain first; the error follows.
  EXPECT_NE(r.err.find("Failed to apply profile 'moved':\n  cannot run 'xrandr'"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find(kDefectRequest), std::string::npos) << r.err;
}

TEST_F(E2ELumasetFaults, HooksThatCannotBeStartedEndTheRunWithTheirPath) {
  if (testing_support::UnderEmulation()) GTEST_SKIP() << testing_support::kSpawnErrorsLost;
  struct Case {
    const char* name;
    const char* hook;         // hook file in the user folder
    bool folder;              // a folder with execute permission instead of a script
    const char* first_line;   // what stderr begins with
  };
  const Case cases[] = {
      {"predetect without interpreter line", "predetect", false, "Failed to execute user command: "},
      {"predetect that is a folder", "predetect", true, "Failed to execute user command: "},
      {"preswitch without interpreter line", "preswitch", false, "Failed to apply profile 'moved'"},
      {"postswitch that is a folder", "postswitch", true, "Failed to apply profile 'moved'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = world_.UserFolder() + "/" + c.hook;
    if (c.folder) {
      fs::create_directories(path);
      ::chmod(path.c_str(), 0755);
    } else {
      WriteFile(path, "echo this is no program\n", 0755);
    }
    RunResult r = world_.Run({"moved"});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.err.rfind(c.first_line, 0), 0u) << r.err;
    EXPECT_NE(r.err.find("Failed to execute user command: " + path), std::string::npos) << r.err;
    fs::remove_all(path);
  }
}

TEST_F(E2ELumasetFaults, UnreadableProfileFilesFailTheLoadWithTheirCause) {
  struct Case {
    const char* name;
    std::string path;  // made unreadable (mode 0)
  };
  const Case cases[] = {
      {"config file", world_.UserFolder() + "/moved/config"},
      {"setup file", world_.UserFolder() + "/moved/setup"},
      {"settings.ini", ""},  // filled in below: an unreadable settings file counts as empty
      {"user folder", world_.UserFolder()},
  };
  WriteFile(world_.UserFolder() + "/settings.ini", "[config]\n");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = c.path.empty() ? world_.UserFolder() + "/settings.ini" : c.path;
    ASSERT_EQ(::chmod(path.c_str(), 0), 0);
    RunResult r = RunAsNobody({"--list"});
    ::chmod(path.c_str(), fs::is_directory(path) ? 0755 : 0644);
    EXPECT_EQ(r.signal, 0) << r.err;
    if (c.path.empty()) {
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(r.out, "moved\n");
      continue;
    }
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(r.err.rfind("Failed to load profiles", 0), 0u) << r.err;
    EXPECT_NE(r.err.find("Permission denied"), std::string::npos) << r.err;
  }
}

TEST_F(E2ELumasetFaults, BrokenSymbolicLinksNeitherCrashNorHideTheOtherProfiles) {
  const std::string user = world_.UserFolder();
  fs::create_directories(user + "/dangling-files");
  fs::create_symlink(user + "/nowhere/config", user + "/dangling-files/config");
  fs::create_symlink(user + "/nowhere/setup", user + "/dangling-files/setup");
  fs::create_symlink(user + "/nowhere", user + "/dangling-profile");
  fs::create_symlink("gone", user + "/alias-of-nothing");
  fs::create_symlink(user + "/loop-b", user + "/loop-a");
  fs::create_symlink(user + "/loop-a", user + "/loop-b");

  RunResult r = world_.Run({"--list"});
  EXPECT_EQ(r.signal, 0) << r.err;
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("moved"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("dangling-files"), std::string::npos) << r.out;

  // Loading an alias whose target is gone is refused like an unknown name.
  RunResult load = world_.Run({"alias-of-nothing"});
  EXPECT_EQ(load.signal, 0) << load.err;
  EXPECT_NE(load.status, 0);
}

}  // namespace
}  // namespace lumaset_test
