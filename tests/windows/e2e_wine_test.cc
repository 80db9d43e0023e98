// relaymon.exe, the Windows build, run under Wine against a real mosquitto
// on loopback: the session and its Windows report, commands whose values
// reach Windows programs, the one-shot modes and the installer.
//
// A Linux program: it drives wine. scripts/cross windows --test builds and
// runs it with RELAYMON_WINDOWS_BUILD (the Windows build folder) and
// WINEPREFIX set; without them every case is skipped.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <thread>

#include "platform/env.h"
#include "platform/process_runner.h"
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
using testing_support::TempDir;
using Stream = AgentProcess::Stream;

// Programs under Wine start slowly on a loaded machine.
constexpr auto kStart = 90s;

std::string WindowsBuild() { return platform::GetEnvOr("RELAYMON_WINDOWS_BUILD", ""); }
std::string Wine() { return platform::GetEnvOr("RELAYMON_WINE", "/usr/bin/wine"); }

// The Windows name of a file of this machine (Wine's drive Z: is "/").
std::string WinPath(const std::string& unix_path) {
  std::string out = "Z:" + unix_path;
  for (char& c : out)
    if (c == '/') c = '\\';
  return out;
}

class E2EWine : public ::testing::Test {
 protected:
  void SetUp() override {
    if (WindowsBuild().empty() || platform::GetEnvOr("WINEPREFIX", "").empty())
      GTEST_SKIP() << "RELAYMON_WINDOWS_BUILD and WINEPREFIX name the Windows build and a Wine prefix";
  }

  static std::string Exe(const std::string& name) { return WindowsBuild() + "/bin/" + name; }

  // relaymon.exe with `words`, reaching the broker as node `node`; the log
  // and the Windows tools are files of the test's own folder.
  std::unique_ptr<AgentProcess> Relaymon(const std::vector<std::string>& words, const std::string& node,
                                         std::map<std::string, std::string> extra = {}) {
    auto env = AgentProcess::BrokerEnv(broker_.port(), broker_.user(), broker_.password(), node);
    env["RELAYMON_LOG_PATH"] = WinPath(dir_.Sub("relaymon.log"));
    env["WINEDEBUG"] = "-all";
    for (auto& [k, v] : extra) env[k] = v;
    std::vector<std::string> argv = {Wine(), Exe("relaymon.exe")};
    argv.insert(argv.end(), words.begin(), words.end());
    return std::make_unique<AgentProcess>(argv, env);
  }

  // A stub Windows program at `name` in the test's folder recording into
  // `name`.calls; returns its Windows path.
  std::string Stub(const std::string& name) {
    std::filesystem::copy_file(Exe("stub_recorder.exe"), dir_.Sub(name));
    return WinPath(dir_.Sub(name));
  }
  std::vector<std::vector<std::string>> Calls(const std::string& name, size_t count) {
    std::vector<std::vector<std::string>> calls;
    for (auto until = std::chrono::steady_clock::now() + kStart;
         std::chrono::steady_clock::now() < until; std::this_thread::sleep_for(100ms)) {
      calls = testing_support::ReadInvocations(dir_.Sub(name + ".calls"));
      if (calls.size() >= count) break;
    }
    return calls;
  }

  static int Reg(const std::vector<std::string>& words) {
    platform::ProcessRunner runner;
    platform::Argv argv = {Wine(), "reg"};
    argv.insert(argv.end(), words.begin(), words.end());
    platform::RunOptions quiet;
    quiet.discard_output = true;
    return runner.RunAndWait(argv, quiet);
  }

  MosquittoBroker broker_;
  TempDir dir_;
};

// Metacharacters of cmd.exe and of the C runtime's split, quotes and blanks.
const std::string kHostileValue = R"(a "quoted" value & echo pwned | more < in > out ^ %PATH% \" \)";

TEST_F(E2EWine, SessionAnnouncesReportsOnTheWindowsCadenceAndLeavesItsWill) {
  MqttSubscriber sub(broker_.port(), broker_.user(), broker_.password(), "#");
  auto agent = Relaymon({}, "desk");

  auto on = sub.WaitFor("kelvane/systems/desk/stat", kStart);
  ASSERT_TRUE(on) << agent->Read(Stream::kStdout) << agent->Read(Stream::kStderr);
  EXPECT_EQ(on->payload, "on");
  MqttSubscriber late(broker_.port(), broker_.user(), broker_.password(), "kelvane/systems/desk/stat");
  auto kept = late.WaitFor("kelvane/systems/desk/stat", 10s);
  ASSERT_TRUE(kept) << "the broker keeps \"on\" for clients that subscribe later";
  EXPECT_EQ(kept->payload, "on");
  EXPECT_TRUE(kept->retain);
  auto hello = sub.WaitFor("kelvane/status", 10s);
  ASSERT_TRUE(hello);
  EXPECT_NE(hello->payload.find("desk"), std::string::npos) << hello->payload;

  // The Windows report with the fallback keys (no sensor tool runs), every
  // 10 to 15 seconds.
  auto first = sub.WaitFor("home-assistant/desk/hwstats", 40s);
  ASSERT_TRUE(first);
  auto first_at = std::chrono::steady_clock::now();
  auto report = nlohmann::ordered_json::parse(first->payload);
  std::vector<std::string> keys;
  for (auto& [key, value] : report.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"MB_TEMP", "MEM_UTIL", "CPU_TEMP", "FAN_CPU", "VMEM_UTIL",
                                            "CPU_UTIL", "GPU_TEMP", "GPU_UTIL"}));
  EXPECT_EQ(report["MB_TEMP"], "NA");
  EXPECT_TRUE(report["MEM_UTIL"].is_string());
  EXPECT_TRUE(report["VMEM_UTIL"].is_number());
  EXPECT_TRUE(report["CPU_UTIL"].is_number());
  sub.Clear();
  auto second = sub.WaitFor("home-assistant/desk/hwstats", 30s);
  ASSERT_TRUE(second);
  auto gap = std::chrono::steady_clock::now() - first_at;
  EXPECT_GE(gap, 8s);
  EXPECT_LE(gap, 20s);

  sub.Clear();
  agent->Kill(9);
  auto off = sub.WaitFor("kelvane/systems/desk/stat", 30s);
  ASSERT_TRUE(off) << "the broker publishes the will when the connection drops";
  EXPECT_EQ(off->payload, "off");
  EXPECT_FALSE(off->retain);
}

TEST_F(E2EWine, CommandsReachTheRegistryAndWindowsPrograms) {
  const std::pair<std::string, std::string> sensors[] = {{"mb_temp", "41.5"},  {"mem_usage", "52"},
                                                         {"cpu_temp", "48.0"}, {"cpu_usage", "7"},
                                                         {"gpu_temp", "39"},   {"gpu_usage", "1"}};
  for (const auto& [name, value] : sensors)
    ASSERT_EQ(Reg({"add", "HKCU\\Environment", "/v", name, "/t", "REG_SZ", "/d", value, "/f"}), 0);
  std::string powershell = Stub("powershell.exe");
  MqttSubscriber sub(broker_.port(), broker_.user(), broker_.password(), "#");
  auto agent = Relaymon({}, "desk",
                        {{"RELAYMON_POWERSHELL", powershell},
                         {"RELAYMON_MULTIMONITORTOOL", Stub("multimonitortool.exe")},
                         {"RELAYMON_SWITCHER_SCRIPT", "C:\\tools\\switcher.ps1"},
                         {"STUB_RECORD_FILE", WinPath(dir_.Sub("powershell.exe.calls"))}});
  ASSERT_TRUE(sub.WaitFor("kelvane/systems/desk/stat", kStart)) << agent->Read(Stream::kStderr);

  sub.Publish("kelvane/systems/desk", R"({"cmd":"getstats"})");
  auto stats = sub.WaitFor("kelvane/monitor/desk", 30s);
  ASSERT_TRUE(stats);
  EXPECT_EQ(stats->payload,
            R"({"mb_temp":41.5,"mem_usage":52,"cpu_temp":48.0,"cpu_usage":7,"gpu_temp":39,"gpu_usage":1})");

  // Values that would change the feedback payload are refused before anything
  // starts; the next message runs the switcher with its two values.
  nlohmann::json hostile = {{"cmd", "display2"}, {"target", kHostileValue}, {"status", "1 & 2"}};
  sub.Publish("kelvane/systems/desk", hostile.dump());
  sub.Publish("kelvane/systems/desk", R"({"cmd":"display2","target":2,"status":"on"})");
  // Both tools record into the one file: the switcher call is the one with -File.
  std::vector<std::vector<std::string>> switcher;
  for (int i = 0; i < 300 && switcher.empty(); ++i) {
    for (const auto& call : Calls("powershell.exe", 1))
      if (!call.empty() && call[0] == "-File") switcher.push_back(call);
    if (switcher.empty()) std::this_thread::sleep_for(100ms);
  }
  EXPECT_EQ(switcher, (std::vector<std::vector<std::string>>{{"-File", "C:\\tools\\switcher.ps1", "2", "on"}}));
  EXPECT_EQ(Calls("powershell.exe", 3).size(), 3u) << "the save, the switcher and the reload of the second message";
  for (const auto& [name, value] : sensors) Reg({"delete", "HKCU\\Environment", "/v", name, "/f"});
}

TEST_F(E2EWine, OneShotModes) {
  MqttSubscriber sub(broker_.port(), broker_.user(), broker_.password(), "#");
  {
    auto agent = Relaymon({"-p", "-t", "a/b", "-m", "hello"}, "oneshot");
    ASSERT_EQ(agent->WaitExit(kStart), 0) << agent->Read(Stream::kStderr);
    EXPECT_NE(agent->Read().find("Send `hello` to topic `a/b`"), std::string::npos) << agent->Read();
    auto m = sub.WaitFor("a/b", 10s);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->payload, "hello");
  }
  {
    std::string setx = Stub("setx.exe");
    auto agent = Relaymon({"-S", "PATHX", kHostileValue}, "oneshot",
                          {{"RELAYMON_SETX", setx}, {"STUB_RECORD_FILE", WinPath(dir_.Sub("setx.exe.calls"))}});
    ASSERT_EQ(agent->WaitExit(kStart), 0) << agent->Read(Stream::kStderr);
    auto calls = Calls("setx.exe", 1);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0], (std::vector<std::string>{"PATHX", kHostileValue}));
  }
}

TEST_F(E2EWine, InstallerInstallsAndUninstallsSilently) {
  std::string setup = platform::GetEnvOr("RELAYMON_WINDOWS_SETUP", "");
  ASSERT_FALSE(setup.empty()) << "RELAYMON_WINDOWS_SETUP names the installer";
  testing_support::WriteFile(dir_.Sub("password"), "s3cret\n", 0600);
  platform::ProcessRunner runner;
  auto wine = [&](std::vector<std::string> words) {
    words.insert(words.begin(), Wine());
    return runner.RunAndCapture(words);
  };
  auto install = wine({setup, "/S", "/HOST=192.0.2.7", "/PORT=8883", "/USER=desk",
                       "/PASSWORDFILE=" + WinPath(dir_.Sub("password")), "/NOSTART"});
  ASSERT_EQ(install.status, 0) << install.output;

  std::string prefix = platform::GetEnvOr("WINEPREFIX", "");
  std::string program_dir = prefix + "/drive_c/Program Files/relaymon";
  EXPECT_TRUE(std::filesystem::exists(program_dir + "/relaymon.exe"));
  EXPECT_TRUE(std::filesystem::exists(program_dir + "/uninstall.exe"));
  auto query = [&](const std::string& key, const std::string& name) {
    return wine({"reg", "query", key, "/v", name}).output;
  };
  EXPECT_NE(query("HKCU\\Environment", "RELAYMON_MQTT_HOST").find("192.0.2.7"), std::string::npos);
  EXPECT_NE(query("HKCU\\Environment", "RELAYMON_MQTT_PORT").find("8883"), std::string::npos);
  EXPECT_NE(query("HKCU\\Environment", "RELAYMON_MQTT_USER").find("desk"), std::string::npos);
  std::string password_file = query("HKCU\\Environment", "RELAYMON_MQTT_PASSWORD_FILE");
  EXPECT_NE(password_file.find("mqtt-password"), std::string::npos) << password_file;
  EXPECT_NE(query("HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run", "relaymon").find("relaymon.exe"),
            std::string::npos);
  // The password is in the file, never in the registry.
  EXPECT_EQ(wine({"reg", "query", "HKCU\\Environment"}).output.find("s3cret"), std::string::npos);
  std::string data_dir;
  for (const auto& user : std::filesystem::directory_iterator(prefix + "/drive_c/users"))
    if (std::filesystem::exists(user.path() / "AppData/Local/relaymon/mqtt-password"))
      data_dir = (user.path() / "AppData/Local/relaymon").string();
  ASSERT_FALSE(data_dir.empty());
  EXPECT_EQ(testing_support::ReadFile(data_dir + "/mqtt-password"), "s3cret");

  // The uninstaller copies itself away and returns at once: wait for the files to go.
  ASSERT_EQ(wine({program_dir + "/uninstall.exe", "/S"}).status, 0);
  for (int i = 0; i < 600 && std::filesystem::exists(program_dir); ++i) std::this_thread::sleep_for(100ms);
  EXPECT_FALSE(std::filesystem::exists(program_dir));
  EXPECT_FALSE(std::filesystem::exists(data_dir));
  EXPECT_EQ(query("HKCU\\Environment", "RELAYMON_MQTT_HOST").find("192.0.2.7"), std::string::npos);
  EXPECT_EQ(query("HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run", "relaymon").find("relaymon.exe"),
            std::string::npos);
}

}  // namespace
