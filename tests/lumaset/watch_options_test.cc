// lumaset-watch's command line: its options, its help made from the table,
// and lumaset's way with errors (status 64, the two lines).
#include "lumaset/watch/watch_options.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "platform/version.h"
#include "tests/lumaset/cli_harness.h"
#include "tests/support/temp_dir.h"

namespace lumaset {
namespace {

// Checks lumaset-watch's options at three levels: the parser's result or error message, the help
// text and manual page against the option table, and the built program's exit statuses and output.
// The table from watch_option_table() is the common measure, so an option added there has to
// appear in the help and in the manual page as well.
TEST(WatchOptions, ParsesEveryOptionAndRefusesWhatIsNoOption) {
  struct Case {
    std::vector<std::string> args;
    WatchCommandLine expected;
  };
  // The other expected values are copies of this one with the named fields changed. As whole
  // objects are compared, an option that also altered some other field would fail.
  WatchCommandLine defaults;
  WatchCommandLine with_default = defaults;
  with_default.default_profile = "docked";
  WatchCommandLine quick_once = defaults;
  quick_once.settle = std::chrono::milliseconds(0);
  quick_once.once = true;
  WatchCommandLine help = defaults;
  help.help = true;
  WatchCommandLine version = defaults;
  version.version = true;
  const std::vector<Case> cases = {
      {{}, defaults},
      {{"--default", "docked"}, with_default},
      {{"--default=docked"}, with_default},
      {{"--def", "docked"}, with_default},
      {{"--settle", "0", "--once"}, quick_once},
      {{"-h"}, help},
      {{"--help"}, help},
      {{"--version"}, version},
  };
  for (const auto& c : cases) {
    // The program's name comes first, as in main's argv.
    std::vector<std::string> argv{"lumaset-watch"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    SCOPED_TRACE(::testing::PrintToString(c.args));
    EXPECT_EQ(parse_watch_command_line(argv), c.expected);
  }
  // The upper limit itself is accepted; 60001 below is the first value refused.
  EXPECT_EQ(parse_watch_command_line({"lumaset-watch", "--settle=60000"}).settle, LONGEST_SETTLE);

  const std::vector<std::pair<std::vector<std::string>, std::string>> errors = {
      {{"--settle", "fast"}, "option --settle wants milliseconds from 0 to 60000, not `fast'"},
      {{"--settle", "-1"}, "option --settle wants milliseconds from 0 to 60000, not `-1'"},
      {{"--settle", "60001"}, "option --settle wants milliseconds from 0 to 60000, not `60001'"},
      {{"--settle", ""}, "option --settle wants milliseconds from 0 to 60000, not `'"},
      {{"--settle"}, "option --settle requires argument"},
      {{"--once=yes"}, "option --once must not have an argument"},
      {{"--change"}, "option --change not recognized or not a unique prefix"},
      {{"-c"}, "option -c not recognized"},
      {{"docked"}, "unexpected argument `docked'"},
  };
  for (const auto& [args, message] : errors) {
    std::vector<std::string> argv{"lumaset-watch"};
    argv.insert(argv.end(), args.begin(), args.end());
    SCOPED_TRACE(::testing::PrintToString(args));
    try {
      parse_watch_command_line(argv);
      // Reached only if the parser accepted the arguments; without it a missing error would pass
      // unnoticed.
      ADD_FAILURE() << "parsed";
    } catch (const WatchOptionError& e) {
      EXPECT_EQ(std::string(e.what()), message);
    }
  }
}

TEST(WatchOptions, HelpHasALineForEveryOption) {
  const std::string help = watch_help_text();
  // Searching backwards from position 0 can match only at the very start, so this asks whether the
  // help begins with the usage line.
  EXPECT_EQ(help.rfind("Usage: lumaset-watch [options]\n", 0), 0u) << help;
  for (const auto& spec : watch_option_table())
    EXPECT_NE(help.find(std::string("--") + spec.long_name), std::string::npos) << spec.long_name;
  EXPECT_NE(help.find("--settle <ms>           wait until"), std::string::npos) << help;
}

// The manual page's options are those of the table.
TEST(WatchOptions, ManualPageListsExactlyTheTablesOptions) {
  std::set<std::string> table;
  for (const auto& spec : watch_option_table()) {
    // An option without a short form has a zero here and adds only its long name.
    if (spec.short_name) table.insert(std::string("-") + spec.short_name);
    table.insert(std::string("--") + spec.long_name);
  }
  std::string manual =
      testing_support::ReadFile(std::string(RELAYMON_TEST_FIXTURES) + "/../../packaging/man/lumaset-watch.1");
  // The page writes its hyphens as \-, so they are turned into plain ones before names are
  // compared.
  manual = std::regex_replace(manual, std::regex(R"(\\-)"), "-");
  const size_t begin = manual.find(".SH OPTIONS");
  // Stops the test here, since substr() would throw on a start that was not found.
  ASSERT_NE(begin, std::string::npos);
  // The search for the next heading starts one character later so as not to find this one again.
  // If OPTIONS is the last section, the length comes out larger than what is left and substr()
  // stops at the end.
  const std::string section = manual.substr(begin, manual.find(".SH ", begin + 1) - begin);
  std::set<std::string> listed;
  // Only the line right after .TP is read, so options mentioned in a description do not count. A
  // name must follow a space, a quote or the line's start: "-h, --help" gives both names, while
  // the hyphen inside lumaset-watch gives none.
  const std::regex heading(R"(\.TP\n([^\n]*))"), word(R"((^|[\s"])(--?[a-z][a-z-]*))");
  for (std::sregex_iterator it(section.begin(), section.end(), heading), end; it != end; ++it) {
    // A named copy, because the iterator below keeps pointing into the string it was given.
    const std::string line = (*it)[1];
    for (std::sregex_iterator w(line.begin(), line.end(), word); w != end; ++w) listed.insert((*w)[2]);
  }
  // Equal sets work both ways: an option missing from the page fails, and so does one the table no
  // longer has.
  EXPECT_EQ(listed, table);
}

// The program under its second name: lumaset's statuses and messages.
TEST(WatchProgram, AnswersHelpVersionAndOptionErrorsWithoutAnXServer) {
  const std::string program = std::string(RELAYMON_BIN_DIR) + "/lumaset-watch";
  // No DISPLAY is set, so help, version and option errors must be answered before any display is
  // opened.
  const std::map<std::string, std::string> env = {{"PATH", "/usr/bin:/bin"}};
  auto help = lumaset_test::RunProgram(program, {"--help"}, env);
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out, watch_help_text());
  auto version = lumaset_test::RunProgram(program, {"--version"}, env);
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, std::string("lumaset-watch ") + platform::LUMASET_VERSION + "\n");
  auto bad = lumaset_test::RunProgram(program, {"--settle", "soon"}, env);
  EXPECT_EQ(bad.status, 64);
  EXPECT_EQ(bad.err,
            "Failed to parse options: option --settle wants milliseconds from 0 to 60000, not `soon'.\n"
            "Use --help to get usage information.\n");
  // Valid arguments but no display: this failure has status 1, apart from the 64 of a bad command
  // line.
  auto no_display = lumaset_test::RunProgram(program, {}, env);
  EXPECT_EQ(no_display.status, 1);
  EXPECT_NE(no_display.err.find("lumaset-watch needs an X display: $DISPLAY is not set"), std::string::npos)
      << no_display.err;
  // lumaset itself keeps its own command line.
  auto lumaset = lumaset_test::RunProgram(lumaset_test::LumasetProgram(), {"--settle", "5"}, env);
  // The watch program's own option is refused by lumaset as a usage error.
  EXPECT_EQ(lumaset.status, 64);
}

}  // namespace
}  // namespace lumaset
