// Hostile member values: whatever a value holds, it reaches a program only as
// one element of an argument vector (never inside a shell text), and in a
// topic only where the topic is its job.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "tests/commands/command_fixture.h"

namespace commands_test {
namespace {

using testing_support::RecordedCall;

const std::vector<std::pair<const char*, std::string>> kHostile = {
    {"blanks", "a b  c"},
    {"single quote", "a'b"},
    {"double quote", "a\"b"},
    {"semicolon", "x; touch /tmp/pwned"},
    {"command substitution", "$(touch /tmp/pwned)"},
    {"back-quotes", "`touch /tmp/pwned`"},
    {"new line", "a\ntouch /tmp/pwned"},
    {"leading dash", "--help"},
    {"plus", "a+b"},
    {"hash", "a#b"},
};

class HostileValueTest : public CommandTest {
 protected:
  std::string Message(const nlohmann::json& members) {
    return members.dump();
  }
  // No shell text may hold the value; returns how many argument-vector
  // elements equal it exactly.
  int ArgvUses(const std::string& value) {
    int uses = 0;
    for (const auto& call : runner.calls()) {
      EXPECT_EQ(call.shell.find(value), std::string::npos) << call.shell;
      for (const auto& arg : call.argv)
        if (arg == value) ++uses;
        else EXPECT_EQ(arg.find(value), std::string::npos) << arg;
      for (const auto& stage : call.stages)
        for (const auto& arg : stage) EXPECT_EQ(arg.find(value), std::string::npos);
    }
    return uses;
  }
};

TEST_F(HostileValueTest, NasTargetStaysOneArgumentOrIsRefused) {
  for (const auto& [name, value] : kHostile) {
    SCOPED_TRACE(name);
    runner.Clear();
    session.Clear();
    Outcome out = Send(Message({{"cmd", "nas_cmd"}, {"target", value}, {"command", "start"}}));
    if (value[0] == '-') {  // virsh would read it as an option
      EXPECT_TRUE(runner.calls().empty());
      EXPECT_TRUE(session.attempts().empty());
      EXPECT_EQ(out.console.back(), "not a json!");
      continue;
    }
    EXPECT_EQ(ArgvUses(value), 2);  // the query and the action
    bool wildcard = value.find_first_of("+#") != std::string::npos;
    auto attempts = session.attempts();
    ASSERT_EQ(attempts.size(), wildcard ? 2u : 1u);
    EXPECT_EQ(attempts[0].topic, "kelvane/systems/nas/" + value);
    EXPECT_EQ(out.console.back(), wildcard ? "not a json!" : "sending");

    // None of them is a verb: only the state query runs.
    runner.Clear();
    out = Send(Message({{"cmd", "nas_cmd"}, {"target", "vm1"}, {"command", value}}));
    EXPECT_EQ(ArgvUses(value), 0);
    EXPECT_EQ(runner.calls().size(), 1u);
    EXPECT_EQ(out.console.back(), "not a json!");
  }
}

TEST_F(HostileValueTest, RouterValuesStayOneArgumentOrAreRefused) {
  for (const auto& [name, value] : kHostile) {
    SCOPED_TRACE(name);
    runner.Clear();
    Send(Message({{"cmd", "uci"}, {"cmd_line", "openvpn"}, {"target", value}}));
    EXPECT_EQ(ArgvUses(value), value[0] == '-' ? 0 : 1);

    // Neither is an address: nothing runs, nothing is written.
    runner.Clear();
    Outcome out = Send(Message({{"cmd", "uci"}, {"cmd_line", "serv_dest"}, {"target", value}}));
    EXPECT_TRUE(runner.calls().empty());
    EXPECT_EQ(out.console.back(), "not a json!");

    std::remove(settings.BANIP_BLACKLIST_PATH.c_str());
    out = Send(Message({{"cmd", "banip"}, {"status", "ban"}, {"target", value}}));
    EXPECT_TRUE(runner.calls().empty());
    EXPECT_EQ(testing_support::ReadFile(settings.BANIP_BLACKLIST_PATH), "");
    EXPECT_EQ(out.console.back(), "not a json!");
  }
}

TEST_F(HostileValueTest, DisplayValuesStayOneArgument) {
  identity.curos = "Windows";
  for (const auto& [name, value] : kHostile) {
    SCOPED_TRACE(name);
    runner.Clear();
    Send(Message({{"cmd", "display"}, {"target", value}}));
    EXPECT_TRUE(runner.calls().empty());  // no layout of that name

    runner.Clear();
    Send(Message({{"cmd", "display2"}, {"target", value}, {"status", value}}));
    EXPECT_EQ(ArgvUses(value), 2);  // the script's two parameters

    runner.Clear();
    Send(Message({{"cmd", "vnc"}, {"target", value}}));
    for (const auto& call : runner.calls()) {
      EXPECT_EQ(call.way, "start");
      EXPECT_EQ(call.argv.size(), 2u);
    }
  }
}

TEST_F(HostileValueTest, NulCharacterNeverReachesAProgramCut) {
  const std::string payload_target = R"({"cmd": "nas_cmd", "target": "vm\u0000; reboot", "command": "start"})";
  Outcome out = Send(payload_target);
  EXPECT_EQ(out.console.back(), "not a json!");
  EXPECT_TRUE(runner.calls().empty());

  out = Send(R"({"cmd": "command", "cmd_line": "true\u0000; reboot"})");
  EXPECT_EQ(out.console.back(), "not a json!");
  EXPECT_TRUE(runner.calls().empty());
}

}  // namespace
}  // namespace commands_test
