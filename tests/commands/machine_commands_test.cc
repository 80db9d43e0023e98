// Power, statistics and process commands: "suspend", "stats", "getstats",
// "command" and "distrib".
#include <gtest/gtest.h>

#include "commands/command_error.h"
#include "commands/stats_commands.h"
#include "commands/user_env.h"
#include "tests/commands/command_fixture.h"

namespace commands_test {
namespace {

using testing_support::PublishedMessage;
using testing_support::RecordedCall;

using MachineCommandTest = CommandTest;

TEST_F(MachineCommandTest, SuspendChoosesTheActionByOsAndNodeName) {
  struct Case {
    const char* os;
    const char* host;
    RecordedCall call;
    std::vector<std::string> console_after;  // after "suspending"
    std::vector<std::string> log_after;      // after the member lines
  };
  const Case cases[] = {
      {"Windows", "amd", {"shell_wait", {}, "shutdown /s /t 1", {}, {}}, {}, {"INFO | shutdown /s /t 1"}},
      {"Windows", "amd1", {"shell_wait", {}, "shutdown /s /t 1", {}, {}}, {}, {"INFO | shutdown /s /t 1"}},
      {"Windows", "nas", {"shell_wait", {}, "rundll32.exe powrprof.dll,SetSuspendState 0,1,0", {}, {}}, {},
       {"INFO | rundll32.exe powrprof.dll,SetSuspendState 0,1,0"}},
      {"Linux", "nas", {"start", {"/sbin/poweroff"}, "", {}, {}}, {}, {}},
      {"Linux", "octopi", {"start", {"/sbin/poweroff"}, "", {}, {}}, {}, {}},
      {"Linux", "omv", {"start", {"poweroff"}, "", {}, {}}, {}, {}},
      {"Linux", "openmediavault", {"start", {"poweroff"}, "", {}, {}}, {}, {}},
      {"Linux", "raspberrypi", {"shell_capture", {}, "pm-suspend", {}, {}}, {"resumed", "3"}, {}},
      {"Linux", "amd", {"shell_capture", {}, "pm-suspend", {}, {}}, {"resumed", "3"}, {}},
      // RELAYMON_ROLE chooses, not the node name: "omv" as "backup", "desk" as "nas".
      {"Linux", "backup=omv", {"start", {"poweroff"}, "", {}, {}}, {}, {}},
      {"Linux", "nas=desk", {"shell_capture", {}, "pm-suspend", {}, {}}, {"resumed", "3"}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.os) + " " + c.host);
    const std::string host = c.host;  // node[=role]
    const size_t is = host.find('=');
    identity.SetSystem(c.os, host.substr(0, is), is == std::string::npos ? "" : host.substr(is + 1));
    runner.Clear();
    runner.SetResponder([](const RecordedCall&) { return platform::CaptureResult{"resumed", 3}; });
    Outcome out = Send(R"({"cmd": "suspend"})");
    auto calls = runner.calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].way, c.call.way);
    EXPECT_EQ(calls[0].argv, c.call.argv);
    EXPECT_EQ(calls[0].shell, c.call.shell);
    std::vector<std::string> console = {"suspending"};
    console.insert(console.end(), c.console_after.begin(), c.console_after.end());
    EXPECT_EQ(std::vector<std::string>(out.console.begin() + 8, out.console.end()), console);
    EXPECT_EQ(std::vector<std::string>(out.log.begin() + 6, out.log.end()), c.log_after);
  }
}

TEST(LastLineFigureTest, RoundsTheLastLineHalvesToEven) {
  struct Case {
    const char* output;
    const char* figure;  // nullptr: the handling fails
  };
  const Case cases[] = {
      {"12.5\n", "12"},       {"13.5\n", "14"},          {"7.49\n", "7"},
      {"3\n41.6\n", "42"},    {" 41.2 \n", "41"},        {"-0.4\n", "0"},
      {"1e+06\n", "1000000"}, {"+2.5\n", "2"},           {"", nullptr},
      {"nan\n", nullptr},     {"inf\n", nullptr},        {"abc\n", nullptr},
      {"5\n\n", nullptr},     {"1,5\n", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.output);
    if (c.figure)
      EXPECT_EQ(commands::LastLineFigure(c.output), c.figure);
    else
      EXPECT_THROW(commands::LastLineFigure(c.output), commands::CommandError);
  }
}

TEST_F(MachineCommandTest, StatsRunsBothPipelinesAndPublishesTheFigures) {
  runner.SetResponder([](const RecordedCall& call) {
    if (call.stages.size() == 2) return platform::CaptureResult{"3.2\n7.49\n", 0};
    return platform::CaptureResult{"41.0366\n", 0};
  });
  Outcome out = Send(R"({"cmd": "stats"})");
  auto calls = runner.calls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].stages,
            (std::vector<platform::Argv>{{"grep", "cpu", "/proc/stat"},
                                         {"awk", "{print ($13-$2+$15-$4)*100/($13-$2+$15-$4+$16-$5)}"}}));
  EXPECT_EQ(calls[1].stages, (std::vector<platform::Argv>{
                                 {"free"}, {"grep", "Mem"}, {"awk", "{print $3/$2 * 100.0}"}}));
  EXPECT_TRUE(calls[0].options.c_locale && calls[1].options.c_locale) << "parsed output is read under the C locale";
  EXPECT_EQ(session.attempts(), (std::vector<PublishedMessage>{
                                    {"kelvane/status/box", R"({"cpu": 7, "mem": 41})", false, true}}));
  EXPECT_EQ(out.console.size(), 8u);

  for (const char* bad : {"", "nan\n"}) {
    SCOPED_TRACE(bad);
    session.Clear();
    runner.SetResponder([bad](const RecordedCall&) { return platform::CaptureResult{bad, 0}; });
    EXPECT_EQ(Send(R"({"cmd": "stats"})").console.back(), "not a json!");
    EXPECT_TRUE(session.attempts().empty());
  }
}

TEST_F(MachineCommandTest, GetstatsPublishesSensorValuesOrZeros) {
  const std::string zeros =
      R"({"mb_temp":0,"mem_usage":0,"cpu_temp":0,"cpu_usage":0,"gpu_temp":0,"gpu_usage":0})";
  const std::string topic = "kelvane/monitor/box";
  struct Case {
    const char* name;
    std::function<void(testing_support::FakeWindowsFacilities&)> fill;
    int refuse;
    std::string payload;
    std::string verdict;  // "ok" or "failed"
  };
  auto all = [](testing_support::FakeWindowsFacilities& w) {
    w.SetValue("Environment", "mb_temp", std::string("31"));
    w.SetValue("Environment", "mem_usage", std::string("42.5"));
    w.SetValue("Environment", "cpu_temp", std::string("55"));
    w.SetValue("Environment", "cpu_usage", std::string("7"));
    w.SetValue("Environment", "gpu_temp", std::string("48"));
    w.SetValue("Environment", "gpu_usage", std::string("3"));
  };
  const Case cases[] = {
      {"all six values", all, 0,
       R"({"mb_temp":31,"mem_usage":42.5,"cpu_temp":55,"cpu_usage":7,"gpu_temp":48,"gpu_usage":3})", "ok"},
      {"gpu_temp not set",
       [](auto& w) {
         w.SetValue("Environment", "mb_temp", std::string("31"));
         w.SetValue("Environment", "mem_usage", std::string("42"));
         w.SetValue("Environment", "cpu_temp", std::string("55"));
         w.SetValue("Environment", "cpu_usage", std::string("7"));
         w.SetValue("Environment", "gpu_usage", std::string("3"));
       },
       0, zeros, "failed"},
      {"cpu_temp holds a number",
       [all](auto& w) {
         all(w);
         w.SetValue("Environment", "cpu_temp", std::int64_t{55});
       },
       0, zeros, "failed"},
      {"mb_temp holds bytes",
       [all](auto& w) {
         all(w);
         w.SetValue("Environment", "mb_temp", std::vector<unsigned char>{1, 2});
       },
       0, zeros, "failed"},
      {"first publish refused", all, 1, zeros, "failed"},
  };
  identity.SetSystem("Windows", identity.host);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing_support::FakeWindowsFacilities fresh;
    c.fill(fresh);
    session.Clear();
    session.RefuseNext(c.refuse);
    env.windows = &fresh;
    Outcome out = Send(R"({"cmd": "getstats"})");
    env.windows = &windows;
    auto published = session.published();
    ASSERT_EQ(published.size(), 1u);
    EXPECT_EQ(published[0], (PublishedMessage{topic, c.payload, false, true}));
    EXPECT_EQ(std::vector<std::string>(out.console.begin() + 8, out.console.end()),
              (std::vector<std::string>{"lalaa1", c.verdict, "lalaa2"}));
  }
}

TEST_F(MachineCommandTest, GetstatsWithoutARegistry) {
  platform::NoWindowsFacilities none;
  env.windows = &none;
  auto console = Send(R"({"cmd": "getstats"})").console;
  EXPECT_EQ(session.published().at(0).payload,
            R"({"mb_temp":0,"mem_usage":0,"cpu_temp":0,"cpu_usage":0,"gpu_temp":0,"gpu_usage":0})");
  EXPECT_EQ(console.back(), "lalaa2");

  // Both publishes refused: the catch-all.
  session.RefuseAll(true);
  console = Send(R"({"cmd": "getstats"})").console;
  EXPECT_EQ(console.back(), "not a json!");
}

TEST(UserEnvTest, ReadsTextAndCreatesTheKey) {
  testing_support::FakeWindowsFacilities windows;
  windows.SetValue("Environment", "path_like", std::string("%USERPROFILE%\\bin"));
  EXPECT_EQ(commands::get_user_env(windows, "path_like"), "%USERPROFILE%\\bin");
  EXPECT_THROW(commands::get_user_env(windows, "absent"), commands::CommandError);
  windows.SetValue("Environment", "list", std::vector<std::string>{"a", "b"});
  EXPECT_THROW(commands::get_user_env(windows, "list"), commands::CommandError);

  testing_support::FakeWindowsFacilities empty;  // no key yet: created, then the value is absent
  EXPECT_THROW(commands::get_user_env(empty, "mb_temp"), commands::CommandError);
  EXPECT_TRUE(empty.OpenUserKey("Environment", false));
}

TEST_F(MachineCommandTest, CommandHandsItsLineToTheShell) {
  const std::string line = "echo one; echo two > /tmp/x";
  Outcome out = Send(R"({"cmd": "command", "cmd_line": "echo one; echo two > /tmp/x"})");
  auto calls = runner.calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].way, "shell_start");
  EXPECT_EQ(calls[0].shell, line);
  EXPECT_EQ(std::vector<std::string>(out.console.begin() + 8, out.console.end()),
            (std::vector<std::string>{"Executing " + line, "Executed " + line}));
  EXPECT_EQ(std::vector<std::string>(out.log.begin() + 6, out.log.end()),
            (std::vector<std::string>{"INFO | Executing " + line, "INFO | Executed " + line}));
}

TEST_F(MachineCommandTest, CommandWhoseShellCannotStart) {
  runner.SetResponder([](const RecordedCall&) -> platform::CaptureResult {
    throw platform::ProcessError("no shell");
  });
  // Elsewhere: the catch-all, no "Executed" line.
  Outcome out = Send(R"({"cmd": "command", "cmd_line": "ls"})");
  EXPECT_EQ(std::vector<std::string>(out.console.begin() + 8, out.console.end()),
            (std::vector<std::string>{"Executing ls", "not a json!"}));
  EXPECT_EQ(out.log.back(), "INFO | Executing ls");
  EXPECT_TRUE(windows.boxes().empty());

  // On Windows: the error box, then "Executed".
  identity.SetSystem("Windows", identity.host);
  out = Send(R"({"cmd": "command", "cmd_line": "ls"})");
  auto boxes = windows.boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "Your text");
  EXPECT_EQ(boxes[0].title, "Your title");
  EXPECT_EQ(boxes[0].style, 16u);
  EXPECT_EQ(out.console.back(), "Executed ls");
  EXPECT_EQ(out.log.back(), "INFO | Executed ls");

  // With too many boxes open the failure is logged, and the command goes on.
  windows.set_box_shown(false);
  out = Send(R"({"cmd": "command", "cmd_line": "ls"})");
  EXPECT_EQ(windows.boxes().size(), 2u);
  EXPECT_EQ(std::vector<std::string>(out.log.end() - 3, out.log.end()),
            (std::vector<std::string>{"INFO | Executing ls",
                                      "WARNING | The start failure is not shown: too many message boxes are open",
                                      "INFO | Executed ls"}));
  EXPECT_EQ(out.console.back(), "Executed ls");

  for (const char* bad : {R"({"cmd": "command"})", R"({"cmd": "command", "cmd_line": ["ls"]})"}) {
    SCOPED_TRACE(bad);
    runner.Clear();
    out = Send(bad);
    EXPECT_EQ(out.console.back(), "not a json!");
    EXPECT_TRUE(runner.calls().empty());
  }
}

TEST_F(MachineCommandTest, DistribRestartsTheUnit) {
  Outcome out = Send(R"({"cmd": "distrib"})");
  EXPECT_EQ(Started(), (std::vector<platform::Argv>{{"/bin/systemctl", "restart", "mqtt"}}));
  EXPECT_EQ(out.console.back(), "distributin313g");
  runner.SetResponder([](const RecordedCall&) -> platform::CaptureResult {
    throw platform::ProcessError("no systemctl");
  });
  EXPECT_EQ(Send(R"({"cmd": "distrib"})").console.back(), "not a json!");
}

}  // namespace
}  // namespace commands_test
