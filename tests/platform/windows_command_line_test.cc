#include "platform/windows_command_line.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

// Known answers of the C runtime's rules; process_runner_win32_test.cc
// proves under Windows that a real child reads each value back.
TEST(WindowsCommandLine, QuotesOnlyWhatTheSplitWouldChange) {
  struct Case {
    std::string value, quoted;
  } cases[] = {
      {"plain", "plain"},
      {R"(C:\tools\x)", R"(C:\tools\x)"},     // backslashes without a quote stand for themselves
      {"&|<>^%", "&|<>^%"},                     // nothing special to the split (cmd.exe is not involved)
      {"", R"("")"},
      {"two words", R"("two words")"},
      {"tab\there", "\"tab\there\""},
      {R"(say "hi")", R"("say \"hi\"")"},
      {R"(C:\dir with space\)", R"("C:\dir with space\\")"},  // doubled before the closing quote
      {R"(a\"b)", R"("a\\\"b")"},                                // 2n+1 before an inner quote
      {R"(a\\"b)", R"("a\\\\\"b")"},
      {R"(")", R"("\"")"},
  };
  for (const auto& c : cases) EXPECT_EQ(QuoteWindowsArgument(c.value), c.quoted) << c.value;
}

TEST(WindowsCommandLine, ProgramNameIsOnlyEnclosed) {
  EXPECT_EQ(WindowsCommandLine({R"(C:\Program Files\x\setx.exe)", "A", "b c"}),
            R"("C:\Program Files\x\setx.exe" A "b c")");
  EXPECT_EQ(WindowsCommandLine({"setx", "", R"(C:\tools\)"}), R"(setx "" C:\tools\)");
  EXPECT_EQ(WindowsCommandLine({}), std::nullopt);
  EXPECT_EQ(WindowsCommandLine({""}), std::nullopt);
  EXPECT_EQ(WindowsCommandLine({R"(bad"name)", "x"}), std::nullopt);
}

}  // namespace
}  // namespace platform
