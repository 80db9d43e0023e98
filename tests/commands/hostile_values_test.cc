// Hostile member values: whatever a value holds, it reaches a program only as
// one element of an argument vector (never inside a shell text), a topic
// only as one whole level, and a payload only in the shape the payload is
// meant to have; any other value is refused before anything starts.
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
    {"slash", "a/b"},
    {"JSON members", "1, \"source\":\"NAS\""},
};


class HostileValueTest : public CommandTest {
 protected:
  std::string Message(const nlohmann::json& members) {
    return members.dump();
  }
  // What a refusal leaves: a warning naming the value, the catch-all, and
  // nothing run or published.
  void ExpectRefused(const Outcome& out, const std::string& what, const std::string& value, const std::string& why) {
    EXPECT_TRUE(runner.calls().empty());
    EXPECT_TRUE(session.attempts().empty());
    EXPECT_EQ(out.console.back(), "not a json!");
    EXPECT_EQ(out.log.back(), "WARNING | Refused " + what + " \"" + value + "\": " + why);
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

TEST_F(HostileValueTest, NasTargetStaysOneArgumentAndOneTopicLevelOrIsRefused) {
  for (const auto& [name, value] : kHostile) {
    SCOPED_TRACE(name);
    runner.Clear();
    session.Clear();
    Outcome out = Send(Message({{"cmd", "nas_cmd"}, {"target", value}, {"command", "start"}}));
    if (value[0] == '-') {  // virsh would read it as an option
      ExpectRefused(out, "nas_cmd target", value, "begins with \"-\"");
      continue;
    }
    if (value.find_first_of("/+#") != std::string::npos) {  // systems/nas/<target> would not be its topic
      ExpectRefused(out, "nas_cmd target", value, "holds \"/\", \"+\", \"#\" or NUL");
      continue;
    }
    EXPECT_EQ(ArgvUses(value), 2);  // the query and the action
    EXPECT_EQ(session.attempts(),
              (std::vector<testing_support::PublishedMessage>{{"kelvane/systems/nas/" + value, "1", false, true}}));
    EXPECT_EQ(out.console.back(), "sending");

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
  identity.SetSystem("Windows", identity.host);
  for (const auto& [name, value] : kHostile) {
    SCOPED_TRACE(name);
    runner.Clear();
    Send(Message({{"cmd", "display"}, {"target", value}}));
    EXPECT_TRUE(runner.calls().empty());  // no layout of that name

    // The feedback payload carries both values bare: none of these fits it.
    for (const char* member : {"target", "status"}) {
      runner.Clear();
      session.Clear();
      nlohmann::json members = {{"cmd", "display2"}, {"target", 2}, {"status", 1}};
      members[member] = value;
      ExpectRefused(Send(Message(members)), std::string("display2 ") + member, value, "not a number or a plain word");
    }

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
  ExpectRefused(out, "nas_cmd target", std::string("vm\0; reboot", 11), "holds \"/\", \"+\", \"#\" or NUL");

  out = Send(R"({"cmd": "command", "cmd_line": "true\u0000; reboot"})");
  EXPECT_EQ(out.console.back(), "not a json!");
  EXPECT_TRUE(runner.calls().empty());
}

}  // namespace
}  // namespace commands_test
