// The command gate in front of the dispatcher, and the named commands that
// "command" runs where the machine has a command file: what is printed,
// logged and run (recorded), and that a refused message starts nothing.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "agent/command_policy.h"
#include "tests/commands/command_fixture.h"

namespace commands_test {
namespace {

const std::string kFile = "/etc/relaymon/commands.conf";

// Replaces the system's account lookup, so that "user = alice" resolves the same way on any host;
// every other name is unknown.
std::optional<platform::Account> Accounts(const std::string& name) {
  if (name == "alice") return platform::Account{"alice", 1001, 1002, "/home/alice", "/bin/bash"};
  return std::nullopt;
}

// A test calls UsePolicy first and then Send. Because run_apart is made synchronous, the recorded
// calls and the closing log lines are complete when Send returns.
class CommandGateTest : public CommandTest {
 protected:
  CommandGateTest() {
    // What runs apart (the wait for a named command) runs at once here.
    env.run_apart = [](std::function<void()> work) { work(); };
  }
  // Takes a comma-separated allow-list and the text of the command file. A file_text of nullopt
  // means a machine without a command file: the policy then gets neither path nor entries, which
  // differs from a file that has no entries.
  void UsePolicy(const std::string& allowed, std::optional<std::string> file_text) {
    std::vector<agent::NamedCommand> entries;
    if (file_text) entries = agent::ParseCommandFile(*file_text, kFile, Accounts, false);
    policy_ = agent::CommandPolicy(agent::ParseCommandList(allowed).names,
                                   file_text ? std::optional<std::string>(kFile) : std::nullopt, std::move(entries));
    // The environment keeps only a pointer, so the policy lives in the fixture, and a second
    // UsePolicy call replaces it in place.
    env.commands = &policy_;
  }
  // The console lines after the six member lines.
  static std::vector<std::string> After(const Outcome& out) {
    // A message prints eight console lines before its handler's own, against six in the log. The
    // Outcome must hold at least that many, since the iterators are not checked.
    return {out.console.begin() + 8, out.console.end()};
  }
  static std::vector<std::string> LogAfter(const Outcome& out) { return {out.log.begin() + 6, out.log.end()}; }

  agent::CommandPolicy policy_;
};

// One entry with fixed arguments, one with a placeholder and a pattern, and one that runs as
// another user. In the volume entry {} takes the target and %% yields a single percent sign, so a
// target of 40 gives the argument "40%".
const char* kFileText =
    "[backup]\nrun = /usr/local/bin/backup --full\n"
    "[volume]\nrun = /usr/bin/amixer set Master {}%%\nargument = [0-9]{1,3}\n"
    "[notify-kids]\nrun = /usr/local/bin/say-dinner\nuser = alice\n";

TEST_F(CommandGateTest, RefusedMessagesReachNoHandlerAndStartNothing) {
  UsePolicy("stats,command,distrib", kFileText);
  struct Case {
    const char* payload;
    std::string refusal;
  };
  // The first three are stopped by the allow-list, the rest by the command file although "command"
  // itself is allowed. An array is judged by its printed form, so ["distrib"] does not pass as
  // distrib. The pattern must match the whole target: "40; reboot" begins with two digits and is
  // still refused.
  const Case cases[] = {
      {R"({"cmd": "suspend"})", "Refused command suspend: not allowed on this machine (RELAYMON_COMMANDS)"},
      {R"({"cmd": "reboot"})", "Refused command reboot: not allowed on this machine (RELAYMON_COMMANDS)"},
      {R"({"cmd": ["distrib"]})", "Refused command [\"distrib\"]: not allowed on this machine (RELAYMON_COMMANDS)"},
      {R"({"cmd": "command", "cmd_line": "id > /tmp/owned"})",
       "Refused command line: no entry id > /tmp/owned in " + kFile},
      {R"({"cmd": "command", "cmd_line": "backup", "target": "--dry-run"})",
       "Refused command line backup: it takes no target"},
      {R"({"cmd": "command", "cmd_line": "volume", "target": "40; reboot"})",
       "Refused command line volume: the target does not match its argument pattern"},
      {R"({"cmd": "command", "cmd_line": "volume"})", "Refused command line volume: it needs a target"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.payload);
    runner.Clear();
    Outcome out = Send(c.payload);
    // The console shows the reason and then the catch-all line, while the log gets the reason
    // alone, as a warning.
    EXPECT_EQ(After(out), (std::vector<std::string>{c.refusal, "not a json!"}));
    EXPECT_EQ(LogAfter(out), (std::vector<std::string>{"WARNING | " + c.refusal}));
    EXPECT_TRUE(runner.calls().empty());
  }
  // Allowed commands run as ever.
  Send(R"({"cmd": "distrib"})");
  // The runner was still empty after the last refusal, so Started holds just what distrib ran.
  EXPECT_EQ(Started(), (std::vector<platform::Argv>{{"/bin/systemctl", "restart", "mqtt"}}));
}

TEST_F(CommandGateTest, NamedCommandsRunTheirArgumentVector) {
  UsePolicy("all", kFileText);
  struct Case {
    const char* payload;
    platform::Argv argv;
    std::vector<std::string> log;
  };
  const Case cases[] = {
      {R"({"cmd": "command", "cmd_line": "backup"})",
       {"/usr/local/bin/backup", "--full"},
       {"INFO | Executing backup", "INFO | Running backup: /usr/local/bin/backup --full", "INFO | backup ended with status 0",
        "INFO | Executed backup"}},
      // A number is matched and substituted in its printed form.
      {R"({"cmd": "command", "cmd_line": "volume", "target": 40})",
       {"/usr/bin/amixer", "set", "Master", "40%"},
       {"INFO | Executing volume", "INFO | Running volume: /usr/bin/amixer set Master 40%",
        "INFO | volume ended with status 0", "INFO | Executed volume"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.payload);
    runner.Clear();
    Outcome out = Send(c.payload);
    // "INFO | " has 7 characters and "Executing " has 10, so cutting 17 leaves the command's name,
    // such as "backup".
    const std::string name = c.log[0].substr(17);
    EXPECT_EQ(After(out), (std::vector<std::string>{"Executing " + name, "Executed " + name}));
    EXPECT_EQ(LogAfter(out), c.log);
    const auto calls = runner.calls();
    // An ASSERT, since the checks below read calls[0].
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].way, "run_capture");  // never a shell way
    EXPECT_EQ(calls[0].argv, c.argv);
    EXPECT_TRUE(calls[0].options.no_deadline);
    EXPECT_TRUE(calls[0].options.output_limit);  // only its first line is wanted
    // Neither entry names a user, so no account is set and no environment is built for the call.
    EXPECT_FALSE(calls[0].options.account);
    EXPECT_FALSE(calls[0].options.env);  // the children's environment of the agent
  }
}

TEST_F(CommandGateTest, ANamedCommandOfAUserRunsAsThatUserInAFreshEnvironment) {
  UsePolicy("all", kFileText);
  Send(R"({"cmd": "command", "cmd_line": "notify-kids"})");
  const auto calls = runner.calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].argv, (platform::Argv{"/usr/local/bin/say-dinner"}));
  EXPECT_EQ(calls[0].options.account, Accounts("alice"));
  // Built from the account alone: HOME and SHELL come from its fields, USER and LOGNAME from its
  // name, and PATH is a fixed list. Comparing the whole vector also shows that nothing of the
  // agent's own environment is added.
  EXPECT_EQ(calls[0].options.env, (std::vector<std::string>{"HOME=/home/alice", "USER=alice", "LOGNAME=alice",
                                                            "SHELL=/bin/bash", "PATH=/usr/local/bin:/usr/bin:/bin"}));
  EXPECT_TRUE(Contains(t.log.lines(), "INFO | Running notify-kids as alice: /usr/local/bin/say-dinner"));
}

TEST_F(CommandGateTest, TheEndOfAFailedNamedCommandIsLoggedWithItsFirstLine) {
  UsePolicy("all", kFileText);
  struct Case {
    std::function<platform::CaptureResult(const testing_support::RecordedCall&)> responder;
    std::string end;
  };
  // Only the first output line is logged, cut before the carriage return. Empty output leaves out
  // the colon as well, and a start that throws gets its own wording instead of a status.
  const Case cases[] = {
      {[](const auto&) { return platform::CaptureResult{"disk full\r\nsecond line", 3, false}; },
       "WARNING | backup ended with status 3: disk full"},
      {[](const auto&) { return platform::CaptureResult{"", 137, false}; }, "WARNING | backup ended with status 137"},
      {[](const auto&) -> platform::CaptureResult { throw platform::ProcessError("cannot run 'x': gone"); },
       "WARNING | backup could not be started: cannot run 'x': gone"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.end);
    runner.SetResponder(c.responder);
    Outcome out = Send(R"({"cmd": "command", "cmd_line": "backup"})");
    // The four lines are Executing, Running, the end of the command, and Executed, so index 2 is
    // the end. The closing "Executed backup" appears even when the command failed or never
    // started.
    ASSERT_EQ(LogAfter(out).size(), 4u);
    EXPECT_EQ(LogAfter(out)[2], c.end);
    EXPECT_EQ(After(out).back(), "Executed backup");
  }
}

// With an allow-list but no command file, "command" still hands shell text to
// the shell: the file, not the list, decides that.
TEST_F(CommandGateTest, WithoutACommandFileCommandRunsShellText) {
  UsePolicy("command", std::nullopt);
  Send(R"({"cmd": "command", "cmd_line": "echo hi > /tmp/x"})");
  const auto calls = runner.calls();
  ASSERT_EQ(calls.size(), 1u);
  // The text goes to the shell unsplit, so the redirection is the shell's to carry out.
  EXPECT_EQ(calls[0].way, "shell_start");
  EXPECT_EQ(calls[0].shell, "echo hi > /tmp/x");
}

}  // namespace
}  // namespace commands_test
