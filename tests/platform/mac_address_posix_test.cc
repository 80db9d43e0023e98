/*
 * Builds a small sys tree and checks that LookupMac trims and lower-cases an address, and gives
 * nothing for empty, absent or path-like names.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/net.h"
#include "tests/support/temp_dir.h"

namespace {

using testing_support::TempDir;
using testing_support::WriteFile;

TEST(LookupMac, ReadsTheInterfacesAddressLowerCasedAndRefusesOtherPaths) {
  TempDir sys;
  WriteFile(sys.Sub("class/net/eth0/address"), " 00:1A:2b:C3:d4:E5\r\n");
  WriteFile(sys.Sub("class/net/empty/address"), "\n");
  WriteFile(sys.Sub("class/address"), "00:00:00:00:00:01\n");  // reachable only through ".."
  struct Case {
    std::string interface;
    std::optional<std::string> mac;
  };
  // The name ".." would lead to class/address, which exists, so its nullopt shows that the name
  // was refused and not that a file was absent.
  const Case cases[] = {
      {"eth0", "00:1a:2b:c3:d4:e5"},
      {"empty", std::nullopt},
      {"missing", std::nullopt},
      {"", std::nullopt},
      {"..", std::nullopt},
      {"../eth0", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(platform::LookupMac(c.interface, sys.path()), c.mac) << c.interface;
}

}  // namespace
