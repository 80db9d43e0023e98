// The command policy: the allow-list value, the command file's entries and
// refusals, the gate's answers, and the owner and rights of the file.
#include "agent/command_policy.h"

#include <gtest/gtest.h>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "agent/command_names.h"
#include "tests/support/temp_dir.h"

namespace {

using agent::CommandPolicy;
using agent::GateRequest;
using agent::NamedCommand;

// Replaces the lookup in the system's user database, so that entries with a user resolve alike on
// any machine. A name other than alice gives nullopt, which the parser must turn into its "there
// is no user" error.
std::optional<platform::Account> FakeAccounts(const std::string& name) {
  if (name == "alice") return platform::Account{"alice", 1001, 1001, "/home/alice", "/bin/bash"};
  return std::nullopt;
}

// The path is only a label here: the text comes from memory, and the path matters because the
// expected messages quote it.
std::vector<NamedCommand> Parse(const std::string& text, bool windows = false) {
  return agent::ParseCommandFile(text, "/etc/relaymon/commands.conf", FakeAccounts, windows);
}

TEST(CommandPolicy, AllowListValues) {
  struct Case {
    const char* value;
    std::optional<std::set<std::string, std::less<>>> names;
    const char* problem;
  };
  // Both "all" and the refused values have nullopt for their names; what tells them apart is the
  // problem text, which is empty for "all". A name counts only in its exact spelling, so "Stats"
  // is refused, and "all" is no name within a list.
  const Case cases[] = {
      {"all", std::nullopt, ""},
      {"stats", std::set<std::string, std::less<>>{"stats"}, ""},
      {"stats,getstats,suspend,nas_cmd", std::set<std::string, std::less<>>{"getstats", "nas_cmd", "stats", "suspend"}, ""},
      {" stats , uci ", std::set<std::string, std::less<>>{"stats", "uci"}, ""},
      {"stats,reboot", std::nullopt, "\"reboot\" is not a command name"},
      {"Stats", std::nullopt, "\"Stats\" is not a command name"},
      {"all,stats", std::nullopt, "\"all\" is not a command name"},
      {"stats,,uci", std::nullopt, "\"stats,,uci\" has an empty name (a list of command names, or \"all\")"},
      {"", std::nullopt, "\"\" has an empty name (a list of command names, or \"all\")"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    auto list = agent::ParseCommandList(c.value);
    EXPECT_EQ(list.problem, c.problem);
    // After a problem the names are left unchecked, so a caller has to look at the problem first:
    // nullopt alone would read as "all".
    if (list.problem.empty()) {
      EXPECT_EQ(list.names, c.names);
    }
  }
}

TEST(CommandPolicy, AllowedNamesComeInTheDispatchersOrder) {
  CommandPolicy all;
  EXPECT_EQ(all.AllowedNames().size(), agent::kCommandNames.size());
  // The result follows neither the order of the setting nor the sorted order of the set, which
  // would put stats before suspend; it has to come from walking the dispatcher's own table.
  CommandPolicy some(agent::ParseCommandList("suspend,stats,command,nas_cmd").names, std::nullopt, {});
  EXPECT_EQ(some.AllowedNames(), (std::vector<std::string_view>{"command", "nas_cmd", "suspend", "stats"}));
  EXPECT_TRUE(some.Allows("stats"));
  EXPECT_FALSE(some.Allows("uci"));
}

TEST(CommandFile, EntriesAndTheirWords) {
  // The file's syntax writes a literal percent sign as %%, so {}%% is stored as {}% and the target
  // 40 becomes the word 40%. Double quotes group blanks into one word and are dropped: "hello
  // there" is a single argument.
  auto entries = Parse(
      "# the NAS\n"
      "[backup]\nrun = /usr/local/bin/backup --full\n"
      "[volume]\nrun = /usr/bin/amixer set Master {}%%\nargument = [0-9]{1,3}\n"
      "[say]\nrun = /usr/bin/say \"hello there\" --to=\"{}\" x{}y\nargument = [a-z]+\n"
      "[notify-kids]\nrun = /usr/local/bin/say-dinner\nuser = alice\n");
  ASSERT_EQ(entries.size(), 4u);
  EXPECT_EQ(entries[0].name, "backup");
  EXPECT_EQ(entries[0].words, (std::vector<std::string>{"/usr/local/bin/backup", "--full"}));
  EXPECT_EQ(entries[0].argument, nullptr);
  // An entry without an argument pattern has no {} to fill, so its words are the argument vector
  // as they stand.
  EXPECT_EQ(agent::ArgumentVector(entries[0], ""), entries[0].words);
  EXPECT_EQ(entries[1].words, (std::vector<std::string>{"/usr/bin/amixer", "set", "Master", "{}%"}));
  EXPECT_EQ(entries[1].argument->text(), "[0-9]{1,3}");
  EXPECT_EQ(agent::ArgumentVector(entries[1], "40"),
            (std::vector<std::string>{"/usr/bin/amixer", "set", "Master", "40%"}));
  // The target stays one argument in each word that holds {}, blanks and
  // quotes and all.
  EXPECT_EQ(agent::ArgumentVector(entries[2], "a b \"c\" {}"),
            (std::vector<std::string>{"/usr/bin/say", "hello there", "--to=a b \"c\" {}", "xa b \"c\" {}y"}));
  // The parser stores the whole account it looked up, not just the name, so the entry compares
  // equal to the lookup's result.
  EXPECT_EQ(entries[3].user, FakeAccounts("alice"));
}

TEST(CommandFile, UnusableFilesNameTheEntryAndTheProblem) {
  struct Case {
    const char* name;
    std::string text;
    std::string message;
    bool windows = false;
  };
  // Prefix of the messages about an entry's content. Errors in the file's syntax, such as a
  // missing section, a lone percent sign or a repeated section, come without it and name the path
  // in their own wording.
  const std::string f = "/etc/relaymon/commands.conf: ";
  // Each text breaks one rule, so its message can only come from that rule. The long pattern has
  // 257 bytes, one more than allowed, and in (?=x) the reported byte 2, counted from 0, is the
  // equals sign.
  const Case cases[] = {
      {"no section", "run = x\n", "File contains no section headers: '/etc/relaymon/commands.conf' [line 1]: 'run = x'"},
      {"a lone percent sign", "[v]\nrun = /bin/amixer {}%\nargument = [0-9]+\n",
       "'%' must be followed by '%' or '(', found: '%' (option 'run' in section 'v' of '/etc/relaymon/commands.conf')"},
      {"no run", "[a]\nargument = x\n", f + "[a]: run is missing or empty"},
      {"empty run", "[a]\nrun =\n", f + "[a]: run is missing or empty"},
      {"unclosed quote", "[a]\nrun = /bin/echo \"x\n", f + "[a]: run has a double quote that is not closed"},
      {"unknown key", "[a]\nrun = /bin/true\nshell = yes\n", f + "[a]: unknown key shell (run, argument, user)"},
      {"bad name", "[a b]\nrun = /bin/true\n",
       f + "[a b]: an entry's name has 1 to 64 letters, digits, \"-\", \"_\" or \".\""},
      {"pattern syntax", "[a]\nrun = /bin/echo {}\nargument = (?=x)\n",
       f + "[a]: argument is not a usable pattern: a group of a kind other than (...) and (?:...) (at byte 2)"},
      {"long pattern", "[a]\nrun = /bin/echo {}\nargument = " + std::string(257, 'x') + "\n",
       f + "[a]: argument is longer than 256 bytes"},
      {"argument without {}", "[a]\nrun = /bin/echo\nargument = x\n", f + "[a]: argument is given but run holds no {}"},
      {"{} without argument", "[a]\nrun = /bin/echo {}\n", f + "[a]: run holds {} but no argument is given"},
      {"{} in the program", "[a]\nrun = /bin/{} x\nargument = x\n", f + "[a]: the program's own word cannot hold {}"},
      {"unknown user", "[a]\nrun = /bin/true\nuser = bob\n", f + "[a]: there is no user bob"},
      {"user with a relative program", "[a]\nrun = true\nuser = alice\n",
       f + "[a]: an entry with a user names its program by an absolute path"},
      {"user on Windows", "[a]\nrun = C:\\x.exe\nuser = alice\n", f + "[a]: user is not available on Windows", true},
      {"repeated entry", "[a]\nrun = /bin/true\n[a]\nrun = /bin/false\n",
       "While reading from '/etc/relaymon/commands.conf' [line 3]: section 'a' already exists"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      // Returning normally is the failure here. An exception of another type isn't caught below
      // and also fails the test, so the parser may report a bad file only as CommandFileError.
      Parse(c.text, c.windows);
      ADD_FAILURE() << "taken";
    } catch (const agent::CommandFileError& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
  }
}

TEST(CommandPolicy, TheGateRefusesWithTheLinesOfThePolicy) {
  const std::string file = "/etc/relaymon/commands.conf";
  // Two commands are allowed and two entries defined, one without and one with a target, so that
  // each stage of the gate has something to pass and something to refuse.
  CommandPolicy policy(agent::ParseCommandList("stats,command").names, file,
                       Parse("[backup]\nrun = /usr/local/bin/backup\n"
                             "[volume]\nrun = /usr/bin/amixer set Master {}%%\nargument = [0-9]{1,3}\n"));
  // By default a request has a textual command, no line and no target. With text set to false the
  // command still carries a printable form, which the refusal quotes, as with 13.
  auto req = [](std::string cmd, std::optional<std::string> line = std::nullopt,
                std::optional<std::string> target = std::nullopt, bool text = true) {
    return GateRequest{std::move(cmd), text, std::move(line), std::move(target)};
  };
  struct Case {
    const char* name;
    GateRequest request;
    std::optional<std::string> refusal;
  };
  // The stages show in the order of the rows: first the allow-list, then for "command" the entry's
  // name, then the target. The pattern must cover the whole target: [0-9]{1,3} would match the
  // start of "40; reboot", which is refused all the same. The NUL row passes a length of 2 to keep
  // the zero byte in the string, so a comparison that stopped at it would wrongly see a plain 4.
  const Case cases[] = {
      {"allowed", req("stats"), std::nullopt},
      {"not listed", req("suspend"), "Refused command suspend: not allowed on this machine (RELAYMON_COMMANDS)"},
      {"unknown", req("reboot"), "Refused command reboot: not allowed on this machine (RELAYMON_COMMANDS)"},
      {"not text", req("13", std::nullopt, std::nullopt, false),
       "Refused command 13: not allowed on this machine (RELAYMON_COMMANDS)"},
      {"shell text", req("command", "id > file"), "Refused command line: no entry id > file in " + file},
      {"entry", req("command", "backup"), std::nullopt},
      {"target for an entry without argument", req("command", "backup", "x"),
       "Refused command line backup: it takes no target"},
      {"matching target", req("command", "volume", "40"), std::nullopt},
      {"target that does not match", req("command", "volume", "40; reboot"),
       "Refused command line volume: the target does not match its argument pattern"},
      {"target with NUL", req("command", "volume", std::string("4\0", 2)),
       "Refused command line volume: the target does not match its argument pattern"},
      {"no target", req("command", "volume"), "Refused command line volume: it needs a target"},
      // A cmd_line that is absent or no text reaches the handler, which fails as designed.
      {"no cmd_line", req("command"), std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(policy.Refusal(c.request), c.refusal);
  }
  // Neither setting: nothing is refused.
  CommandPolicy open;
  // The same requests pass without a list and a file, even the unknown command and the shell text,
  // so each refusal above stems from the policy and not from the request's form.
  for (const auto& c : cases) EXPECT_EQ(open.Refusal(c.request), std::nullopt) << c.name;
}

// Gives each test a folder of its own and a path in it for the command file. The file doesn't
// exist until SettingsWith writes it, which is what the test of a missing file relies on.
class CommandFileOnDisk : public ::testing::Test {
 protected:
  // Writes the file and returns settings that point to it. The separate chmod sets the mode
  // exactly: the umask can take the write bits of group and others from a newly created file, and
  // then the cases with 0664 or 0666 would test nothing.
  agent::Settings SettingsWith(const std::string& text, unsigned mode) {
    testing_support::WriteFile(path_, text, mode);
    chmod(path_.c_str(), mode);
    agent::Settings s;
    s.COMMAND_FILE = path_;
    return s;
  }
  testing_support::TempDir dir_;
  // Must stay below dir_: members are initialised in the order of their declaration, and this
  // initialiser already calls dir_.
  std::string path_ = dir_.Sub("commands.conf");
};

TEST_F(CommandFileOnDisk, AMissingFileKeepsTheDesignedBehaviour) {
  agent::Settings s;
  s.COMMAND_FILE = path_;
  // The setting names a path where nothing was written. Load must treat that as no command file at
  // all instead of failing, and with no allow-list set either, shell text passes the gate.
  CommandPolicy policy = CommandPolicy::Load(s, false, FakeAccounts);
  EXPECT_FALSE(policy.command_file());
  EXPECT_TRUE(policy.AllowsAll());
  EXPECT_EQ(policy.Refusal({"command", true, "id > x", std::nullopt}), std::nullopt);
}

TEST_F(CommandFileOnDisk, OnlyAFileNobodyElseCanWriteIsTaken) {
  const std::string entry = "[backup]\nrun = /bin/true\n";
  EXPECT_EQ(CommandPolicy::Load(SettingsWith(entry, 0600), false, FakeAccounts).Entries().size(), 1u);
  EXPECT_EQ(CommandPolicy::Load(SettingsWith(entry, 0644), false, FakeAccounts).Entries().size(), 1u);
  struct Case {
    unsigned mode;
    std::string problem;
  };
  // Mode 0666 is writable by the group too, but the message names the others, so that finding
  // takes precedence over the group's.
  for (const Case& c : {Case{0664, "writable by its group (mode 0664)"}, Case{0646, "writable by others (mode 0646)"},
                        Case{0666, "writable by others (mode 0666)"}}) {
    SCOPED_TRACE(c.problem);
    try {
      CommandPolicy::Load(SettingsWith(entry, c.mode), false, FakeAccounts);
      ADD_FAILURE() << "taken";
    } catch (const agent::CommandPolicyError& e) {
      EXPECT_EQ(std::string(e.what()), "the command file " + path_ + " is not used: " + c.problem);
    }
  }
  // Another user's file, however private.
  passwd* nobody = getpwnam("nobody");
  // Only root can give a file away, so without root this part is skipped. The mode is 0600, which
  // was accepted above, so the owner alone can cause the refusal.
  if (geteuid() == 0 && nobody != nullptr) {
    SettingsWith(entry, 0600);
    ASSERT_EQ(chown(path_.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
    agent::Settings s;
    s.COMMAND_FILE = path_;
    EXPECT_THROW(CommandPolicy::Load(s, false, FakeAccounts), agent::CommandPolicyError);
  }
  // A folder where the file should be.
  agent::Settings folder;
  // The path exists, so this isn't the missing file that Load tolerates: something there that is
  // no regular file has to stop the load.
  folder.COMMAND_FILE = dir_.path();
  EXPECT_THROW(CommandPolicy::Load(folder, false, FakeAccounts), agent::CommandPolicyError);
}

TEST_F(CommandFileOnDisk, AnUnknownAllowedNameOrABadEntryStopsTheLoad) {
  agent::Settings s = SettingsWith("[a]\nrun = /bin/echo {}\n", 0600);
  try {
    CommandPolicy::Load(s, false, FakeAccounts);
    ADD_FAILURE() << "taken";
  } catch (const agent::CommandPolicyError& e) {
    EXPECT_EQ(std::string(e.what()), "the command file is not used: " + path_ + ": [a]: run holds {} but no argument is given");
  }
  // The broken file is still in place, yet the error now concerns the list: the allow-list is
  // judged before the file's entries.
  s.COMMANDS = "stats,reboot";
  try {
    CommandPolicy::Load(s, false, FakeAccounts);
    ADD_FAILURE() << "taken";
  } catch (const agent::CommandPolicyError& e) {
    EXPECT_EQ(std::string(e.what()), "RELAYMON_COMMANDS: \"reboot\" is not a command name");
  }
}

}  // namespace
