#include "agent/vm_report.h"

#include <gtest/gtest.h>

#include "tests/agent/agent_env_test.h"

namespace {

using testing_support::PublishedMessage;
using testing_support::RecordedCall;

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
    runner_.SetResponder([](const RecordedCall& c) -> platform::CaptureResult {
      if (c.shell == "/q/virsh list --all") return {kVirshList, 0};
      if (c.shell == "/q/virsh  domstate web") return {"running\n", 0};
      if (c.shell == "/q/virsh  domstate 'backup vm'") return {"shut off", 0};
      return {"error: failed to get domain", 1};
    });
  }
};

TEST_F(VmReport, ConsoleTracePublishesEachVmOnceFromItsStateCommand) {
  agent::report_vm_states(env(), agent::Trace::kConsole);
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
  EXPECT_EQ(publisher_.attempts(), (std::vector<PublishedMessage>{{"kelvane/systems/nas/web", "1", true},
                                                                  {"kelvane/systems/nas/backup vm", "0", true},
                                                                  {"kelvane/systems/nas/it's-mine", "0", true}}));
  EXPECT_TRUE(LogMessages().empty());
}

TEST_F(VmReport, LogTraceMovesCommandsAndAnswersToTheLog) {
  agent::report_vm_states(env(), agent::Trace::kLog);
  EXPECT_EQ(console_.text(), "Getting VM info\n1 web running\n- backup vm shut off\n2 web running\n3 it's-mine paused\n");
  auto log = LogMessages();
  ASSERT_EQ(log.size(), 7u);  // list, then command and answer for each of the three machines
  EXPECT_EQ(log[0], "/q/virsh list --all");
  EXPECT_EQ(log[1], "/q/virsh  domstate web");
  EXPECT_EQ(log[2], "running\n");  // the answer as captured, line end included
}

TEST_F(VmReport, MissingVirshPublishesNothing) {
  runner_.SetResponder([](const RecordedCall&) -> platform::CaptureResult {
    return {"sh: 1: /q/virsh: not found", 127};
  });
  agent::report_vm_states(env(), agent::Trace::kConsole);
  EXPECT_TRUE(publisher_.attempts().empty());
}

}  // namespace
