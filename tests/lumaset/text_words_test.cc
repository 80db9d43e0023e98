// Lines of the profile files: every line end an editor may write.
#include "lumaset/text_words.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace lumaset {
namespace {

// Checks how text is cut into lines at line feeds, carriage returns and pairs of both. Lines()
// copies the views ForEachLine hands out into strings to compare, while the second test steps a
// LineSplitter by hand and reads the start offsets.
std::vector<std::string> Lines(std::string_view text) {
  std::vector<std::string> lines;
  ForEachLine(text, [&](std::string_view line) { lines.emplace_back(line); });
  return lines;
}

TEST(ForEachLine, EveryLineEndEndsALine) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<std::string> lines;
  };
  // An end at the very end of the text opens one more, empty line: the mixed case has six ends and
  // so seven lines.
  const Case cases[] = {
      {"empty text: one empty line", "", {""}},
      {"no line end", "output DP-1", {"output DP-1"}},
      {"line feeds", "a\nb\n", {"a", "b", ""}},
      {"carriage return and line feed: one end", "a\r\nb\r\n", {"a", "b", ""}},
      {"lone carriage returns", "a\rb\r", {"a", "b", ""}},
      {"line feed then carriage return: two ends", "a\n\rb", {"a", "", "b"}},
      {"mixed ends and empty lines", "a\r\n\r\nb\n\rc\r\r\n", {"a", "", "b", "", "c", "", ""}},
      {"ends only", "\r\n\n\r", {"", "", "", ""}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Lines(c.text), c.lines);
  }
}

TEST(LineSplitter, StartsOfLinesAndTheFirstLine) {
  const std::string_view text = "output A\r\nmode 1x1\routput B\n";
  std::vector<size_t> starts;
  // The first line takes 8 + 2 bytes and the second 8 + 1, hence 10 and 19; at 28, the text's
  // size, the loop stops before the empty last line.
  for (LineSplitter lines(text); lines.start() < text.size(); lines.Next()) starts.push_back(lines.start());
  EXPECT_EQ(starts, (std::vector<size_t>{0, 10, 19}));
  EXPECT_EQ(FirstLine(text), "output A");
  EXPECT_EQ(FirstLine("x\ry\n"), "x");
  EXPECT_EQ(FirstLine(""), "");
}

}  // namespace
}  // namespace lumaset
