#include "platform/process_list.h"

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

#include "tests/support/temp_dir.h"

namespace {

using testing_support::TempDir;
using testing_support::WriteFile;

// Where a process folder has comm, its content is the name; otherwise the
// "Name:" line of status. Folders that are not process numbers, and process
// folders with neither file or with a status not starting with "Name:", add
// nothing.
TEST(ProcessList, NamesFromCommOrStatus) {
  TempDir proc;
  WriteFile(proc.Sub("1/comm"), "systemd\n");
  WriteFile(proc.Sub("1/status"), "Name:\tnot-this-one\n");
  WriteFile(proc.Sub("22/status"), "Name:\t relaymon.exe\nUmask:\t0022\n");
  WriteFile(proc.Sub("333/status"), "Name:\n");
  WriteFile(proc.Sub("4444/comm"), "no line end");
  WriteFile(proc.Sub("55/status"), "Umask:\t0022\nName:\tlate\n");
  WriteFile(proc.Sub("66/environ"), "");
  WriteFile(proc.Sub("self/comm"), "self\n");
  WriteFile(proc.Sub("7a/comm"), "mixed\n");

  std::vector<std::string> names = platform::ProcessNames(proc.path());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"", "no line end", "relaymon.exe", "systemd"}));
}

TEST(ProcessList, MissingTreeGivesNoNames) {
  EXPECT_TRUE(platform::ProcessNames("/nonexistent-proc-root").empty());
}

// On the real /proc the list holds this test's own name.
TEST(ProcessList, LiveTreeHoldsThisProcess) {
  std::vector<std::string> names = platform::ProcessNames();
  EXPECT_NE(std::find(names.begin(), names.end(), "platform_tests"), names.end());
}

}  // namespace
