/*
 * Drives agent::PeriodicLoop one tick at a time under a fake clock and checks when it reports,
 * what it publishes, prints and logs, and how it reacts when its executable changes. LoopRig
 * supplies the environment: recorded /proc and /sys trees, recorders for publishes, commands and
 * log lines, and hooks for sleep, restart and exit. A test sets the tick times and settings, makes
 * the loop, calls Begin once and then Tick. Tick sleeps first and reads the clock afterwards, so
 * each tick runs at the next listed time.
 */
#include "agent/periodic_loop.h"

#include <dirent.h>
#include <filesystem>
#include <fstream>
#include <thread>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/file_time.h"
#include "platform/process_runner.h"
#include "platform/version.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_env.h"

namespace {

using testing_support::TempDir;

// Recorded system files, so that the figures are the same on each machine the tests run on.
const std::string kTree = std::string(RELAYMON_TEST_FIXTURES) + "/proc-sys";

// What the injected exit does instead of ending the test process.
struct ExitCalled {
  // The status the loop asked to exit with.
  int status;
};

// A loop with a fake clock: every sleep moves the clock on to the next of
// the given tick times.
struct LoopRig {
  TempDir dir;
  // Declared before the references below, which bind to its parts. Those references and the
  // lambdas that capture this tie a rig to its address, so it must not be copied or moved.
  testing_support::TestEnv t;
  agent::Env& env = t.env;
  agent::Settings& settings = t.env.settings;
  testing_support::RecordingPublisher& session = t.session;
  testing_support::RecordingRunner& runner = t.runner;
  testing_support::FakeWindowsFacilities& windows = t.windows;
  // Clock values for successive sleeps; tick is the index of the next one to use.
  std::vector<double> tick_times;
  size_t tick = 0;
  double clock_now = 0;
  std::vector<int> sleeps;
  // Path and arguments of each requested restart.
  std::vector<std::pair<std::string, std::vector<std::string>>> replaced;
  int network_starts = 0;
  std::function<void()> start_network = [this] { ++network_starts; };

  // Sets up the environment for one host name and system, which decide the role. A runner passed
  // as real replaces the recording one; the rig doesn't own it, so it must outlive the rig.
  LoopRig(const std::string& host, const std::string& os = "Linux", platform::CommandRunner* real = nullptr) {
    // A real file with its real modification time, so the loop finds its executable unchanged
    // unless a test alters the file or the remembered time.
    testing_support::WriteFile(dir.Sub("relaymon"), "binary", 0755);
    env.self = {dir.Sub("relaymon"), {dir.Sub("relaymon"), "--flag"}, platform::ModificationTime(dir.Sub("relaymon"))};
    if (real) env.runner = real;
    env.clock = [this] { return clock_now; };
    env.sleep_seconds = [this](int s) {
      sleeps.push_back(s);
      // Once the list is used up, the clock moves on by the seconds asked for.
      clock_now = tick < tick_times.size() ? tick_times[tick++] : clock_now + s;
    };
    // Returns to the loop, which a successful execv would not do. That lets a test run a second
    // tick and count the attempts.
    env.replace_process = [this](const std::string& path, const std::vector<std::string>& argv) {
      replaced.emplace_back(path, argv);
    };
    // The throw unwinds out of Tick, so nothing after the exit request runs, as with a real exit.
    env.exit_process = [](int status) { throw ExitCalled{status}; };
    settings.PROC_ROOT = kTree + "/proc";
    settings.SYS_ROOT = kTree + "/sys";
    settings.RAID_PATH = "/";  // a mount point on every machine
    // Doesn't exist until a test writes it, so no reboot is pending by default.
    settings.REBOOT_REQUIRED_PATH = dir.Sub("reboot-required");
    settings.SYSTEMCTL = "systemctl";
    settings.VIRSH_PATH = "/opt/virsh";
    env.identity.SetSystem(os, host);
  }

  agent::PeriodicLoop Make() { return agent::PeriodicLoop(env); }

  // The log's messages, without time and level.
  std::vector<std::string> LogMessages() const { return t.log.messages(); }
  size_t LogCount(const std::string& message) const { return t.log.Count(message); }
  std::string Printed() const { return t.console.text(); }
};

// The due time is the whole second of the reporting tick plus 20, or plus 10 on Windows, and a
// report is due once the whole second is greater than that. From 1005.0 the due time is 1025:
// 1025.9 counts as 1025 and is not due, 1026.0 is. On Windows 1005 gives 1015, so 1015.999 waits
// and 1016.0 reports. After a late tick at 127.5 the next due time is 147, not 140, because it is
// counted from the report and not from the old due time.
TEST(PeriodicLoop, DueRuleWithFakeClock) {
  struct Case {
    const char* name;
    const char* os;
    std::vector<double> ticks;
    std::vector<bool> reports;  // per tick
    long long next_check;       // after the last tick
  };
  const Case cases[] = {
      {"first tick reports", "Linux", {1000.7}, {true}, 1020},
      {"other systems: due once the whole second passes W+20", "Linux",
       {1005.0, 1010.0, 1015.0, 1020.0, 1025.9, 1026.0}, {true, false, false, false, false, true}, 1046},
      {"aligned 5-second ticks give 25 seconds", "Linux",
       {1005.3, 1010.3, 1015.3, 1020.3, 1025.3, 1030.3}, {true, false, false, false, false, true}, 1050},
      {"Windows: due at W+11 or later", "Windows",
       {1005.0, 1010.0, 1015.999, 1016.0, 1026.5, 1027.0}, {true, false, false, true, false, true}, 1037},
      {"a slow report shifts the next one", "Linux",
       {100.0, 127.5, 132.5}, {true, true, false}, 147},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The asus role publishes one message per report, so a longer publish list shows that a tick
    // reported.
    LoopRig rig("asus", c.os);
    rig.tick_times = c.ticks;
    auto loop = rig.Make();
    loop.Begin(rig.start_network);
    // Zero lies before any of the tick times, which makes the first tick due.
    EXPECT_EQ(loop.next_check(), 0);
    std::vector<bool> reported;
    for (size_t i = 0; i < c.ticks.size(); ++i) {
      size_t before = rig.session.published().size();
      loop.Tick();
      reported.push_back(rig.session.published().size() > before);
    }
    std::string out = rig.Printed();
    EXPECT_EQ(reported, c.reports);
    EXPECT_EQ(loop.next_check(), c.next_check);
    // One sleep of 5 seconds per tick, whether it reported or not.
    EXPECT_EQ(rig.sleeps, std::vector<int>(c.ticks.size(), 5));
    EXPECT_EQ(rig.network_starts, 1);
    // Each report is announced in the log with its new due time.
    size_t logged = 0;
    // Adds 1 for each message that begins with the text; rfind with position 0 tests just the
    // beginning.
    for (const auto& m : rig.LogMessages()) logged += m.rfind("Blalala : Next : ", 0) == 0;
    EXPECT_EQ(logged, static_cast<size_t>(std::count(c.reports.begin(), c.reports.end(), true)));
    EXPECT_EQ(rig.LogCount("Blalala : Next : " + std::to_string(c.next_check)), 1u);
  }
}

TEST(PeriodicLoop, ConsoleCommentaryOfEachLoop) {
  struct Case {
    const char* os;
    std::string expected_start;
  };
  const std::string version = platform::RELAYMON_VERSION;
  for (const auto& c : {Case{"Linux", "Linux\n" + version + "\n"}, Case{"Windows", "WINDOWS\nVersion: " + version + "\n"}}) {
    SCOPED_TRACE(c.os);
    // This role publishes no report of its own, which keeps the output down to the loop's own
    // lines.
    LoopRig rig("raspberrypi", c.os);
    rig.tick_times = {50.0};
    auto loop = rig.Make();
    loop.Begin(rig.start_network);
    loop.Tick();
    std::string out = rig.Printed();
    EXPECT_EQ(out.rfind(c.expected_start, 0), 0u) << out;
    // Then the executable's modification time, as a number.
    std::string mtime_line = out.substr(std::string(c.expected_start).size());
    mtime_line = mtime_line.substr(0, mtime_line.find('\n'));
    // The printed number must carry enough digits to give back the same double, fraction included.
    EXPECT_DOUBLE_EQ(std::stod(mtime_line), rig.env.self.file_timestamp);
  }
}

// With CONSOLE "events" a tick prints nothing of its own: neither the
// version and executable time nor the reports' figures; the loop's start
// line stays, and so does a failure.
TEST(PeriodicLoop, EventsConsoleLeavesOutThePeriodicCommentary) {
  // Three roles whose reports print different lines, so a line that ignores the setting shows up
  // in at least one of them.
  struct Case {
    const char* host;
    const char* os;
    const char* start;       // the loop's start line
    const char* commentary;  // a line the tick's report prints
  };
  const std::string version = platform::RELAYMON_VERSION;
  const Case cases[] = {
      {"omv", "Linux", "Linux", "CPU Util : "},
      {"nas", "Linux", "Linux", "Getting VM info"},
      {"desktop", "Windows", "WINDOWS", "CPU Cnt : "},
  };
  for (const auto& c : cases) {
    for (const std::string mode : {"all", "events"}) {
      SCOPED_TRACE(std::string(c.host) + ", " + mode);
      LoopRig rig(c.host, c.os);
      rig.settings.CONSOLE = mode;
      rig.tick_times = {1000.0};
      auto loop = rig.Make();
      loop.Begin(rig.start_network);
      loop.Tick();
      const std::string out = rig.Printed();
      // Checked in both modes, because the setting may silence the console but not the report. The
      // nas publishes nothing here since the recorder answers with no machines.
      EXPECT_EQ(rig.session.published().size(), c.host == std::string("nas") ? 0u : 1u) << "the report is made";
      if (mode == "events") {
        // Exact equality: a single extra line from the tick would fail.
        EXPECT_EQ(out, std::string(c.start) + "\n");
        continue;
      }
      EXPECT_EQ(out.rfind(std::string(c.start) + "\n", 0), 0u) << out;
      EXPECT_NE(out.find("\n" + (c.os == std::string("Windows") ? "Version: " + version : version) + "\n"),
                std::string::npos)
          << out;
      EXPECT_NE(out.find(c.commentary), std::string::npos) << out;
    }
  }

  // A restart that fails is said in both modes.
  for (const std::string mode : {"all", "events"}) {
    SCOPED_TRACE(mode);
    LoopRig rig("nas");
    rig.settings.CONSOLE = mode;
    rig.env.replace_process = nullptr;  // the real execv
    // The path must not exist. With the real execv in place, a runnable file there would replace
    // the test process itself.
    rig.env.self.executable = rig.dir.Sub("removed-relaymon");
    // Differs from the 0.0 that a missing file yields, so the loop sees a change and tries to
    // restart.
    rig.env.self.file_timestamp = 12345.0;
    rig.tick_times = {1000.0};
    auto loop = rig.Make();
    loop.Begin(rig.start_network);
    loop.Tick();
    EXPECT_NE(rig.Printed().find("cannot restart '" + rig.env.self.executable + "': No such file or directory\n"),
              std::string::npos)
        << rig.Printed();
  }
}

// The host name picks the report. An empty topic or runner_call is a claim too: the role must
// publish nothing or run no command at all.
TEST(PeriodicLoop, RoleReportsOfOtherSystems) {
  struct Case {
    const char* host;
    const char* topic;      // what is published, or "" for nothing
    bool retained;
    const char* runner_call;  // a call the role makes, or ""
  };
  const Case cases[] = {
      {"asus", "home-assistant/asus/hwstats", false, ""},
      {"omv", "home-assistant/omv/hwstats", false, "systemctl is-active --quiet rsync"},
      {"openmediavault", "home-assistant/openmediavault/hwstats", false, "systemctl is-active --quiet rsync"},
      {"router", "home-assistant/router/hwstats", true, "nvram get vpn_client1_state"},
      {"nas", "", false, "/opt/virsh list --all"},
      {"raspberrypi", "", false, ""},
      {"server", "", false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.host);
    LoopRig rig(c.host);
    rig.tick_times = {1000.0};
    auto loop = rig.Make();
    loop.Begin(rig.start_network);
    loop.Tick();
    auto published = rig.session.published();
    if (std::string(c.topic).empty()) {
      EXPECT_TRUE(published.empty());
    } else {
      ASSERT_EQ(published.size(), 1u);
      EXPECT_EQ(published[0].topic, c.topic);
      EXPECT_EQ(published[0].retain, c.retained);
    }
    std::vector<std::string> calls;
    for (const auto& call : rig.runner.calls()) {
      // A call holds either a shell line or a list of arguments. Joining both forms with blanks
      // gives one text to compare, such as "systemctl is-active --quiet rsync".
      std::string text = call.shell;
      for (const auto& a : call.argv) text += (text.empty() ? "" : " ") + a;
      calls.push_back(text);
    }
    // Without an expected call the list has to be empty; otherwise it may hold further calls
    // beside the expected one.
    if (std::string(c.runner_call).empty())
      EXPECT_TRUE(calls.empty());
    else
      EXPECT_NE(std::find(calls.begin(), calls.end(), c.runner_call), calls.end()) << ::testing::PrintToString(calls);
  }
}

TEST(PeriodicLoop, AsusAndOmvPayloadsFromRecordedTree) {
  {
    LoopRig rig("asus");
    rig.tick_times = {1000.0};
    auto loop = rig.Make();
    loop.Begin(rig.start_network);
    loop.Tick();
    ASSERT_EQ(rig.session.published().size(), 1u);
    EXPECT_EQ(rig.session.published()[0].payload,
              R"({"MB_TEMP":27.8, "MEM_UTIL":34.5, "CPU_TEMP":45.0, "GPU_TEMP":0, "GPU_UTIL":0, "FAN_CPU":2100, "VMEM_UTIL":25.0, "CPU_UTIL":13.0})");
  }
  {
    LoopRig rig("omv");
    // The file's presence alone makes "reboot" come out as "True"; it has no content.
    testing_support::WriteFile(rig.settings.REBOOT_REQUIRED_PATH, "");
    // Status 0 from systemctl is what turns "rsync" to "on".
    rig.runner.SetResponder([](const testing_support::RecordedCall&) { return platform::CaptureResult{"", 0}; });
    // 90061 is 86400 + 3600 + 60 + 1 seconds.
    rig.tick_times = {1700000000.0 + 90061};  // the recorded boot time + 1 day 1:01:01
    auto loop = rig.Make();
    loop.Begin(rig.start_network);
    loop.Tick();
    ASSERT_EQ(rig.session.published().size(), 1u);
    std::string payload = rig.session.published()[0].payload;
    // The usage of "/" depends on the machine, so the payload is checked as a fixed head and a
    // fixed tail, with the number cut out from between them.
    std::string head = R"({"reboot":"True", "uptime":"1 day, 1:01:01", "raid_usage": )";
    std::string tail = R"(,"rsync":"on", "MB_TEMP":27.8, "MEM_UTIL":34.5, "CPU_TEMP":45.0, "GPU_TEMP":0, "GPU_UTIL":0, "FAN_CPU":0, "VMEM_UTIL":25.0, "CPU_UTIL":13.0})";
    ASSERT_EQ(payload.rfind(head, 0), 0u) << payload;
    // Makes sure there is something between head and tail. The sizes are unsigned, so without this
    // stop a short payload would make the subtractions below wrap around.
    ASSERT_GT(payload.size(), head.size() + tail.size());
    EXPECT_EQ(payload.substr(payload.size() - tail.size()), tail);
    std::string raid = payload.substr(head.size(), payload.size() - head.size() - tail.size());
    EXPECT_NE(raid.find('.'), std::string::npos) << raid;  // a percentage such as 41.3
  }
}

// Figures that cannot be read go out as null, the rest still goes out, and
// the log names each missing figure once, not once per cycle.
TEST(PeriodicLoop, MissingFiguresAreNullAndLoggedOnce) {
  LoopRig rig("asus");
  TempDir empty_sys;
  // With an empty tree the temperatures and the fan become null, while memory and CPU load, read
  // from PROC_ROOT, keep their values.
  rig.settings.SYS_ROOT = empty_sys.path();
  // 21 seconds apart, so each tick reports: 1000 sets 1020, 1021 passes it and sets 1041, and 1042
  // passes that. Three reports are needed to tell "once" from "once per cycle".
  rig.tick_times = {1000.0, 1021.0, 1042.0};
  auto loop = rig.Make();
  loop.Begin(rig.start_network);
  for (int i = 0; i < 3; ++i) loop.Tick();
  auto published = rig.session.published();
  ASSERT_EQ(published.size(), 3u);
  EXPECT_EQ(published[2].payload,
            R"({"MB_TEMP":null, "MEM_UTIL":34.5, "CPU_TEMP":null, "GPU_TEMP":0, "GPU_UTIL":0, "FAN_CPU":null, "VMEM_UTIL":25.0, "CPU_UTIL":13.0})");
  for (const char* figure : {"MB_TEMP", "CPU_TEMP", "FAN_CPU"}) {
    SCOPED_TRACE(figure);
    EXPECT_EQ(rig.LogCount(std::string("Figure not available, sent as null : ") + figure), 1u);
  }
  // The counterpart: a figure that was read must not be logged as missing.
  EXPECT_EQ(rig.LogCount("Figure not available, sent as null : MEM_UTIL"), 0u);

  // RAID_PATH a plain folder (the array not mounted): null, logged once.
  LoopRig omv("omv");
  // The folder exists and could be measured, but it would give the usage of the disk beneath it.
  // The report has to notice that it is no mount point.
  omv.settings.RAID_PATH = omv.dir.path();
  omv.tick_times = {1000.0, 1021.0, 1042.0};
  auto omv_loop = omv.Make();
  omv_loop.Begin(omv.start_network);
  for (int i = 0; i < 3; ++i) omv_loop.Tick();
  ASSERT_EQ(omv.session.published().size(), 3u);
  for (const auto& m : omv.session.published())
    EXPECT_NE(m.payload.find(R"("raid_usage": null,)"), std::string::npos) << m.payload;
  EXPECT_EQ(omv.LogCount("Figure not available, sent as null : raid_usage"), 1u);
}

// The figure report of RELAYMON_FIGURES on the machine's own topic, its
// role's report beside it (the NAS's VM states); a figure whose file
// vanishes is null from the next report on, logged once, and the loop goes on.
TEST(PeriodicLoop, FigureReportGoesOnWhenAFigureVanishes) {
  for (const char* host : {"kitchen", "nas"}) {
    SCOPED_TRACE(host);
    LoopRig rig(host);
    // Works on a copy because the test deletes a file from the tree.
    std::filesystem::copy(std::string(RELAYMON_TEST_FIXTURES) + "/figure-trees/laptop", rig.dir.Sub("tree"),
                          std::filesystem::copy_options::recursive);
    rig.settings.PROC_ROOT = rig.dir.Sub("tree/proc");
    rig.settings.SYS_ROOT = rig.dir.Sub("tree/sys");
    // Set after the rig is built, since its constructor fills in the identity, and before the loop
    // is made.
    rig.env.identity.report = {agent::HealthReport::kFigures, {agent::Figure::kMemUtil, agent::Figure::kBattery}};
    rig.tick_times = {1000.0, 1021.0, 1042.0};
    auto loop = rig.Make();
    loop.Begin(rig.start_network);
    loop.Tick();
    // Removed after the first report, so the battery reads 87 once and is null in the two that
    // follow.
    std::filesystem::remove(rig.dir.Sub("tree/sys/class/power_supply/BAT0/capacity"));
    loop.Tick();
    loop.Tick();
    // Keeps just the figure reports; the role's own report may publish on other topics.
    std::vector<std::string> reports;
    for (const auto& m : rig.session.published())
      if (m.topic == std::string("home-assistant/") + host + "/hwstats") reports.push_back(m.payload);
    EXPECT_EQ(reports, (std::vector<std::string>{R"({"MEM_UTIL":25.0, "BATTERY":87})", R"({"MEM_UTIL":25.0, "BATTERY":null})",
                                                 R"({"MEM_UTIL":25.0, "BATTERY":null})"}));
    EXPECT_EQ(rig.LogCount("Figure not available, sent as null : BATTERY"), 1u);
    bool vm_report = false;
    for (const auto& call : rig.runner.calls()) vm_report = vm_report || call.shell.find("list --all") != std::string::npos;
    // The VM listing must run for the nas beside the figures, and must not run for a host without
    // that role.
    EXPECT_EQ(vm_report, std::string(host) == "nas");
  }
}

// Whether a changed executable leads to a restart, an exit or just a log line depends on the role.
// Both ticks come 5 seconds apart, so the second is not due for a report, yet the check still
// runs: it belongs to each tick, not to the report.
TEST(PeriodicLoop, SelfUpdateByRole) {
  struct Case {
    const char* name;
    const char* host;
    const char* os;
    bool change;
    size_t restarts;      // replace_process calls over two ticks
    int exit_status;      // -1: no exit
    size_t logged;        // "Script updated ! restarting..." lines over two ticks
  };
  const Case cases[] = {
      {"nas re-executes itself", "nas", "Linux", true, 2, -1, 2},
      {"router ends with status 0", "router", "Linux", true, 0, 0, 1},
      {"other roles log on every tick", "raspberrypi", "Linux", true, 0, -1, 2},
      {"unchanged executable", "nas", "Linux", false, 0, -1, 0},
      {"Windows has no executable check", "nas", "Windows", true, 0, -1, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LoopRig rig(c.host, c.os);
    // Shifts the remembered time instead of touching the file, which avoids depending on the file
    // system's time resolution.
    if (c.change) rig.env.self.file_timestamp -= 1;  // as if the file was replaced after start-up
    rig.tick_times = {1000.0, 1005.0};
    auto loop = rig.Make();
    loop.Begin(rig.start_network);
    int exit_status = -1;
    // For the router the first tick throws, so the second never runs and the message is logged
    // once, not twice.
    try {
      loop.Tick();
      loop.Tick();
    } catch (const ExitCalled& e) {
      exit_status = e.status;
    }
    EXPECT_EQ(rig.replaced.size(), c.restarts);
    for (const auto& [path, argv] : rig.replaced) {
      EXPECT_EQ(path, rig.dir.Sub("relaymon"));
      // The restart must hand on the arguments the program was started with, its own path first.
      EXPECT_EQ(argv, (std::vector<std::string>{rig.dir.Sub("relaymon"), "--flag"}));
    }
    EXPECT_EQ(exit_status, c.exit_status);
    EXPECT_EQ(rig.LogCount("Script updated ! restarting..."), c.logged);
  }
}

TEST(PeriodicLoop, VanishedExecutableCountsAsChange) {
  LoopRig rig("raspberrypi");
  // Has to come after the rig is built, because the constructor reads the file's modification
  // time.
  unlink(rig.env.self.executable.c_str());
  rig.tick_times = {1000.0};
  auto loop = rig.Make();
  loop.Begin(rig.start_network);
  loop.Tick();
  std::string out = rig.Printed();
  // A missing file counts as time 0.0, which differs from the remembered time and so passes for an
  // update.
  EXPECT_NE(out.find("\n0.0\n"), std::string::npos) << out;
  EXPECT_EQ(rig.LogCount("Script updated ! restarting..."), 1u);
}

// A restart that cannot be made leaves the old run serving; it tries again.
TEST(PeriodicLoop, FailedRestartKeepsTheLoopGoing) {
  LoopRig rig("nas");
  rig.env.replace_process = nullptr;  // the real execv
  rig.env.self.executable = rig.dir.Sub("removed-relaymon");
  rig.env.self.file_timestamp = 12345.0;
  // Two ticks, to show that the failure neither ends the loop nor stops it from trying again; both
  // messages are therefore expected twice.
  rig.tick_times = {1000.0, 1005.0};
  auto loop = rig.Make();
  loop.Begin(rig.start_network);
  loop.Tick();
  loop.Tick();
  EXPECT_EQ(rig.LogCount("Script updated ! restarting..."), 2u);
  EXPECT_EQ(rig.LogCount("cannot restart '" + rig.env.self.executable + "': No such file or directory"), 2u);
}

// The running process decides the source, not the registry key. With AIDA64 running, the report
// holds what the key offers, or "{}" if it isn't there yet. Without the process the key is
// ignored, even though it exists in the last case, and the loop's own figures go out with "NA" for
// the rest. The two spellings of the process name show that case doesn't matter.
TEST(PeriodicLoop, WindowsReportWithAndWithoutAida) {
  const char* kAidaKey = R"(SOFTWARE\\FinalWire\\AIDA64\\SensorValues)";
  struct Case {
    const char* name;
    const char* process;  // an extra process in the list, or nullptr
    bool key;
    const char* json;
  };
  const Case cases[] = {
      {"AIDA64 running", "AIDA64.EXE", true, R"({"MB_TEMP": "38", "CPU_TEMP": "51"})"},
      {"AIDA64 running, key not yet written", "aida64.exe", false, "{}"},
      {"no AIDA64", nullptr, true,
       R"({"MB_TEMP": "NA", "MEM_UTIL": "34.5", "CPU_TEMP": "NA", "FAN_CPU": "NA", "VMEM_UTIL": 25.0, "CPU_UTIL": 0.0, "GPU_TEMP": "NA", "GPU_UTIL": "NA"})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LoopRig rig("desktop", "Windows");
    // A process list of its own beside the recorded figures.
    for (const char* f : {"stat", "meminfo", "loadavg"})
      testing_support::WriteFile(rig.dir.Sub(std::string("proc/") + f),
                                 testing_support::ReadFile(kTree + "/proc/" + f));
    // A process the report should pass over, so that the list is not empty in the case without
    // AIDA64.
    testing_support::WriteFile(rig.dir.Sub("proc/1/status"), "Name:\tsystemd\n");
    if (c.process) testing_support::WriteFile(rig.dir.Sub("proc/4242/status"), std::string("Name:\t") + c.process + "\n");
    rig.settings.PROC_ROOT = rig.dir.Sub("proc");
    if (c.key) {
      rig.windows.AddKey(kAidaKey);
      // 44 occurs in none of the expected payloads, so a report that picked up this value by
      // mistake would fail.
      rig.windows.SetValue(kAidaKey, "Value.TPCHDIO", std::string("44"));
      rig.windows.SetValue(kAidaKey, "Value.TCPU", std::string("51"));
      rig.windows.SetValue(kAidaKey, "Value.TMOBO", std::string("38"));
    }
    rig.tick_times = {1000.0};
    auto loop = rig.Make();
    loop.Begin(rig.start_network);
    loop.Tick();
    std::string out = rig.Printed();
    auto published = rig.session.published();
    ASSERT_EQ(published.size(), 1u);
    EXPECT_EQ(published[0].topic, "home-assistant/desktop/hwstats");
    EXPECT_FALSE(published[0].retain);
    EXPECT_EQ(published[0].payload, c.json);
    EXPECT_NE(out.find(std::string(c.json) + "\n"), std::string::npos) << out;  // printed as published
  }
}

// Children of ours that have ended and are waiting to be reaped.
std::vector<int> ZombieChildren() {
  // Scans /proc for processes whose parent is this one and whose state is Z.
  std::vector<int> out;
  DIR* d = opendir("/proc");
  // If /proc cannot be opened, the loop ends at once and the result is empty.
  while (dirent* e = d ? readdir(d) : nullptr) {
    int pid = std::atoi(e->d_name);
    // Names that are not numbers, such as "self" or "..", convert to 0 and are skipped.
    if (pid <= 0) continue;
    std::ifstream stat("/proc/" + std::string(e->d_name) + "/stat");
    std::string line;
    std::getline(stat, line);
    // The command name stands in parentheses and may itself contain blanks or a ")", so the fields
    // are read from behind the last one. In "42 (a) b) Z 7" that leaves " Z 7": state Z, parent 7.
    // A process that vanished in the meantime gives an empty line and is skipped.
    auto close = line.rfind(')');
    if (close == std::string::npos) continue;
    char state = 0;
    int ppid = 0;
    if (std::sscanf(line.c_str() + close + 1, " %c %d", &state, &ppid) == 2 && ppid == getpid() && state == 'Z')
      out.push_back(pid);
  }
  if (d) closedir(d);
  return out;
}

TEST(PeriodicLoop, TickReapsStartedPrograms) {
  // Declared before the rig, which keeps a pointer to it, so it is destroyed after the rig.
  platform::ProcessRunner runner;
  LoopRig rig("raspberrypi", "Linux", &runner);
  runner.Start({"true"});
  // Waits up to 5 seconds (500 times 10 ms) for the child to end. Until its parent waits for it,
  // it stays in /proc as a zombie.
  for (int i = 0; i < 500 && ZombieChildren().empty(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // Without this the last check would also pass if the child had never shown up as a zombie.
  ASSERT_FALSE(ZombieChildren().empty());
  rig.tick_times = {1000.0};
  auto loop = rig.Make();
  loop.Begin(rig.start_network);
  loop.Tick();
  EXPECT_TRUE(ZombieChildren().empty());
}

}  // namespace
