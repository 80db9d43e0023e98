// The periodic loop of a real relaymon child against a real mosquitto
// broker: health reports from a recorded /proc and /sys tree, and the
// reactions to a replaced executable.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <thread>

#include "platform/file_time.h"
#include "platform/version.h"
#include "tests/support/agent_process.h"
#include "tests/support/mosquitto_broker.h"
#include "tests/support/mqtt_subscriber.h"
#include "tests/support/stub_program.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace std::chrono_literals;
using testing_support::AgentProcess;
using testing_support::MosquittoBroker;
using testing_support::MqttSubscriber;
using testing_support::ReceivedMessage;
using testing_support::TempDir;
using testing_support::WriteFile;
using testing_support::WriteStub;
using Stream = AgentProcess::Stream;
namespace fs = std::filesystem;

const std::string kTree = std::string(RELAYMON_TEST_FIXTURES) + "/proc-sys";

class E2ELoop : public ::testing::Test {
 protected:
  // The recorded tree, plus what start-up reads from /sys (a MAC address),
  // and stand-ins for the programs the roles run.
  std::map<std::string, std::string> Env(const std::string& node) {
    auto env = AgentProcess::BrokerEnv(broker_.port(), broker_.user(), broker_.password(), node);
    fs::copy(kTree + "/sys", dir_.Sub("sys"), fs::copy_options::recursive | fs::copy_options::skip_existing);
    WriteFile(dir_.Sub("sys/class/net/Ethernet/address"), "00:11:22:aa:bb:cc\n");
    env["RELAYMON_PROC_ROOT"] = kTree + "/proc";
    env["RELAYMON_SYS_ROOT"] = dir_.Sub("sys");
    WriteStub(dir_.Sub("systemctl"), dir_.Sub("systemctl.calls"), "exit 0");
    env["RELAYMON_SYSTEMCTL"] = dir_.Sub("systemctl");
    WriteStub(dir_.Sub("virsh"), dir_.Sub("virsh.calls"),
              "[ \"$1\" = list ] && printf ' Id   Name   State\\n---------------\\n'; exit 0");
    env["RELAYMON_VIRSH_PATH"] = dir_.Sub("virsh");
    WriteStub(dir_.Sub("nvram"), dir_.Sub("nvram.calls"), "echo 2");
    env["RELAYMON_NVRAM"] = dir_.Sub("nvram");
    WriteStub(dir_.Sub("ncat"), dir_.Sub("ncat.calls"), "exit 1");
    env["RELAYMON_NCAT"] = dir_.Sub("ncat");
    env["RELAYMON_RAID_PATH"] = "/";  // a mount point on every machine
    env["RELAYMON_REBOOT_REQUIRED_PATH"] = dir_.Sub("reboot-required");
    return env;
  }
  std::unique_ptr<MqttSubscriber> Subscribe() {
    return std::make_unique<MqttSubscriber>(broker_.port(), broker_.user(), broker_.password(), "#");
  }
  // A copy of relaymon that the test may replace.
  std::string CopyOfRelaymon() {
    std::string copy = dir_.Sub("bin/relaymon");
    fs::create_directories(dir_.Sub("bin"));
    fs::copy_file(AgentProcess::RelaymonPath(), copy);
    return copy;
  }
  // Log lines whose message is `message`.
  static size_t LogCount(const AgentProcess& agent, const std::string& message) {
    size_t n = 0;
    for (const auto& line : agent.Lines(Stream::kLog))
      n += line.size() >= message.size() + 3 && line.compare(line.size() - message.size() - 3, std::string::npos,
                                                             " | " + message) == 0;
    return n;
  }
  static bool WaitForLog(const AgentProcess& agent, const std::string& message, size_t count,
                         std::chrono::seconds timeout = 30s) {
    auto end = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < end) {
      if (LogCount(agent, message) >= count) return true;
      std::this_thread::sleep_for(100ms);
    }
    return false;
  }
  // Makes the file's modification time differ from the one start-up saw.
  static void Replace(const std::string& path) {
    double before = platform::ModificationTime(path);
    while (platform::ModificationTime(path) == before) {
      std::this_thread::sleep_for(10ms);
      ASSERT_TRUE(platform::TouchNow(path));
    }
  }

  MosquittoBroker broker_;
  TempDir dir_;
};

TEST_F(E2ELoop, OmvPublishesItsFiguresFromTheRecordedTree) {
  auto sub = Subscribe();
  auto env = Env("OMV");
  WriteFile(dir_.Sub("reboot-required"), "");
  AgentProcess agent({AgentProcess::RelaymonPath()}, env);

  auto m = sub->WaitFor("home-assistant/omv/hwstats", 20s);
  ASSERT_TRUE(m) << agent.Read(Stream::kStderr) << agent.Read();
  EXPECT_FALSE(m->retain);
  // The uptime counts from the recorded boot time; the RAID figure is the
  // real usage of the root file system.
  static const std::regex kPayload(
      R"(\{"reboot":"True", "uptime":"\d+ days, \d{1,2}:\d\d:\d\d", "raid_usage": \d+\.\d+,"rsync":"on", )"
      R"("MB_TEMP":27\.8, "MEM_UTIL":34\.5, "CPU_TEMP":45\.0, "GPU_TEMP":0, "GPU_UTIL":0, "FAN_CPU":0, )"
      R"("VMEM_UTIL":25\.0, "CPU_UTIL":13\.0\})");
  EXPECT_TRUE(std::regex_match(m->payload, kPayload)) << m->payload;
  EXPECT_EQ(testing_support::ReadInvocations(dir_.Sub("systemctl.calls")).at(0),
            (std::vector<std::string>{"is-active", "--quiet", "rsync"}));
  EXPECT_TRUE(agent.WaitForLine("CPU Util : 13.0"));
}

TEST_F(E2ELoop, AsusSendsNullForAMissingChipAndSaysSoInTheLog) {
  auto sub = Subscribe();
  auto env = Env("asus");
  fs::remove_all(dir_.Sub("sys/class/hwmon/hwmon1"));  // no coretemp chip
  AgentProcess agent({AgentProcess::RelaymonPath()}, env);

  auto m = sub->WaitFor("home-assistant/asus/hwstats", 20s);
  ASSERT_TRUE(m) << agent.Read(Stream::kStderr) << agent.Read();
  EXPECT_EQ(m->payload,
            R"({"MB_TEMP":27.8, "MEM_UTIL":34.5, "CPU_TEMP":null, "GPU_TEMP":0, "GPU_UTIL":0, "FAN_CPU":2100, "VMEM_UTIL":25.0, "CPU_UTIL":13.0})");
  EXPECT_FALSE(m->retain);
  EXPECT_TRUE(WaitForLog(agent, "Figure not available, sent as null : CPU_TEMP", 1, 5s));
  EXPECT_TRUE(agent.Running());
}

// RELAYMON_CONSOLE=events (the packaged unit's) leaves out the commentary of
// every tick and the reports' figures; the start-up, connection and command
// lines stay. Both agents run at once and get the same command.
TEST_F(E2ELoop, EventsConsoleKeepsTheLinesThatMatterOnly) {
  auto sub = Subscribe();
  auto quiet_env = Env("asus");
  quiet_env["RELAYMON_CONSOLE"] = "events";
  AgentProcess chatty({AgentProcess::RelaymonPath()}, Env("asus"));
  AgentProcess quiet({AgentProcess::RelaymonPath()}, quiet_env);
  for (AgentProcess* agent : {&chatty, &quiet})
    ASSERT_TRUE(agent->WaitForLine("kelvane/systems/asus")) << agent->Read(Stream::kStderr);
  // Each subscribes right after its "on"; a command sent between the two
  // would miss it, so it is sent again until both carried it out.
  bool both = false;
  for (int attempt = 0; attempt < 10 && !both; ++attempt) {
    sub->Publish("kelvane/systems/asus", R"({"cmd": "command", "cmd_line": "true"})");
    both = chatty.WaitForLine("Executed true", Stream::kStdout, 1s) && quiet.WaitForLine("Executed true", Stream::kStdout, 1s);
  }
  ASSERT_TRUE(both) << chatty.Read() << quiet.Read();
  // Each has made its first tick's report (published after its figures).
  const auto end = std::chrono::steady_clock::now() + 20s;
  while (sub->Count("home-assistant/asus/hwstats") < 2 && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(50ms);
  ASSERT_GE(sub->Count("home-assistant/asus/hwstats"), 2u);
  const auto has = [](const AgentProcess& agent, const std::string& line) {
    const auto lines = agent.Lines();
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  };
  for (const char* line : {"asus", "SYSTEM : asus", "Linux", "Connected with result code 0", "Executing true"}) {
    EXPECT_TRUE(has(chatty, line)) << line;
    EXPECT_TRUE(has(quiet, line)) << line;
  }
  EXPECT_TRUE(has(chatty, platform::RELAYMON_VERSION));
  EXPECT_TRUE(has(chatty, "Memory percent : 34.5")) << chatty.Read();
  EXPECT_FALSE(has(quiet, platform::RELAYMON_VERSION)) << quiet.Read();
  EXPECT_EQ(quiet.Read().find("Memory percent"), std::string::npos) << quiet.Read();
}

TEST_F(E2ELoop, OtherRolesLogTheUpdateOnEveryTickAndRunOn) {
  std::string relaymon = CopyOfRelaymon();
  AgentProcess agent({relaymon}, Env("raspberrypi"));
  ASSERT_TRUE(agent.WaitForLine(platform::RELAYMON_VERSION, Stream::kStdout, 15s)) << agent.Read(Stream::kStderr);
  Replace(relaymon);
  ASSERT_TRUE(WaitForLog(agent, "Script updated ! restarting...", 2)) << agent.Read(Stream::kLog);
  EXPECT_TRUE(agent.Running());
  EXPECT_EQ(LogCount(agent, "Starting : " + std::string(platform::RELAYMON_VERSION)), 1u);  // no restart
}

TEST_F(E2ELoop, NasRestartsItselfInTheSameProcess) {
  std::string relaymon = CopyOfRelaymon();
  auto sub = Subscribe();
  AgentProcess agent({relaymon}, Env("nas"));
  ASSERT_TRUE(sub->WaitFor("kelvane/systems/nas/stat", 15s, [](const ReceivedMessage& m) { return m.payload == "on"; }))
      << agent.Read(Stream::kStderr);
  ASSERT_TRUE(agent.WaitForLine(platform::RELAYMON_VERSION, Stream::kStdout, 15s));
  sub->Clear();

  Replace(relaymon);
  ASSERT_TRUE(WaitForLog(agent, "Starting : " + std::string(platform::RELAYMON_VERSION), 2)) << agent.Read(Stream::kLog);
  EXPECT_EQ(LogCount(agent, "Script updated ! restarting..."), 1u);
  EXPECT_TRUE(agent.Running());  // the same process id, a new run
  // The old session ends with the old run (its will goes out), the new run
  // announces itself again.
  EXPECT_TRUE(sub->WaitFor("kelvane/systems/nas/stat", 15s, [](const ReceivedMessage& m) { return m.payload == "off"; }));
  EXPECT_TRUE(sub->WaitFor("kelvane/status", 15s));
  EXPECT_TRUE(sub->WaitFor("kelvane/systems/nas/stat", 15s, [](const ReceivedMessage& m) { return m.payload == "on"; }));
}

TEST_F(E2ELoop, RouterEndsWithStatusZeroWhenUpdated) {
  std::string relaymon = CopyOfRelaymon();
  auto sub = Subscribe();
  AgentProcess agent({relaymon}, Env("router"));
  ASSERT_TRUE(sub->WaitFor("home-assistant/router/hwstats", 20s)) << agent.Read(Stream::kStderr);
  ASSERT_TRUE(agent.WaitForLine(platform::RELAYMON_VERSION, Stream::kStdout, 15s));
  Replace(relaymon);
  EXPECT_EQ(agent.WaitExit(20s), 0) << agent.Read(Stream::kLog);
  EXPECT_EQ(LogCount(agent, "Script updated ! restarting..."), 1u);
  EXPECT_TRUE(sub->WaitFor("kelvane/systems/router/stat", 15s, [](const ReceivedMessage& m) { return m.payload == "off"; }));
}

}  // namespace
