// Hook scripts: real scripts in temporary profile, user and system folders.
#include "lumaset/hooks.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

#include "lumaset/context.h"
#include "lumaset/lumaset_exception.h"
#include "platform/environment_variables.h"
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
    context_.runner = &runner_;
    // The environment is read once, when the fixture is built. Variables the process sets later
    // are not in it, which the metadata test depends on.
    context_.environment = platform::CurrentEnvironment();
    context_.store.home = dir_.Sub("home");
    context_.store.xdg_config_home = dir_.Sub("config");
    // A colon-separated list in order of precedence: sys1 is searched before sys2.
    context_.store.xdg_config_dirs = dir_.Sub("sys1") + ":" + dir_.Sub("sys2");
  }

  // The context with the folders of a fresh world.
  Context FreshContext(const TempDir& fresh) const {
    Context context = context_;
    context.store = {fresh.Sub("home"), fresh.Sub("none"), fresh.Sub("config"), std::nullopt};
    return context;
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
  platform::ProcessRunner runner_;
  Context context_;
};

// Without a profile its folder is left out and the rest keep their order.
TEST_F(HooksTest, CandidateFoldersAreProfileUserThenSystemInListedOrder) {
  EXPECT_EQ(candidate_directories(Profile(), context_.store),
            (std::vector<std::string>{Profile(), User(), Sys1(), Sys2()}));
  EXPECT_EQ(candidate_directories(std::nullopt, context_.store), (std::vector<std::string>{User(), Sys1(), Sys2()}));
}

// Scripts are told apart by their name within a folder, so postswitch and postswitch.d/10-a both
// run. The profile's two hide the user's and sys2's of the same names, the user's 20-b hides that
// of sys1, and 30-c is found in sys1 alone. The plain script precedes those in the .d folder.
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

  EXPECT_TRUE(exec_scripts(context_, Profile(), "postswitch"));
  EXPECT_EQ(Ran(), (std::vector<std::string>{"profile/postswitch", "profile/10-a", "user/20-b", "sys1/30-c"}));
}

// A file without execute permission does not claim its name: the profile's 0644 files are skipped
// and the next folder's executable ones of the same names run instead.
TEST_F(HooksTest, NonExecutableFilesArePassedOver) {
  Script(Profile() + "/preswitch", "profile/preswitch", 1, 0644);
  Script(Profile() + "/preswitch.d/10-a", "profile/10-a", 1, 0644);
  Script(User() + "/preswitch", "user/preswitch");
  Script(Sys1() + "/preswitch.d/10-a", "sys1/10-a");
  EXPECT_TRUE(exec_scripts(context_, Profile(), "preswitch"));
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
  // Exit status 0 is the one that blocks. block.d/x has a name of its own, so it runs after
  // docked/block and its 0 counts. In the last case the user's block shares its name with the
  // profile's, is hidden by it, and its 0 has no effect.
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
    for (const auto& s : c.scripts)
      WriteFile(fresh.Sub("config/lumaset/" + s.path), "#!/bin/sh\nexit " + std::to_string(s.status) + "\n",
                0755);
    EXPECT_EQ(profile_blocked(FreshContext(fresh), fresh.Sub("config/lumaset/docked")), c.blocked);
  }
}

// The scripts inherit the context's environment (lumaset's own, read at its
// entry), not whatever the process holds now.
TEST_F(HooksTest, MetadataBecomesLumasetVariablesBesidesTheInheritedEnvironment) {
  context_.environment.push_back("LUMASET_INHERITED=from-parent");
  // The metadata below sets the same variable, and its empty value has to replace this one rather
  // than stand beside it.
  context_.environment.push_back("LUMASET_CURRENT_PROFILE=stale");
  setenv("LUMASET_NOT_INHERITED", "set after the entry", 1);
  // sort makes the order of the logged variables independent of the order in the environment, so
  // the list below can be compared as a whole.
  Script(User() + "/postsave", "postsave", 1, 0755,
         "env | grep '^LUMASET_' | sort >> '" + Log() + "'\n");
  // The keys come in mixed case on purpose of the check: each is put in capitals behind LUMASET_,
  // so profile_folder becomes LUMASET_PROFILE_FOLDER and Monitors becomes LUMASET_MONITORS. An
  // empty value is still passed on as a set variable.
  exec_scripts(context_, Profile(), "postsave",
               {{"CURRENT_PROFILE", ""}, {"profile_folder", Profile()}, {"Monitors", "DP-1:HDMI-1"}});
  unsetenv("LUMASET_NOT_INHERITED");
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
    const std::string profile = fresh.Sub("config/lumaset/docked");
    const std::string bad = profile + "/predetect";
    // A folder with execute permission passes a check of the permission bits but cannot be started
    // as a program. Writing a file inside it is what creates it.
    if (c.folder) {
      WriteFile(bad + "/inside", "");
      chmod(bad.c_str(), 0755);
    } else {
      // The system starts a script through its "#!" line; without one the start itself fails,
      // unlike in a shell, which would run the text.
      WriteFile(bad, "echo this is no program\n", 0755);
    }
    // Lies in the user folder and so comes after the profile's script. The file it would create
    // shows whether the call went on past the failure.
    WriteFile(fresh.Sub("config/lumaset/predetect.d/later"), "#!/bin/sh\ntouch '" + fresh.Sub("ran") + "'\n",
              0755);
    try {
      exec_scripts(FreshContext(fresh), profile, "predetect");
      // Reached when exec_scripts returns normally, which would otherwise let the case pass
      // without checking the message.
      ADD_FAILURE() << "no error";
    } catch (const LumasetException& e) {
      EXPECT_EQ(e.message, "Failed to execute user command: " + bad);
    }
    EXPECT_NE(access(fresh.Sub("ran").c_str(), F_OK), 0) << "a later script ran";
  }
}

}  // namespace
}  // namespace lumaset
