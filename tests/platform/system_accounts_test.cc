/*
 * Checks the lookup of the first ordinary user id from login.defs text or a file, and of user
 * names and the process's own effective id.
 */
#include "platform/system_accounts.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"

namespace {

// Text without a usable UID_MIN gives 1000. The key has to match as a whole, so neither
// SYS_UID_MIN nor UID_MINIMUM counts, and a later line overrides an earlier one.
TEST(SystemAccounts, FirstUserIdFromLoginDefs) {
  struct Case {
    const char* what;
    const char* text;
    unsigned first;
  } cases[] = {
      {"Debian's", "# Min/max values for automatic uid selection\nUID_MIN\t\t\t 1000\nUID_MAX\t\t\t60000\n", 1000},
      {"another value", "UID_MIN 500\n", 500},
      {"the last one wins", "UID_MIN 500\nUID_MIN 2000\n", 2000},
      {"commented out", "#UID_MIN 500\n", 1000},
      {"other keys only", "SYS_UID_MIN 100\nUID_MAX 60000\nUID_MINIMUM 5\n", 1000},
      {"a value that is no number", "UID_MIN ten\n", 1000},
      {"zero", "UID_MIN 0\n", 1000},
      {"no value", "UID_MIN\n", 1000},
      {"line ends of Windows", "UID_MIN 1500\r\n", 1500},
      {"empty", "", 1000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(platform::ParseFirstUserId(c.text), c.first);
  }
}

TEST(SystemAccounts, FirstUserIdFromAFileOrTheDefault) {
  testing_support::TempDir dir;
  testing_support::WriteFile(dir.Sub("login.defs"), "UID_MIN 1200\n");
  EXPECT_EQ(platform::FirstUserId(dir.Sub("login.defs")), 1200u);
  EXPECT_EQ(platform::FirstUserId(dir.Sub("missing")), platform::kDefaultFirstUserId);
}

TEST(SystemAccounts, NamesAndOwnUser) {
  EXPECT_EQ(platform::UserName(0), "root");
  // An id without an account gives an empty name, not an error. This one exceeds 2147483647, so it
  // also needs an unsigned type.
  EXPECT_EQ(platform::UserName(4000000000u), "");
  EXPECT_EQ(platform::EffectiveUserId(), geteuid());
}

}  // namespace
