/*
 * Checks the two topic rules as tables of plain strings, with no broker involved: which text may
 * stand as a single topic level, and which topics a filter with "+" and "#" takes in.
 */
#include "agent/topic_syntax.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(TopicSyntax, OneTopicLevelHoldsNoSeparatorWildcardOrNul) {
  // The entry with the NUL is built with its length of 3, since a plain literal would end at the
  // NUL and leave just "a", which is a valid level.
  const std::vector<std::pair<std::string, bool>> cases{
      {"web", true},          {"backup vm", true},  {"a'b;c$(x)", true}, {"", true},
      {"a/b", false},         {"/", false},         {"a+b", false},      {"#", false},
      {std::string("a\0b", 3), false},
  };
  for (const auto& [value, one] : cases) EXPECT_EQ(agent::IsOneTopicLevel(value), one) << value;
}

TEST(TopicSyntax, FilterMatchesLevelByLevel) {
  struct Case {
    std::string filter, topic;
    bool matches;
  };
  const std::vector<Case> cases{
      {"a/b", "a/b", true},
      {"a/b", "a/b/", false},
      {"a/b", "a", false},
      {"a/b", "a/bb", false},
      {"a/b", "A/b", false},
      {"a/+/c", "a/x/c", true},
      {"a/+/c", "a//c", true},  // "+" takes an empty level
      {"a/+/c", "a/x/y/c", false},
      {"a/+/c", "a/c", false},
      {"a/+", "a/", true},
      {"a/+", "a", false},
      {"+", "", true},
      {"+/+", "/", true},
      {"a/#", "a", true},  // "#" takes the parent level too
      {"a/#", "a/", true},
      {"a/#", "a/b/c", true},
      {"a/#", "ab", false},
      {"#", "a/b", true},
      {"#", "$SYS/x", false},  // "$" topics are not matched by a leading wildcard
      {"+/x", "$SYS/x", false},
      {"$SYS/#", "$SYS/x", true},
      {"", "", true},
      {"", "/", false},
  };
  // The table lists the filter first, but the function takes the topic first. Both are strings, so
  // swapping them would still compile.
  for (const auto& c : cases)
    EXPECT_EQ(agent::TopicMatchesFilter(c.topic, c.filter), c.matches) << c.filter << " ~ " << c.topic;
}

}  // namespace
