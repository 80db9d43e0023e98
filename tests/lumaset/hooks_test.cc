// Hook scripts: real scripts in temporary profile, user and system folders.
#include "lumaset/hooks.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

#include "lumaset/lumaset_exception.h"
#include "platform/process_runner.h"
#include "tests/support/emulation.h"
#include "tests/support/temp_dir.h"

namespace lumaset {
namespace {

using testing_support::ReadLines;
using testing_support::TempDir;
using testing_support::WriteFile;

class HooksTest : public ::testing::Test {
 protected:
  HooksTest() {
    env_.home = dir_.Sub("home");
    env_.xdg_config_home = dir_.Sub("config");
    env_.xdg_config_dirs = dir_.Sub("sys1") + ":" + dir_.Sub("sys2");
  }

  std::string Profile() const { return dir_.Sub("config/lumaset/docked"); }
  std::string User() const { return dir_.Sub("config/lumaset"); }
  std::string Sys1() const { return dir_.Sub("sys1/lumaset"); }
  std::string Sys2() const { return dir_.Sub("sys2/lumaset"); }
  std::string Log() const { return dir_.Sub("log"); }

  // A script that logs its label and the given variables, then exits.
  void Script(const std::string& path, const std::string& label, int status = 1,
              unsigned mode = 0755, const std::string& extra = "") {
    WriteFile(path,
              "#!/bin/sh\necho \"" + label + "\" >> '" + Log() + "'\n" + extra + "exit " +
                  std::to_string(status) + "\n",
              mode);
  }

  std::vector<std::string> Ran() const { return ReadLines(Log()); }

  TempDir dir_;
  StoreEnvironment env_;
  platform::ProcessRunner runner_;
};

TEST_F(HooksTest, CandidateFoldersAreProfileUserThenSystemInListedOrder) {
  EXPECT_EQ(candidate_directories(Profile(), env_),
            (std::vector<std::string>{Profile(), User(), Sys1(), Sys2()}));
  EXPECT_EQ(candidate_directories(std::nullopt, env_), (std::vector<std::string>{User(), Sys1(), Sys2()}));
}

TEST_F(HooksTest, EachScriptRunsOnceFromTheFirstFolderThatHasIt) {
  Script(Profile() + "/postswitch", "profile/postswitch");
  Script(Profile() + "/postswitch.d/10-a", "profile/10-a");
  Script(User() + "/postswitch", "user/postswitch");
  Script(User() + "/postswitch.d/10-a", "user/10-a");
  Script(User() + "/postswitch.d/20-b", "user/20-b");
  Script(Sys1() + "/postswitch.d/20-b", "sys1/20-b");
  Script(Sys1() + "/postswitch.d/30-c", "sys1/30-c");
  Script(Sys2() + "/postswitch", "sys2/postswitch");
  Script(Sys2() + "/preswitch", "sys2/preswitch");  // another hook

  EXPECT_TRUE(exec_scripts(runner_, Profile(), "postswitch", {}, env_));
  EXPECT_EQ(Ran(), (std::vector<std::string>{"profile/postswitch", "profile/10-a", "user/20-b", "sys1/30-c"}));
}

TEST_F(HooksTest, NonExecutableFilesArePassedOver) {
  Script(Profile() + "/preswitch", "profile/preswitch", 1, 0644);
  Script(Profile() + "/preswitch.d/10-a", "profile/10-a", 1, 0644);
  Script(User() + "/preswitch", "user/preswitch");
  Script(Sys1() + "/preswitch.d/10-a", "sys1/10-a");
  EXPECT_TRUE(exec_scripts(runner_, Profile(), "preswitch", {}, env_));
  EXPECT_EQ(Ran(), (std::vector<std::string>{"user/preswitch", "sys1/10-a"}));
}

TEST_F(HooksTest, BlockingFollowsTheExitStatuses) {
  struct Script_ {
    std::string path;
    int status;
  };
  struct Case {
    const char* name;
    std::vector<Script_> scripts;
    bool blocked;
  };
  const std::vector<Case> cases = {
      {"no block script", {}, false},
      {"one script exiting 0", {{"docked/block", 0}}, true},
      {"one script exiting 1", {{"docked/block", 1}}, false},
      {"the second of two scripts exits 0", {{"docked/block", 1}, {"block.d/x", 0}}, true},
      {"only the profile's script runs", {{"docked/block", 1}, {"block", 0}}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir fresh;
    StoreEnvironment env{fresh.Sub("home"), fresh.Sub("none"), fresh.Sub("config")};
    for (const auto& s : c.scripts)
      WriteFile(fresh.Sub("config/lumaset/" + s.path), "#!/bin/sh\nexit " + std::to_string(s.status) + "\n",
                0755);
    EXPECT_EQ(profile_blocked(runner_, fresh.Sub("config/lumaset/docked"), {}, env), c.blocked);
  }
}

TEST_F(HooksTest, MetadataBecomesLumasetVariablesBesidesTheInheritedEnvironment) {
  setenv("LUMASET_INHERITED", "from-parent", 1);
  setenv("LUMASET_CURRENT_PROFILE", "stale", 1);
  Script(User() + "/postsave", "postsave", 1, 0755,
         "env | grep '^LUMASET_' | sort >> '" + Log() + "'\n");
  exec_scripts(runner_, Profile(), "postsave",
               {{"CURRENT_PROFILE", ""}, {"profile_folder", Profile()}, {"Monitors", "DP-1:HDMI-1"}}, env_);
  unsetenv("LUMASET_INHERITED");
  unsetenv("LUMASET_CURRENT_PROFILE");
  EXPECT_EQ(Ran(), (std::vector<std::string>{"postsave", "LUMASET_CURRENT_PROFILE=",
                                             "LUMASET_INHERITED=from-parent",
                                             "LUMASET_MONITORS=DP-1:HDMI-1",
                                             "LUMASET_PROFILE_FOLDER=" + Profile()}));
}

TEST_F(HooksTest, AScriptThatCannotStartEndsTheCall) {
  if (testing_support::UnderEmulation()) GTEST_SKIP() << testing_support::kSpawnErrorsLost;
  struct Case {
    const char* name;
    bool folder;  // a folder with execute permission instead of a file
  };
  for (const auto& c : {Case{"text without interpreter line", false}, Case{"folder", true}}) {
    SCOPED_TRACE(c.name);
    TempDir fresh;
    StoreEnvironment env{fresh.Sub("home"), fresh.Sub("none"), fresh.Sub("config")};
    const std::string profile = fresh.Sub("config/lumaset/docked");
    const std::string bad = profile + "/predetect";
    if (c.folder) {
      WriteFile(bad + "/inside", "");
      chmod(bad.c_str(), 0755);
    } else {
      WriteFile(bad, "echo this is no program\n", 0755);
    }
    WriteFile(fresh.Sub("config/lumaset/predetect.d/later"), "#!/bin/sh\ntouch '" + fresh.Sub("ran") + "'\n",
              0755);
    try {
      exec_scripts(runner_, profile, "predetect", {}, env);
      ADD_FAILURE() << "no error";
    } catch (const LumasetException& e) {
      EXPECT_EQ(e.message, "Failed to execute user command: " + bad);
    }
    EXPECT_NE(access(fresh.Sub("ran").c_str(), F_OK), 0) << "a later script ran";
  }
}

}  // namespace
}  // namespace lumaset
