// The settings file reader: systemd's EnvironmentFile= rules line by line,
// the lines it names as problems, the files it refuses, and agreement with
// the router packages' shell reader on the lines both take.
#include "agent/settings_file.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "platform/process_runner.h"
#include "tests/support/temp_dir.h"

namespace {

using agent::ParseSettingsText;
using Values = std::map<std::string, std::string>;

// One input that must be read without any complaint, and the full set of values it gives.
struct ReadCase {
  const char* name;
  std::string text;
  Values values;
};

TEST(SettingsFile, ReadsValuesAsTheUnitDoes) {
  // In the continuation case the backslash and the line end vanish, but the blank before them and
  // the two after stay, so "a" and "b" end up three blanks apart; the blanks after "b" are cut. In
  // double quotes a backslash is dropped only before some characters: \" becomes a plain quote,
  // while \n stays a backslash and an n. After a closing quote, blanks before further text are
  // dropped, so "x" y reads as xy.
  const ReadCase cases[] = {
      {"plain", "RELAYMON_A=1\nRELAYMON_B=two words\n", {{"RELAYMON_A", "1"}, {"RELAYMON_B", "two words"}}},
      {"last line without a line end", "RELAYMON_A=1", {{"RELAYMON_A", "1"}}},
      {"comments and blank lines", "# c\n; c\n   # c\n\t; c=1\n\n  \nRELAYMON_A=1\n", {{"RELAYMON_A", "1"}}},
      {"a hash inside a value is no comment", "RELAYMON_A=1 # not a comment\n", {{"RELAYMON_A", "1 # not a comment"}}},
      {"blanks around name and value", "  RELAYMON_A \t=  spaced out \t\n", {{"RELAYMON_A", "spaced out"}}},
      {"empty value", "RELAYMON_A=\nRELAYMON_B=   \n", {{"RELAYMON_A", ""}, {"RELAYMON_B", ""}}},
      {"the first = splits", "RELAYMON_A=b=c\n", {{"RELAYMON_A", "b=c"}}},
      {"double quotes", "RELAYMON_A=\"  a \\\"b\\\" \\\\ \\$x \\` \\n\"  \n",
       {{"RELAYMON_A", "  a \"b\" \\ $x ` \\n"}}},
      {"single quotes keep everything", "RELAYMON_A='a \\n \"b\" $c'\n", {{"RELAYMON_A", "a \\n \"b\" $c"}}},
      {"quotes after the first character stay", "RELAYMON_A=a\"b\" 'c'\n", {{"RELAYMON_A", "a\"b\" 'c'"}}},
      {"text right after a closing quote joins", "RELAYMON_A=\"x\"y\nRELAYMON_B=\"x\" y\n",
       {{"RELAYMON_A", "xy"}, {"RELAYMON_B", "xy"}}},
      {"quoted values span lines", "RELAYMON_A=\"one\ntwo\"\nRELAYMON_B='three\nfour'\n",
       {{"RELAYMON_A", "one\ntwo"}, {"RELAYMON_B", "three\nfour"}}},
      {"backslash escapes unquoted", "RELAYMON_A=a\\\\b\\ c\\\"d\nRELAYMON_B=\\ lead\nRELAYMON_C=trail\\ \n",
       {{"RELAYMON_A", "a\\b c\"d"}, {"RELAYMON_B", " lead"}, {"RELAYMON_C", "trail "}}},
      {"continuation keeps blanks", "RELAYMON_A=a \\\n  b  \nRELAYMON_B=x\n", {{"RELAYMON_A", "a   b"}, {"RELAYMON_B", "x"}}},
      {"continuation inside double quotes", "RELAYMON_A=\"a\\\nb\"\n", {{"RELAYMON_A", "ab"}}},
      {"Windows line ends", "RELAYMON_A=1\r\nRELAYMON_B=\"q\"\r\n", {{"RELAYMON_A", "1"}, {"RELAYMON_B", "q"}}},
      {"a carriage return ends a line", "RELAYMON_A=a\rRELAYMON_B=b\n", {{"RELAYMON_A", "a"}, {"RELAYMON_B", "b"}}},
      {"the later line wins", "RELAYMON_A=1\nRELAYMON_A=2\n", {{"RELAYMON_A", "2"}}},
      {"control characters and UTF-8 pass", "RELAYMON_A=\x1b[1m caf\xc3\xa9\n", {{"RELAYMON_A", "\x1b[1m caf\xc3\xa9"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = ParseSettingsText(c.text);
    // The message is evaluated only when the check fails, that is when there is a refusal to
    // dereference; the same holds for front() below.
    EXPECT_FALSE(r.refusal) << *r.refusal;
    EXPECT_TRUE(r.problems.empty()) << r.problems.front();
    EXPECT_EQ(r.values, c.values);
  }
}

// An input that is read in part: `values` is what remains in spite of the problems.
struct ProblemCase {
  const char* name;
  std::string text;
  Values values;
  std::vector<std::string> problems;
};

TEST(SettingsFile, NamesEveryLineTheUnitSkipsOrReadsInASurprisingWay) {
  const ProblemCase cases[] = {
      {"no =", "RELAYMON_A=1\nRELAYMON_MQTT_HOST 10.0.0.1\n", {{"RELAYMON_A", "1"}},
       {"line 2 skipped: it has no \"=\" (a setting is NAME=value)"}},
      // Such a line may be a password pasted on its own: never shown.
      {"no = on the last line", "RELAYMON_A=1\ns3cret", {{"RELAYMON_A", "1"}},
       {"line 2 skipped: it has no \"=\" (a setting is NAME=value)"}},
      {"not a name", "RELAYMON-A=1\n1X=2\nA B=3\nRELAYMON_C=4\nX\x1b[2J=5\n", {{"RELAYMON_C", "4"}},
       {"line 1 skipped: \"RELAYMON-A\" is not a variable name", "line 2 skipped: \"1X\" is not a variable name",
        "line 3 skipped: \"A B\" is not a variable name", "line 5 skipped: \"X\\x1b[2J\" is not a variable name"}},
      {"byte order mark", "\xEF\xBB\xBFRELAYMON_A=1\nRELAYMON_B=2\n", {{"RELAYMON_B", "2"}},
       {"line 1 skipped: the file begins with a byte order mark; save it without one"}},
      {"a name without the prefix is passed on", "MQTT_HOST=10.0.0.1\n", {{"MQTT_HOST", "10.0.0.1"}},
       {"line 1: MQTT_HOST is not a relaymon setting (those begin with RELAYMON_); the router's service skips it"}},
      {"comment ending in a backslash", "# old \\\nRELAYMON_A=1\n", {{"RELAYMON_A", "1"}},
       {"line 1: the comment ends in a backslash, and systemd before version 254 takes the next line into the "
        "comment: remove the backslash"}},
      {"quote left open", "RELAYMON_A=1\nRELAYMON_B=\"open\nRELAYMON_C=3\n",
       {{"RELAYMON_A", "1"}, {"RELAYMON_B", "open\nRELAYMON_C=3\n"}},
       {"line 2: the quote opened here is not closed, so the value takes the rest of the file"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = ParseSettingsText(c.text);
    EXPECT_FALSE(r.refusal) << *r.refusal;
    EXPECT_EQ(r.values, c.values);
    // The order counts too: problems come in the order of their lines.
    EXPECT_EQ(r.problems, c.problems);
  }
}

TEST(SettingsFile, RefusesAFileThatIsNotTextAsTheUnitDoes) {
  // The first case is a lone Latin-1 byte, a usual sign of a file saved in the wrong encoding. The
  // NUL is added as a std::string of one character, because a literal converted to std::string
  // would end at it and the case would lose its point.
  const std::pair<std::string, std::string> cases[] = {
      {"RELAYMON_A=1\nRELAYMON_B=caf\xe9\n", "line 2 is not UTF-8 text: systemd refuses the whole file"},
      {"RELAYMON_A=\xed\xa0\x80\n", "line 1 is not UTF-8 text: systemd refuses the whole file"},  // a surrogate
      {"RELAYMON_A=\xc0\xaf\n", "line 1 is not UTF-8 text: systemd refuses the whole file"},      // overlong
      {"RELAYMON_A=1\n\nRELAYMON_B=x" + std::string(1, '\0') + "y\n",
       "line 3 holds a NUL byte: systemd reads nothing after it"},
  };
  for (const auto& [text, refusal] : cases) {
    auto r = ParseSettingsText(text);
    // Must stop the test here, as the next line dereferences the refusal.
    ASSERT_TRUE(r.refusal);
    EXPECT_EQ(*r.refusal, refusal);
  }
  // A comment need not be UTF-8: systemd never reads it as a value.
  EXPECT_FALSE(ParseSettingsText("# caf\xe9\nRELAYMON_A=1\n").refusal);
}

TEST(SettingsFile, AnUnreadableFileIsNamed) {
  try {
    agent::ReadSettingsFile("/nonexistent/relaymon.env");
    // Reached only if nothing was thrown; an exception of another type is not caught below and
    // fails the test as well.
    FAIL() << "no error";
  } catch (const agent::SettingsFileError& e) {
    EXPECT_STREQ(e.what(), "cannot read the settings file /nonexistent/relaymon.env: No such file or directory");
  }
}

TEST(SettingsFile, TheHintNamesTheFirstServiceFileThatExists) {
  // The predicate takes the place of the file system, so the result does not depend on what is
  // installed on the machine running the test.
  EXPECT_EQ(agent::ServiceSettingsHint([](const std::string& p) { return p == "/opt/etc/relaymon/relaymon.env"; }),
            "(the service reads /opt/etc/relaymon/relaymon.env: run relaymon --settings-file "
            "/opt/etc/relaymon/relaymon.env)");
  // With every file present the one under /etc comes first, which fixes the order of the search.
  EXPECT_EQ(agent::ServiceSettingsHint([](const std::string&) { return true; }),
            "(the service reads /etc/relaymon/relaymon.env: run relaymon --settings-file /etc/relaymon/relaymon.env)");
  // No service file gives an empty hint, not a sentence without a path.
  EXPECT_EQ(agent::ServiceSettingsHint([](const std::string&) { return false; }), "");
}

// The router packages' service scripts read the same files with their shell
// reader: on the lines both take, both give the same values.
TEST(SettingsFile, AgreesWithTheRoutersShellReader) {
  testing_support::TempDir dir;
  const std::string file = dir.Sub("relaymon.env");
  // Holds only lines both readers take: no quotes around values, no escapes, no continuations. The
  // password has $HOME and backticks in it, so a shell reader that expanded or ran them would give
  // another value. RELAYMON_MQTT_USER comes twice to compare which line wins.
  testing_support::WriteFile(file,
                             "# Settings\n"
                             "\n"
                             "RELAYMON_MQTT_HOST=192.168.1.10,[fd00::1]:8883\n"
                             "RELAYMON_MQTT_USER=thinkpad\n"
                             "RELAYMON_MQTT_PASSWORD=p@ss;w0rd#1&$HOME`x`\n"
                             "RELAYMON_TOPIC_ROOT=kelvane\n"
                             "RELAYMON_MQTT_CLIENT_ID=\n"
                             "RELAYMON_VNC_FOLDER=inner  blanks and = signs\n"
                             "RELAYMON_MQTT_USER=later\n");
  const std::string reader = std::string(RELAYMON_TEST_SUPPORT_DIR) + "/../../packaging/router/relaymon-settings.sh";
  platform::ProcessRunner runner;
  // "sh" becomes $0, the reader $1 and the file $2; passed as arguments, the paths need no quoting
  // in the script. The reader calls print_setting with each NAME=value, which comes out as one
  // line.
  auto r = runner.RunAndCapture({"/bin/sh", "-c",
                                 ". \"$1\"; print_setting() { printf '%s\\n' \"$1\"; }; "
                                 "relaymon_read_settings \"$2\" print_setting",
                                 "sh", reader, file});
  ASSERT_EQ(r.status, 0) << r.output;
  Values shell;
  std::istringstream out(r.output);
  for (std::string line; std::getline(out, line);) {
    // The first "=" splits, as in the parser: the value "inner  blanks and = signs" keeps its own.
    auto eq = line.find('=');
    ASSERT_NE(eq, std::string::npos) << line;
    shell[line.substr(0, eq)] = line.substr(eq + 1);  // later lines win, as in the environment
  }
  auto ours = agent::ReadSettingsFile(file);
  // Checked apart from the values, because a line can be reported as a problem and still be read.
  EXPECT_TRUE(ours.problems.empty());
  EXPECT_EQ(ours.values, shell);
  // Seven setting lines with one name repeated give six. The count also keeps the comparison above
  // from passing on two empty maps.
  EXPECT_EQ(ours.values.size(), 6u);
}

}  // namespace
