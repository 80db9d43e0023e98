// relaymon as a real child process against a real mosquitto broker, with
// stub scripts for the host programs it runs: programs that hang, the
// environment its children see, the locale of parsed output, its own
// executable found through PATH, and the count of its running copies.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/support/agent_process.h"
#include "tests/support/command_probe.h"
#include "tests/support/mosquitto_broker.h"
#include "tests/support/mqtt_subscriber.h"
#include "tests/support/stub_program.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing_support::AgentProcess;
using testing_support::MosquittoBroker;
using testing_support::MqttSubscriber;
using testing_support::TempDir;
using testing_support::WriteFile;
using testing_support::WriteStub;
using Stream = AgentProcess::Stream;

class E2EHostProcesses : public ::testing::Test {
 protected:
  std::map<std::string, std::string> Env(const std::string& node) {
    auto env = AgentProcess::IsolatedHostEnv(broker_.port(), broker_.user(), broker_.password(), node, dir_.path());
    WriteStub(dir_.Sub("nvram"), dir_.Sub("nvram.calls"), "echo 2");
    env["RELAYMON_NVRAM"] = dir_.Sub("nvram");
    WriteStub(dir_.Sub("ncat"), dir_.Sub("ncat.calls"), "exit 0");
    env["RELAYMON_NCAT"] = dir_.Sub("ncat");
    WriteStub(dir_.Sub("virsh"), dir_.Sub("virsh.calls"), "[ \"$1\" = list ] && printf ' Id Name State\\n--\\n'");
    env["RELAYMON_VIRSH_PATH"] = dir_.Sub("virsh");
    return env;
  }
  std::unique_ptr<MqttSubscriber> Subscribe() {
    return std::make_unique<MqttSubscriber>(broker_.port(), broker_.user(), broker_.password(), "#");
  }
  // A copy of relaymon under `name` in its own folder, which a test may
  // change or put on PATH.
  std::string CopyOfRelaymon(const std::string& name) {
    fs::create_directories(dir_.Sub("bin"));
    std::string copy = dir_.Sub("bin/" + name);
    fs::copy_file(AgentProcess::RelaymonPath(), copy, fs::copy_options::overwrite_existing);
    return copy;
  }
  // Waits until the agent's command subscription is live.
  static bool Subscribed(MqttSubscriber& sub, const AgentProcess& agent, const std::string& host) {
    return testing_support::WaitForCommandSubscription(sub, agent, "kelvane/systems/" + host, 75);
  }
  static size_t Count(const std::vector<std::string>& lines, const std::string& line) {
    return static_cast<size_t>(std::count(lines.begin(), lines.end(), line));
  }

  MosquittoBroker broker_;
  TempDir dir_;
};

TEST_F(E2EHostProcesses, RouterWhoseMailProbeHangsStillSubscribesAndAnswers) {
  auto env = Env("router");
  WriteStub(dir_.Sub("ncat"), dir_.Sub("ncat.calls"), "sleep 60");
  auto sub = Subscribe();
  AgentProcess agent({AgentProcess::RelaymonPath()}, env);

  auto stats = sub->WaitFor("home-assistant/router/hwstats", 15s);
  ASSERT_TRUE(stats) << agent.Read();
  EXPECT_EQ(stats->payload,
            R"({"vpnclient1": "2", "vpnclient2": "2", "mail_nas": "unavailable", "mail_rasp": "unavailable"})");
  ASSERT_TRUE(Subscribed(*sub, agent, "router")) << "the agent never subscribed\n" << agent.Read();
  sub->Publish("kelvane/systems/router", R"({"cmd": "getstats"})");
  auto reply = sub->WaitFor("kelvane/monitor/router", 15s);
  ASSERT_TRUE(reply) << agent.Read();
  EXPECT_EQ(reply->payload, R"({"mb_temp":0,"mem_usage":0,"cpu_temp":0,"cpu_usage":0,"gpu_temp":0,"gpu_usage":0})");
  EXPECT_EQ(Count(agent.Lines(), "Connected with result code 0"), 1u) << "the broker dropped the session";
  EXPECT_TRUE(agent.WaitForText("| WARNING | Stopped at its deadline : ", Stream::kLog));
}

TEST_F(E2EHostProcesses, ChildrenSeeNeitherThePasswordNorTheServiceManager) {
  auto env = Env("desk");
  env["NOTIFY_SOCKET"] = dir_.Sub("no-manager-here");
  env["WATCHDOG_USEC"] = "60000000";
  env["LISTEN_FDS"] = "1";
  auto sub = Subscribe();
  AgentProcess agent({AgentProcess::RelaymonPath()}, env);
  ASSERT_TRUE(Subscribed(*sub, agent, "desk")) << agent.Read();

  const std::string dump = dir_.Sub("child.env");
  sub->Publish("kelvane/systems/desk", R"({"cmd": "command", "cmd_line": "env > )" + dump + R"("})");
  ASSERT_TRUE(agent.WaitForLine("Executed env > " + dump)) << agent.Read();
  std::vector<std::string> seen;
  for (int i = 0; i < 100 && seen.empty(); ++i, usleep(50000)) seen = testing_support::ReadLines(dump);
  auto has = [&](const std::string& name) {
    return std::any_of(seen.begin(), seen.end(), [&](const std::string& l) { return l.rfind(name + "=", 0) == 0; });
  };
  for (const char* withheld : {"RELAYMON_MQTT_PASSWORD", "NOTIFY_SOCKET", "WATCHDOG_USEC", "LISTEN_FDS"})
    EXPECT_FALSE(has(withheld)) << withheld;
  for (const char* kept : {"PATH", "RELAYMON_MQTT_USER", "RELAYMON_MQTT_PORT"}) EXPECT_TRUE(has(kept)) << kept;
}

TEST_F(E2EHostProcesses, StatsAnswersUnderAGermanLocale) {
  auto env = Env("desk");
  env["LANG"] = "de_DE.UTF-8";
  env["LC_ALL"] = "de_DE.UTF-8";
  // free speaks the language it is asked to.
  WriteStub(dir_.Sub("free"), dir_.Sub("free.calls"),
            "if [ \"$LC_ALL\" = C ]; then\n"
            "  printf '        total   used\\nMem:    1000    250\\n'\n"
            "else\n"
            "  printf '         gesamt  benutzt\\nSpeicher: 1000    250\\n'\n"
            "fi");
  env["RELAYMON_FREE"] = dir_.Sub("free");
  auto sub = Subscribe();
  AgentProcess agent({AgentProcess::RelaymonPath()}, env);
  ASSERT_TRUE(Subscribed(*sub, agent, "desk")) << agent.Read();

  sub->Publish("kelvane/systems/desk", R"({"cmd": "stats"})");
  auto reply = sub->WaitFor("kelvane/status/desk", 15s);
  ASSERT_TRUE(reply) << agent.Read();
  EXPECT_NE(reply->payload.find(R"(, "mem": 25})"), std::string::npos) << reply->payload;
}

TEST_F(E2EHostProcesses, NasStartedThroughPathWatchesAndRerunsItsOwnExecutable) {
  auto env = Env("nas");
  const std::string copy = CopyOfRelaymon("relaymon");
  env["PATH"] = dir_.Sub("bin") + ":/usr/bin:/bin";
  fs::create_directories(dir_.Sub("elsewhere"));
  auto sub = Subscribe();
  // argv[0] is "relaymon", found through PATH, from a folder without it.
  AgentProcess agent({"/bin/sh", "-c", "cd " + dir_.Sub("elsewhere") + " && exec relaymon"}, env);
  ASSERT_TRUE(sub->WaitFor("kelvane/status", 15s)) << agent.Read();
  ASSERT_TRUE(agent.WaitForLine("kelvane/systems/nas"));

  // The executable changes on disk (an update): the NAS runs it again, with
  // its whole environment (it needs the password to come back).
  struct stat st {};
  ASSERT_EQ(stat(copy.c_str(), &st), 0);
  timespec times[2] = {st.st_atim, st.st_mtim};
  times[1].tv_sec -= 100;
  ASSERT_EQ(utimensat(AT_FDCWD, copy.c_str(), times, 0), 0);
  ASSERT_TRUE(agent.WaitForText("| INFO | Script updated ! restarting...", Stream::kLog, 20s)) << agent.Read();
  EXPECT_TRUE(agent.WaitForLine("kelvane/systems/nas", Stream::kStdout, 20s, 2)) << agent.Read();
  auto announcements = [&] {
    size_t n = 0;
    for (const auto& m : sub->messages()) n += m.topic == "kelvane/status";
    return n;
  };
  for (int i = 0; i < 100 && announcements() < 2; ++i) usleep(100000);
  EXPECT_EQ(announcements(), 2u) << "the new run did not connect again";
  EXPECT_TRUE(agent.Running());
}

TEST_F(E2EHostProcesses, RouterCopiesAreCountedByProcessNameWhoeverStartedThem) {
  auto env = Env("router");
  env.erase("RELAYMON_PROC_ROOT");  // the real process table this time
  // A name no other test's process bears.
  const std::string name = "rmg" + std::to_string(getpid() % 1000000);
  const std::string copy = CopyOfRelaymon(name);
  // A process whose command line names the agent does not count.
  WriteFile(dir_.Sub(name + ".log"), "");
  AgentProcess reader({"/usr/bin/tail", "-f", dir_.Sub(name + ".log")});

  auto first = std::make_unique<AgentProcess>(std::vector<std::string>{copy}, env);
  ASSERT_TRUE(first->WaitForLine("kelvane/systems/router")) << first->Read() << first->Read(Stream::kLog);
  EXPECT_EQ(first->Lines(Stream::kLog)[0].substr(19), " | INFO | 1");

  // A second copy, in a session of its own: refused.
  AgentProcess second({"/usr/bin/setsid", copy}, env);
  EXPECT_EQ(second.WaitExit(), 0);
  ASSERT_FALSE(second.Lines(Stream::kLog).empty());
  EXPECT_EQ(second.Lines(Stream::kLog)[0].substr(19), " | INFO | script exist");

  // Once the first is gone, a new copy starts.
  first.reset();
  AgentProcess third({copy}, env);
  EXPECT_TRUE(third.WaitForLine("kelvane/systems/router")) << third.Read() << third.Read(Stream::kLog);
}

}  // namespace
