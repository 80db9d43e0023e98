/*
 * Feeds command lines to agent::ParseOptions and checks the resulting options or the exact error
 * text. Parse builds an argv as main would receive it, and the tests are mostly tables of word
 * lists with their expected outcome. Beside the usual short and long options they pin down two
 * contracts that are easy to break when an option is added: which abbreviations of long names stay
 * valid, and that the variable to set is taken by position.
 */
#include "agent/options.h"

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

namespace {

// Takes the words by value because argv needs writable strings. The program name goes in before
// the pointers are taken, since inserting later would move the strings they point to. The closing
// null is not counted in argc. The words die on return, so the options must hold copies of what
// they keep.
agent::AgentOptions Parse(std::vector<std::string> words) {
  words.insert(words.begin(), "relaymon");
  std::vector<char*> argv;
  for (auto& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  return agent::ParseOptions(static_cast<int>(words.size()), argv.data());
}

// One accepted command line and the fields it must set; an empty topic or message means the option
// was not given.
struct OptionCase {
  const char* name;
  std::vector<std::string> words;
  bool publish;
  bool set_variable;
  const char* topic;
  const char* message;
};

TEST(Options, AcceptedCommandLines) {
  // Some rows turn on who gets a word. In "-spma b" the s is ignored, p sets publish and m takes
  // the rest, "a b". In "-t -p" the second word is the topic, so publish stays false. The last row
  // sets both flags; the parser reports both and leaves the choice to its caller.
  const OptionCase cases[] = {
      {"daemon", {}, false, false, "", ""},
      {"separate words", {"-p", "-t", "a/b", "-m", "hello"}, true, false, "a/b", "hello"},
      {"grouped with argument", {"-pt", "a/b", "-m", "hello"}, true, false, "a/b", "hello"},
      {"attached arguments", {"-ta/b", "-mhello", "-p"}, true, false, "a/b", "hello"},
      {"group ending in attached argument", {"-spma b"}, true, false, "", "a b"},
      {"last value wins", {"-p", "-t", "x", "-t", "y", "-m", "1", "-m", "2"}, true, false, "y", "2"},
      {"stop at first non-option", {"-p", "-m", "hello", "-t", "a/b", "x", "y", "-t", "c"}, true, false, "a/b", "hello"},
      {"double dash ends options", {"-p", "--", "-t", "a"}, true, false, "", ""},
      {"argument that looks like an option", {"-t", "-p"}, false, false, "-p", ""},
      {"ignored short option", {"-s"}, false, false, "", ""},
      {"help", {"--help"}, false, false, "", ""},
      {"help by unique prefix", {"--he"}, false, false, "", ""},
      {"long options with values", {"--command=x", "--output", "y", "--co", "z"}, false, false, "", ""},
      {"publish beats set", {"-p", "-S", "N", "V"}, true, true, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto o = Parse(c.words);
    // The streamed text is evaluated only when the check fails, that is when there is an error to
    // dereference.
    EXPECT_FALSE(o.error.has_value()) << *o.error;
    EXPECT_EQ(o.publish, c.publish);
    EXPECT_EQ(o.set_variable, c.set_variable);
    EXPECT_EQ(o.topic, c.topic);
    EXPECT_EQ(o.message, c.message);
  }
}

TEST(Options, VerifyAndSettingsFile) {
  struct Case {
    std::vector<std::string> words;
    bool verify;
    std::optional<std::string> settings_file;
    bool publish;
  };
  // "--s" is accepted because settings-file is the one long name that begins with s; a second such
  // name would make it ambiguous. A missing settings file is nullopt, not an empty string.
  const Case cases[] = {
      {{"--verify"}, true, std::nullopt, false},
      {{"--veri"}, true, std::nullopt, false},
      {{"--settings-file", "/etc/relaymon/relaymon.env", "--verify"}, true, "/etc/relaymon/relaymon.env", false},
      {{"--settings-file=a.env"}, false, "a.env", false},
      {{"--s", "a.env", "--settings=b.env"}, false, "b.env", false},  // the last one wins
      {{"--settings-file", "a.env", "-p", "-t", "x", "-m", "y"}, false, "a.env", true},
      {{"-p", "x", "--verify"}, false, std::nullopt, true},  // parsing stops at "x"
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.words.front());
    auto o = Parse(c.words);
    EXPECT_FALSE(o.error.has_value()) << *o.error;
    EXPECT_EQ(o.verify, c.verify);
    EXPECT_EQ(o.settings_file, c.settings_file);
    EXPECT_EQ(o.publish, c.publish);
  }
}

// Every prefix of the long options that has worked so far keeps its meaning:
// the shortest ones of --command, --help and --output still name them.
TEST(Options, OldPrefixesKeepTheirMeaning) {
  for (const auto& words : std::vector<std::vector<std::string>>{
           {"--c", "x"}, {"--c=x"}, {"--h"}, {"--o", "y"}, {"--o=y"}, {"--comm=x", "--hel", "--outp=y"}}) {
    SCOPED_TRACE(words.front());
    auto o = Parse(words);
    EXPECT_FALSE(o.error.has_value()) << *o.error;
    // Neither of these two options may be picked up by an abbreviation that belongs to another
    // name.
    EXPECT_FALSE(o.verify);
    EXPECT_FALSE(o.settings_file.has_value());
  }
}

// The name is argv[2] and the value argv[3], counting the program name as argv[0]. "-S" merely
// switches the mode on.
TEST(Options, SetVariableTakesSecondAndThirdWordWhereverDashSStands) {
  auto o = Parse({"-S", "PATHX", "C:\\tools dir"});
  ASSERT_TRUE(o.variable.has_value());
  EXPECT_EQ(o.variable->first, "PATHX");
  EXPECT_EQ(o.variable->second, "C:\\tools dir");

  // Here argv[1] is "-s", so argv[2], the name, is "-S" itself and argv[3] is "VALUE".
  o = Parse({"-s", "-S", "VALUE", "more"});  // positions, not what follows -S
  ASSERT_TRUE(o.variable.has_value());
  EXPECT_EQ(o.variable->first, "-S");
  EXPECT_EQ(o.variable->second, "VALUE");

  // There is no argv[3], so set_variable is true while variable stays empty; a caller has to check
  // both.
  o = Parse({"-S", "ONLYNAME"});  // too short: nothing to set, no crash
  EXPECT_TRUE(o.set_variable);
  EXPECT_FALSE(o.variable.has_value());
}

TEST(Options, ErrorsDescribeTheOffendingOption) {
  // Messages name the option, not the word typed: "--nope=1" is reported without its value, and
  // "--he=1" under the full name "--help". In the group "-px" the p is fine and the x is blamed.
  const std::pair<std::vector<std::string>, const char*> cases[] = {
      {{"-x"}, "relaymon: invalid option -- 'x'"},
      {{"-px"}, "relaymon: invalid option -- 'x'"},
      {{"-t"}, "relaymon: option requires an argument -- 't'"},
      {{"-p", "-m"}, "relaymon: option requires an argument -- 'm'"},
      {{"--nope"}, "relaymon: unrecognized option '--nope'"},
      {{"--nope=1"}, "relaymon: unrecognized option '--nope'"},
      {{"--help=1"}, "relaymon: option '--help' doesn't allow an argument"},
      {{"--he=1"}, "relaymon: option '--help' doesn't allow an argument"},
      {{"--output"}, "relaymon: option '--output' requires an argument"},
      {{"--settings-file"}, "relaymon: option '--settings-file' requires an argument"},
      {{"--verify=1"}, "relaymon: option '--verify' doesn't allow an argument"},
      // (two options begin alike: neither is chosen for the other)
      {{"--v"}, "relaymon: option '--v' is ambiguous; possibilities: '--verify' '--version'"},
      {{"--ver"}, "relaymon: option '--ver' is ambiguous; possibilities: '--verify' '--version'"},
  };
  for (const auto& [words, message] : cases) {
    SCOPED_TRACE(words.front());
    auto o = Parse(words);
    ASSERT_TRUE(o.error.has_value());
    EXPECT_EQ(*o.error, message);
  }
}

TEST(Options, VersionByItsNameOrAUniqueBeginning) {
  // "--vers" is the shortest form that works, because "--ver" also begins "--verify".
  for (const std::vector<std::string>& words : std::vector<std::vector<std::string>>{
           {"--version"}, {"--vers"}, {"--versio"}, {"-p", "-t", "a", "--version"}}) {
    SCOPED_TRACE(words.front());
    auto o = Parse(words);
    EXPECT_FALSE(o.error.has_value()) << *o.error;
    EXPECT_TRUE(o.version);
  }
  EXPECT_FALSE(Parse({}).version);
  EXPECT_FALSE(Parse({"--help"}).version);
  EXPECT_EQ(Parse({"--version=1"}).error, "relaymon: option '--version' doesn't allow an argument");
}

// getopt_long takes any unique beginning of a long option. Every beginning
// that works today must keep its meaning when options are added: here
// against the parser's names and the names planned next.
TEST(Options, EveryAbbreviationOfTodayKeepsItsMeaning) {
  // Being a set, it holds a planned name once even if the parser already knows it.
  const std::set<std::string> planned = {"verify", "settings-file"};
  std::set<std::string> names = planned;
  for (const auto& name : agent::LongOptionNames()) names.insert(name);
  struct Today {
    std::string name;
    bool takes_value;
  };
  for (const Today& today : {Today{"command", true}, Today{"help", false}, Today{"output", true}}) {
    // Tries each beginning from one letter to the full name: "help" gives h, he, hel and help.
    for (size_t n = 1; n <= today.name.size(); ++n) {
      const std::string prefix = today.name.substr(0, n);
      SCOPED_TRACE("--" + prefix);
      std::vector<std::string> meant;
      for (const auto& name : names)
        if (name.rfind(prefix, 0) == 0) meant.push_back(name);
      // Exactly one name may match. An added "config", for example, would make "--c" and "--co"
      // ambiguous and fail here.
      EXPECT_EQ(meant, std::vector<std::string>{today.name});
      // What the parser does with it: a value taken (the word after it, or
      // after "="), and -p still read behind it.
      const std::vector<std::vector<std::string>> lines =
          today.takes_value ? std::vector<std::vector<std::string>>{{"--" + prefix, "x", "-p"}, {"--" + prefix + "=x", "-p"}}
                            : std::vector<std::vector<std::string>>{{"--" + prefix, "-p"}};
      for (const auto& words : lines) {
        auto o = Parse(words);
        EXPECT_FALSE(o.error.has_value()) << *o.error;
        // Shows how the value was handled. If "--c" took no value, "x" would end parsing before
        // "-p"; if "--h" took one, it would swallow "-p". Either way publish would be false.
        EXPECT_TRUE(o.publish);
        EXPECT_FALSE(o.version);
      }
    }
  }
  // No name is the beginning of another: each stays reachable in full.
  for (const auto& a : names)
    for (const auto& b : names) EXPECT_TRUE(a == b || b.rfind(a, 0) != 0) << a << " begins " << b;
}

}  // namespace
