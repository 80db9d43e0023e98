/*
 * Checks how report_vm_states turns virsh answers into published messages, console text, log lines
 * and a returned list of names. A scripted runner plays virsh: the agent first runs "list --all",
 * then one domstate for each accepted name, and what the state command says decides the payload,
 * "1" for running and "0" for shut off. SetUp installs a default script, which several tests
 * replace with their own before calling the agent. The Trace argument picks where commands and
 * answers are shown, and the return value keeps a failed list apart from an empty one.
 */
#include "agent/vm_report.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "tests/agent/agent_env_test.h"

namespace {

using testing_support::PublishedMessage;
using testing_support::RecordedCall;

// The rows cover the awkward shapes: a name listed twice, a name with a space, a name with a
// single quote, a row without a state, and a blank last line.
const char* kVirshList =
    " Id   Name         State\n"
    "-----------------------------\n"
    " 1    web          running\n"
    " -    backup vm    shut off\n"
    " 2    web          running\n"
    " 3    it's-mine    paused\n"
    " 4    broken\n"
    "\n";

class VmReport : public testing_support::AgentEnvTest {
 protected:
  void SetUp() override {
    AgentEnvTest::SetUp();
    settings_.VIRSH_PATH = "/q/virsh";
    // Answers are chosen by the exact shell text, down to the two spaces before domstate and the
    // quoting of the name. A changed command therefore falls through to the error with status 1,
    // which is also the answer it's-mine gets here.
    runner_.SetResponder([](const RecordedCall& c) -> platform::CaptureResult {
      if (c.shell == "/q/virsh list --all") return {kVirshList, 0};
      if (c.shell == "/q/virsh  domstate web") return {"running\n", 0};
      if (c.shell == "/q/virsh  domstate 'backup vm'") return {"shut off", 0};
      return {"error: failed to get domain", 1};
    });
  }
};

TEST_F(VmReport, ConsoleTracePublishesEachVmOnceFromItsStateCommand) {
  auto vms = agent::report_vm_states(env(), agent::Trace::kConsole);
  // web has two rows but is named once, broken is dropped because its row has no state, and
  // it's-mine stays although its domstate fails.
  EXPECT_EQ(vms, (std::vector<std::string>{"web", "backup vm", "it's-mine"}));
  // Both web rows are echoed, since duplicates are dropped only for the domstate calls. In the
  // last command the single quote in the name closes the quoted text, stands in double quotes, and
  // opens it again.
  EXPECT_EQ(console_.text(),
            "Getting VM info\n"
            "/q/virsh list --all\n"
            "1 web running\n"
            "- backup vm shut off\n"
            "2 web running\n"
            "3 it's-mine paused\n"
            "/q/virsh  domstate web\n"
            "running\n"
            "\n"  // virsh ends its answer with an empty line, which the capture keeps
            "/q/virsh  domstate 'backup vm'\n"
            "shut off\n"
            "/q/virsh  domstate 'it'\"'\"'s-mine'\n"
            "error: failed to get domain\n");
  // it's-mine's state could not be read: it is not reported as off.
  EXPECT_EQ(publisher_.attempts(), (std::vector<PublishedMessage>{{"kelvane/systems/nas/web", "1", true},
                                                                  {"kelvane/systems/nas/backup vm", "0", true}}));
  EXPECT_TRUE(LogMessages().empty());
}

// Only an answer with status 0 leads to a message. After an error status or an exception nothing
// is sent, so whatever was published before stays in force.
TEST_F(VmReport, AStateThatCannotBeReadKeepsItsLastPublishedState) {
  struct Case {
    const char* what;
    platform::CaptureResult answer;
    bool throws;
    std::vector<PublishedMessage> published;
  };
  const std::vector<Case> cases{
      {"virsh fails", {"error: failed to get domain 'web'", 1}, false, {}},
      {"virsh fails with nothing said", {"", 1}, false, {}},
      {"no shell", {}, true, {}},
      {"read: off", {"shut off\n", 0}, false, {{"kelvane/systems/nas/web", "0", true}}},
      {"read: running", {"running\n", 0}, false, {{"kelvane/systems/nas/web", "1", true}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    publisher_.Clear();
    // The list succeeds in every case, so the domstate answer alone makes the difference. The
    // lambda holds c by reference, which is sound because cases outlives the calls made in this
    // loop.
    runner_.SetResponder([&c](const RecordedCall& call) -> platform::CaptureResult {
      if (call.shell == "/q/virsh list --all") return {" Id   Name   State\n----\n 1    web    running\n", 0};
      if (c.throws) throw platform::ProcessError("cannot start /bin/sh");
      return c.answer;
    });
    // The name comes back even when its state could not be read: the list decides which machines
    // exist, not domstate.
    EXPECT_EQ(agent::report_vm_states(env(), agent::Trace::kConsole), std::vector<std::string>{"web"});
    EXPECT_EQ(publisher_.attempts(), c.published);
  }
}

TEST_F(VmReport, LogTraceMovesCommandsAndAnswersToTheLog) {
  agent::report_vm_states(env(), agent::Trace::kLog);
  // The heading and the machine rows stay on the console under kLog; only the commands and their
  // answers move.
  EXPECT_EQ(console_.text(), "Getting VM info\n1 web running\n- backup vm shut off\n2 web running\n3 it's-mine paused\n");
  auto log = LogMessages();
  // An ASSERT, because the indexed reads below would run past the end of a shorter log.
  ASSERT_EQ(log.size(), 7u);  // list, then command and answer for each of the three machines
  EXPECT_EQ(log[0], "/q/virsh list --all");
  EXPECT_EQ(log[1], "/q/virsh  domstate web");
  EXPECT_EQ(log[2], "running\n");  // as captured; the log file escapes the line break
}

TEST_F(VmReport, AFailedListPublishesNothingAndNamesNoMachines) {
  // A list that fails says nothing about which machines exist; an empty
  // list that succeeds says there are none.
  struct Case {
    const char* what;
    platform::CaptureResult list;
    bool throws;
    std::optional<std::vector<std::string>> vms;
  };
  // The second case carries a well-formed row for web, yet its status 1 makes the whole list count
  // as failed, so the result is nullopt and not a list holding web.
  const std::vector<Case> cases{
      {"virsh missing", {"sh: 1: /q/virsh: not found", 127}, false, std::nullopt},
      {"virsh failing after a heading", {" Id Name State\n---\n 1    web    running", 1}, false, std::nullopt},
      {"no shell", {}, true, std::nullopt},
      {"no machines", {" Id Name State\n---\n", 0}, false, std::vector<std::string>{}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    publisher_.Clear();
    runner_.SetResponder([&c](const RecordedCall& call) -> platform::CaptureResult {
      if (c.throws) throw platform::ProcessError("cannot start /bin/sh");
      // Any other command is answered with "running", so a domstate sent by mistake would show up
      // as a published "1".
      return call.shell.find("list --all") != std::string::npos ? c.list : platform::CaptureResult{"running", 0};
    });
    auto vms = agent::report_vm_states(env(), agent::Trace::kConsole);
    EXPECT_EQ(vms, c.vms);
    if (c.list.output.find("web") == std::string::npos) {
      EXPECT_TRUE(publisher_.attempts().empty());
    }
  }
}

TEST_F(VmReport, AStateNotLearnedInTimeIsNotReported) {
  // The first domstate hangs until its deadline; the budget then has no
  // time left for the rest.
  using namespace std::chrono_literals;
  runner_.SetResponder([](const RecordedCall& c) -> platform::CaptureResult {
    if (c.shell == "/q/virsh list --all") return {kVirshList, 0};
    // Sleeping for exactly the deadline the agent passed uses up the budget without tying the test
    // to one number. The dereference needs every domstate call to carry a deadline.
    std::this_thread::sleep_for(*c.options.deadline);
    return {"", 137, true};
  });
  // The 300ms cover the list and all state commands together, not each command by itself.
  agent::report_vm_states(env(), agent::Trace::kLog, 300ms);
  EXPECT_TRUE(publisher_.attempts().empty()) << "an unknown state is not published as \"0\"";
  auto calls = runner_.calls();
  // The list and the domstate for web; the other two machines are never asked because no time is
  // left.
  ASSERT_EQ(calls.size(), 2u);
  for (const auto& c : calls) {
    // The state is read from virsh's words, so each call asks for the C locale to keep those words
    // untranslated.
    EXPECT_TRUE(c.options.c_locale) << c.shell;
    ASSERT_TRUE(c.options.deadline) << c.shell;
    EXPECT_LE(*c.options.deadline, 300ms);
  }
  auto log = LogMessages();
  EXPECT_NE(std::find(log.begin(), log.end(), "Stopped at its deadline : /q/virsh  domstate web"), log.end());
  EXPECT_NE(std::find(log.begin(), log.end(), "Not run, no time left : /q/virsh  domstate 'backup vm'"), log.end());
}

TEST_F(VmReport, NameThatIsAnOptionOrNotOneTopicLevelIsSkippedWithAWarning) {
  // Each name is paired with the end of the warning it must cause. The NUL case gives its length,
  // 3, because a plain literal would end at the NUL and become "a".
  const std::vector<std::pair<std::string, std::string>> cases{
      {"--connect=qemu:///x", "begins with \"-\""},
      {"a/b", "holds \"/\", \"+\", \"#\" or NUL"},  // would publish on kelvane/systems/nas/a/b
      {"a+b", "holds \"/\", \"+\", \"#\" or NUL"},
      {"#", "holds \"/\", \"+\", \"#\" or NUL"},
      {std::string("a\0b", 3), "holds \"/\", \"+\", \"#\" or NUL"},
      {"stat", "would publish on the machine's own stat topic"},  // kelvane/systems/nas/stat
  };
  for (const auto& [name, why] : cases) {
    SCOPED_TRACE(name);
    runner_.Clear();
    publisher_.Clear();
    console_.Clear();
    t_.log.Clear();
    // The odd name comes before web, so the test also shows that skipping one row does not stop
    // the rows after it.
    const std::string list = " Id   Name                 State\n------\n 1    " + name + "  running\n 2    web  running\n";
    runner_.SetResponder([list](const RecordedCall& c) -> platform::CaptureResult {
      if (c.shell == "/q/virsh list --all") return {list, 0};
      return {"running", 0};
    });
    auto names = agent::report_vm_states(env(), agent::Trace::kConsole);
    const std::string line = "Skipped the VM name " + name + ": it " + why;
    std::string out = console_.text();
    EXPECT_NE(out.find(line + "\n"), std::string::npos) << out;
    EXPECT_EQ(t_.log.lines(), std::vector<std::string>{"WARNING | " + line});
    const std::string domstate = "/q/virsh  domstate ";
    for (const auto& call : runner_.calls()) {
      // Only the text after the prefix is searched: the name "stat" is part of the word "domstate"
      // and would otherwise be found in every state command.
      if (call.shell.rfind(domstate, 0) == 0) EXPECT_EQ(call.shell.substr(domstate.size()).find(name), std::string::npos);
      else EXPECT_EQ(call.shell, "/q/virsh list --all");
    }
    EXPECT_EQ(publisher_.attempts(), (std::vector<PublishedMessage>{{"kelvane/systems/nas/web", "1", true}}));
    // The result is optional, so it must hold a value before the next line dereferences it.
    ASSERT_TRUE(names);
    EXPECT_EQ(*names, std::vector<std::string>{"web"});
  }
}

}  // namespace
