#include "platform/process_list.h"

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/emulation.h"
#include "tests/support/proc_tree.h"

namespace {

// Where a process folder has comm, its content is the name; otherwise the
// "Name:" line of status. Folders that are not process numbers, and process
// folders with neither file or with a status not starting with "Name:", add
// nothing.
TEST(ProcessList, NamesFromCommOrStatus) {
  testing_support::ProcTree proc;
  proc.File("1", "comm", "systemd\n");
  proc.File("1", "status", "Name:\tnot-this-one\n");
  proc.File("22", "status", "Name:\t relaymon.exe\nUmask:\t0022\n");
  proc.File("333", "status", "Name:\n");
  proc.File("4444", "comm", "no line end");
  proc.File("55", "status", "Umask:\t0022\nName:\tlate\n");
  proc.File("66", "environ", "");
  proc.File("self", "comm", "self\n");
  proc.File("7a", "comm", "mixed\n");

  std::vector<std::string> names = platform::ProcessNames(proc.path());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"", "no line end", "relaymon.exe", "systemd"}));
}

TEST(ProcessList, MissingTreeGivesNoNames) {
  EXPECT_TRUE(platform::ProcessNames("/nonexistent-proc-root").empty());
}

// On the real /proc the list holds this test's own name, as the kernel
// gives it (under an emulator that is the emulator's name).
TEST(ProcessList, LiveTreeHoldsThisProcess) {
  const std::string own = testing_support::OwnProcessName();
  ASSERT_FALSE(own.empty());
  if (!testing_support::UnderEmulation()) {
    EXPECT_EQ(own, "platform_tests");
  }
  std::vector<std::string> names = platform::ProcessNames();
  EXPECT_NE(std::find(names.begin(), names.end(), own), names.end());
}

}  // namespace
