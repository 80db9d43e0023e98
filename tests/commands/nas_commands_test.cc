// "nas_cmd": the state query, the verb chosen, the published requested state
// and the failure paths.
#include <gtest/gtest.h>

#include "tests/commands/command_fixture.h"

namespace commands_test {
namespace {

using testing_support::PublishedMessage;
using testing_support::RecordedCall;

// Puts the agent on the host "nas" and leaves the operating system as it was. A test passes a JSON
// message to Send, then compares what the runner, the session and the console recorded. The runner
// and session keep their records from one Send to the next, so a test that sends several messages
// clears them in between.
class NasCommandTest : public CommandTest {
 protected:
  NasCommandTest() {
    // The expected argument lists start with this path, so a handler that ignored the setting
    // would fail the comparison.
    settings.VIRSH_PATH = "/opt/virsh";
    // The host name becomes the third level of the expected topics, as in
    // "kelvane/systems/nas/vm1".
    identity.SetSystem(identity.curos, "nas");
  }
  // virsh answers `state` to the query.
  void AnswerState(const std::string& state) {
    // The lambda holds its own copy of the text because the runner calls it later, after this
    // function has returned.
    runner.SetResponder([state](const RecordedCall& call) {
      if (call.way == "run_capture") return platform::CaptureResult{state, 0};
      return platform::CaptureResult{};
    });
  }
};

TEST_F(NasCommandTest, ChoosesTheVerbAndPublishesTheRequestedState) {
  struct Case {
    const char* name;
    std::string members;
    std::string state;
    platform::Argv action;
    std::string topic;
    std::string payload;
    std::string choice_line;  // "System suspended", "System Off" or none
  };
  // Only the exact verb "start" depends on the queried state: "paused" turns it into resume, while
  // anything else, even "running" or an error text, leads to start. "suspend" becomes shutdown,
  // and other verbs go through unchanged. The payload is "1" for "start" and "0" for the rest, so
  // "Start" publishes "0".
  const Case cases[] = {
      {"start a paused machine resumes it", R"("target": "vm1", "command": "start")", "paused",
       {"/opt/virsh", "resume", "vm1"}, "kelvane/systems/nas/vm1", "1", "System suspended"},
      {"state is trimmed", R"("target": "vm1", "command": "start")", " paused\n", 
       {"/opt/virsh", "resume", "vm1"}, "kelvane/systems/nas/vm1", "1", "System suspended"},
      {"start a shut-off machine", R"("target": "vm1", "command": "start")", "shut off",
       {"/opt/virsh", "start", "vm1"}, "kelvane/systems/nas/vm1", "1", "System Off"},
      {"start an unknown machine", R"("target": "vm9", "command": "start")",
       "error: failed to get domain 'vm9'", {"/opt/virsh", "start", "vm9"},
       "kelvane/systems/nas/vm9", "1", "System Off"},
      {"suspend shuts down whatever the state", R"("target": "vm1", "command": "suspend")",
       "paused", {"/opt/virsh", "shutdown", "vm1"}, "kelvane/systems/nas/vm1", "0", ""},
      {"another verb is handed through", R"("target": "vm1", "command": "reboot")", "running",
       {"/opt/virsh", "reboot", "vm1"}, "kelvane/systems/nas/vm1", "0", ""},
      {"Start is not start", R"("target": "vm1", "command": "Start")", "paused",
       {"/opt/virsh", "Start", "vm1"}, "kelvane/systems/nas/vm1", "0", ""},
      {"numeric target as its text", R"("target": 7, "command": "start")", "running",
       {"/opt/virsh", "start", "7"}, "kelvane/systems/nas/7", "1", "System Off"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The call and publish counts below are for one row, so what the previous row recorded has to
    // go first.
    runner.Clear();
    session.Clear();
    AnswerState(c.state);
    // The members are spliced in as raw JSON, which lets a row send a number or leave a member
    // out.
    Outcome out = Send("{\"cmd\": \"nas_cmd\", " + c.members + "}");
    auto calls = runner.calls();
    // Stops here on a wrong count, because the checks below index both calls.
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].way, "run_capture");
    // The query must name the same target as the action. For the numeric target 7 both calls carry
    // "7", so the number is already text when the query is built.
    EXPECT_EQ(calls[0].argv, (platform::Argv{"/opt/virsh", "domstate", c.action[2]}));
    // virsh translates its state words, so the comparison with "paused" needs the untranslated
    // output.
    EXPECT_TRUE(calls[0].options.c_locale);
    // "start" is the runner's way of launching here, not the virsh verb: the suspend row expects
    // it too, with the verb "shutdown".
    EXPECT_EQ(calls[1].way, "start");
    EXPECT_EQ(calls[1].argv, c.action);
    // There is one message, not retained (third value) and accepted by the session (fourth). It
    // carries the state asked for, not one read back from virsh.
    EXPECT_EQ(session.attempts(), (std::vector<PublishedMessage>{{c.topic, c.payload, false, true}}));
    // The first eight console lines are the report made for every command; the handler's own lines
    // follow.
    std::vector<std::string> tail(out.console.begin() + 8, out.console.end());
    std::vector<std::string> expected = {"Executing NAS", "/opt/virsh domstate " + c.action[2],
                                         c.state};
    // The choice is printed after the state it rests on and before the command it leads to. Verbs
    // other than "start" print no such line.
    if (!c.choice_line.empty()) expected.push_back(c.choice_line);
    expected.push_back(c.action[0] + " " + c.action[1] + " " + c.action[2]);
    expected.push_back("sending");
    // The state text may hold a line break of its own.
    if (c.state.find('\n') == std::string::npos) {
      EXPECT_EQ(tail, expected);
    }
    EXPECT_FALSE(Contains(out.console, "not a json!"));
  }
}

TEST_F(NasCommandTest, FailuresEndInTheCatchAll) {
  // The rows fail at successively later steps: reading the target, running the query, reading the
  // command, starting the action and publishing. The ways and attempts columns show how far each
  // one got.
  struct Case {
    const char* name;
    std::string members;
    bool query_fails_to_run;
    bool action_fails_to_start;
    int refuse_publishes;
    std::vector<std::string> ways;            // runner calls made
    std::vector<PublishedMessage> attempts;   // publishes tried
    bool failed_to_execute;                   // "failed to execute!" printed
  };
  const std::string topic = "kelvane/systems/nas/vm1";
  // A missing or numeric command still expects "run_capture": the target is needed before the
  // query, but the command is read only after it.
  const Case cases[] = {
      {"missing target: nothing runs", R"("command": "start")", false, false, 0, {}, {}, false},
      {"missing command: only the query", R"("target": "vm1")", false, false, 0, {"run_capture"}, {},
       false},
      {"numeric command: only the query", R"("target": "vm1", "command": 5)", false, false, 0,
       {"run_capture"}, {}, false},
      {"virsh cannot be run", R"("target": "vm1", "command": "start")", true, false, 0,
       {"run_capture"}, {}, false},
      {"virsh cannot be started", R"("target": "vm1", "command": "start")", false, true, 0,
       {"run_capture", "start"}, {}, false},
      {"both publishes refused", R"("target": "vm1", "command": "start")", false, false, 2,
       {"run_capture", "start"}, {{topic, "1", false, false}, {topic, "failed", false, false}}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    runner.Clear();
    session.Clear();
    // Two refusals are needed to reach the catch-all. The first hits the state "1", the second the
    // "failed" that answers it.
    session.RefuseNext(c.refuse_publishes);
    // The return type is spelled out because it cannot be deduced from the braced return value.
    // The reference to the row is good for this pass only, and the next pass installs a new
    // responder.
    runner.SetResponder([&c](const RecordedCall& call) -> platform::CaptureResult {
      if (call.way == "run_capture" && c.query_fails_to_run) throw platform::ProcessError("no virsh");
      // A call that throws is still expected in the ways column, so that column counts attempts
      // and not successes.
      if (call.way == "start" && c.action_fails_to_start) throw platform::ProcessError("no virsh");
      return {"running", 0};
    });
    Outcome out = Send("{\"cmd\": \"nas_cmd\", " + c.members + "}");
    std::vector<std::string> ways;
    for (const auto& call : runner.calls()) ways.push_back(call.way);
    EXPECT_EQ(ways, c.ways);
    EXPECT_EQ(session.attempts(), c.attempts);
    EXPECT_EQ(out.console.back(), "not a json!");
    // The line belongs to a refused publish. A virsh that cannot be started goes straight to the
    // catch-all without it.
    EXPECT_EQ(Contains(out.console, "failed to execute!"), c.failed_to_execute);
  }
}

// virsh reads a word beginning with "-" as one of its own options
// ("--connect=qemu+ssh://other/system" would act on another host); a target
// holding "/", "+" or "#" would not be the last level of its state topic.
TEST_F(NasCommandTest, ValuesVirshWouldReadAsOptionsOrThatAreNotOneTopicLevelAreRefused) {
  struct Case {
    const char* name;
    std::string members;
    std::vector<std::string> ways;  // runner calls made
    std::string warning;
  };
  // A refused target leaves no runner call at all, while a refused verb comes after the state
  // query and so leaves one. The target -3 is quoted as "-3" in its warning, which shows that
  // numbers are turned into text before the check.
  const Case cases[] = {
      {"target is an option", R"("target": "--connect=qemu+ssh://other/system", "command": "start")", {},
       R"(WARNING | Refused nas_cmd target "--connect=qemu+ssh://other/system": begins with "-")"},
      {"negative number as target", R"("target": -3, "command": "start")", {},
       R"(WARNING | Refused nas_cmd target "-3": begins with "-")"},
      {"wildcard in the target", R"("target": "vm+1", "command": "suspend")", {},
       R"(WARNING | Refused nas_cmd target "vm+1": holds "/", "+", "#" or NUL)"},
      {"levels in the target", R"("target": "web/stat", "command": "start")", {},
       R"(WARNING | Refused nas_cmd target "web/stat": holds "/", "+", "#" or NUL)"},
      {"multi-level wildcard", R"("target": "#", "command": "start")", {},
       R"(WARNING | Refused nas_cmd target "#": holds "/", "+", "#" or NUL)"},
      {"verb is an option", R"("target": "vm1", "command": "--connect=qemu+ssh://other/system")",
       {"run_capture"},
       R"(WARNING | Refused nas_cmd command "--connect=qemu+ssh://other/system": not a virsh verb)"},
      {"verb with a blank", R"("target": "vm1", "command": "start --force")", {"run_capture"},
       R"(WARNING | Refused nas_cmd command "start --force": not a virsh verb)"},
      {"empty verb", R"("target": "vm1", "command": "")", {"run_capture"},
       R"(WARNING | Refused nas_cmd command "": not a virsh verb)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    runner.Clear();
    session.Clear();
    Outcome out = Send("{\"cmd\": \"nas_cmd\", " + c.members + "}");
    std::vector<std::string> ways;
    for (const auto& call : runner.calls()) ways.push_back(call.way);
    EXPECT_EQ(ways, c.ways);
    EXPECT_TRUE(session.attempts().empty());
    // The warning is the last log line, so nothing more is logged once a value is refused.
    EXPECT_EQ(out.log.back(), c.warning);
    EXPECT_EQ(out.console.back(), "not a json!");
  }
  // Verbs virsh has, dashes and digits included, pass.
  for (const char* verb : {"managedsave", "domif-setlink", "reboot", "Start", "vcpupin2"}) {
    SCOPED_TRACE(verb);
    runner.Clear();
    Send(std::string(R"({"cmd": "nas_cmd", "target": "vm-1", "command": ")") + verb + "\"}");
    // Started() leaves out the state query, so one entry means the action alone.
    ASSERT_EQ(Started().size(), 1u);
    // A dash inside a word is fine, as in "vm-1" and "domif-setlink"; only a leading one makes
    // virsh see an option.
    EXPECT_EQ(Started()[0], (platform::Argv{"/opt/virsh", verb, "vm-1"}));
  }
}

TEST_F(NasCommandTest, RefusedPublishIsAnsweredWithFailed) {
  // With a single refusal the "failed" message gets through on the same topic, so the handler ends
  // normally and the catch-all line does not follow.
  session.RefuseNext(1);
  Outcome out = Send(R"({"cmd": "nas_cmd", "target": "vm1", "command": "start"})");
  EXPECT_EQ(session.attempts(),
            (std::vector<PublishedMessage>{{"kelvane/systems/nas/vm1", "1", false, false},
                                           {"kelvane/systems/nas/vm1", "failed", false, true}}));
  EXPECT_EQ(out.console.back(), "failed to execute!");
}

}  // namespace
}  // namespace commands_test
