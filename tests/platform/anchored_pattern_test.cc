// The argument patterns of named commands: whole matches of the shared
// syntax, refusals of everything outside it, and no blow-up on hostile
// texts or patterns.
#include "platform/anchored_pattern.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using platform::AnchoredPattern;
using platform::PatternSyntaxError;

TEST(AnchoredPattern, MatchesWholeTextsOnly) {
  struct Case {
    const char* pattern;
    std::string text;
    bool matches;
  };
  const Case cases[] = {
      {"[0-9]{1,3}", "40", true},
      {"[0-9]{1,3}", "100", true},
      {"[0-9]{1,3}", "1000", false},
      {"[0-9]{1,3}", "", false},
      {"[0-9]{1,3}", "40; reboot", false},        // a prefix match is no match
      {"[0-9]{1,3}", "x40", false},
      {"[0-9]{1,3}", "40\n", false},              // no line end slips through
      {"^[0-9]+$", "12", true},                   // the edges' anchors change nothing
      {"^[0-9]+$", "12\n", false},
      {"on|off", "on", true},
      {"on|off", "onoff", false},
      {"(on|off)?", "", true},
      {"(?:ab)+c", "ababc", true},
      {"(?:ab)+c", "abac", false},
      {"a.c", "abc", true},
      {"a.c", "a\nc", false},                     // "." is any byte but a line feed
      {"[^a-c]x", "dx", true},
      {"[^a-c]x", "bx", false},
      {"[]a]+", "]a]", true},                     // "]" first stands for itself
      {"[a-]+", "a-a", true},
      {"\\d\\s\\w", "1 _", true},
      {"\\D", "1", false},
      {"[\\d.]+", "1.5", true},
      {"\\.", "x", false},
      {"a{2}", "aa", true},
      {"a{2}", "aaa", false},
      {"a{2,}", "aaaa", true},
      {"a{2,}?", "aa", true},                     // lazy: the same for a whole match
      {"(a|ab)(c|bcd)(d*)", "abcd", true},
      {"x*", "", true},
      {"(x*)*y", "xxy", true},
      {"[a-z ]{1,40}", "dinner is ready", true},
      {"caf\xc3\xa9", "caf\xc3\xa9", true},       // bytes as they come
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.pattern) + " against \"" + c.text + "\"");
    EXPECT_EQ(AnchoredPattern(c.pattern).Matches(c.text), c.matches);
  }
}

TEST(AnchoredPattern, RefusesWhatTheSyntaxesReadDifferentlyOrNotAtAll) {
  const char* const refused[] = {
      "(",        ")",       "[a-",     "a{2",    "a{,3}",  "a{3,2}", "a{1001}", "*a",     "a**",
      "a*+",      "a++",     "}",       "]",      "\\",     "\\b",    "\\1",     "\\p{L}", "(?=a)",
      "(?i)a",    "[[:alpha:]]", "[z-a]", "a^b",    "a$b",    "[\\d-z]", "x{",     "(?<n>a)",
  };
  for (const char* pattern : refused) {
    SCOPED_TRACE(pattern);
    EXPECT_THROW(AnchoredPattern{pattern}, PatternSyntaxError);
  }
  // Groups nest 32 deep at most.
  EXPECT_NO_THROW(AnchoredPattern(std::string(32, '(') + "a" + std::string(32, ')')));
  EXPECT_THROW(AnchoredPattern(std::string(33, '(') + "a" + std::string(33, ')')), PatternSyntaxError);
}

// A pattern whose automaton would take the agent's memory is refused when
// the file is read; a hostile text against a pattern that backtracking
// engines take exponential time over is decided in one pass.
TEST(AnchoredPattern, SizeIsBoundedAndMatchingIsLinear) {
  EXPECT_THROW(AnchoredPattern("((a{1000}){1000})"), PatternSyntaxError);
  EXPECT_THROW(AnchoredPattern("(a{0,1000}){0,1000}"), PatternSyntaxError);
  const AnchoredPattern evil("(a|a?)+b");
  EXPECT_FALSE(evil.Matches(std::string(100000, 'a')));
  EXPECT_TRUE(evil.Matches(std::string(100000, 'a') + "b"));
  const AnchoredPattern nested("((a*)*)*c");
  EXPECT_FALSE(nested.Matches(std::string(100000, 'a')));
}

}  // namespace
