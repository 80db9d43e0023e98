/*
 * Holds join_path to std::filesystem's operator/ over a table of pairs: an absolute name replaces
 * the folder, an empty name leaves a trailing slash, and repeated slashes stay as given.
 */
#include "lumaset/join_path.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace lumaset {
namespace {

// The same paths as std::filesystem's "/".
TEST(JoinPath, AsFilesystemPathJoins) {
  const std::pair<const char*, const char*> cases[] = {
      {"a", "b"}, {"a/", "b"}, {"", "b"}, {"/", "b"}, {"a", "/b"}, {"a", ""}, {"a//", "b"},
      {"/home/u/.config/lumaset", "p0001"}, {"~/x", "config"}, {"a", "b.d"}, {".", "b"}};
  for (const auto& [folder, name] : cases)
    EXPECT_EQ(join_path(folder, name), (std::filesystem::path(folder) / name).string()) << folder << " + " << name;
}

}  // namespace
}  // namespace lumaset
