/*
 * Runs the path and text helpers over tables of inputs: JoinPath has to give the same string as
 * std::filesystem's operator/, and Trim and TrimView have to agree on each case.
 */
#include "platform/text.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace platform {
namespace {

// The same paths as std::filesystem's "/".
TEST(JoinPath, AsFilesystemPathJoins) {
  const std::pair<const char*, const char*> cases[] = {
      {"a", "b"}, {"a/", "b"}, {"", "b"}, {"/", "b"}, {"a", "/b"}, {"a", ""}, {"a//", "b"},
      {"/home/u/.config/lumaset", "p0001"}, {"~/x", "config"}, {"a", "b.d"}, {".", "b"}};
  for (const auto& [folder, name] : cases)
    EXPECT_EQ(JoinPath(folder, name), (std::filesystem::path(folder) / name).string()) << folder << " + " << name;
}

TEST(Text, TrimAndCaseTouchOnlyAscii) {
  struct Case {
    std::string_view text, blanks, trimmed;
  };
  // The no-break space (c2 a0 in UTF-8) stays, as its bytes are not in the blank set; " 1.5\n"
  // keeps its newline because that case passes only space and tab.
  const Case cases[] = {
      {" \t running\r\n", kAsciiSpace, "running"}, {"\f\v", kAsciiSpace, ""}, {"", kAsciiSpace, ""},
      {"a b", kAsciiSpace, "a b"}, {" 1.5\n", " \t", "1.5\n"}, {"\xc2\xa0x\xc2\xa0", kAsciiSpace, "\xc2\xa0x\xc2\xa0"}};
  for (const auto& c : cases) {
    EXPECT_EQ(Trim(c.text, c.blanks), c.trimmed) << c.text;
    EXPECT_EQ(TrimView(c.text, c.blanks), c.trimmed) << c.text;
  }
  // Inner quotes are not escaped, only enclosed.
  EXPECT_EQ(Quoted("a \"b\""), "\"a \"b\"\"");
  EXPECT_EQ(Quoted(""), "\"\"");
  EXPECT_EQ(AsciiLower("NAS-\xc3\x84z"), "nas-\xc3\x84z");
  EXPECT_EQ(AsciiUpper("pc-\xc3\xa4Z"), "PC-\xc3\xa4Z");
}

}  // namespace
}  // namespace platform
