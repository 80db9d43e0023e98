// relaymon.exe, the Windows build, run under Wine against a real mosquitto
// on loopback: the session and its Windows report, commands whose values
// reach Windows programs, the one-shot modes and the installer.
//
// A Linux program: it drives wine. scripts/cross windows --test builds and
// runs it with RELAYMON_WINDOWS_BUILD (the Windows build folder) and
// WINEPREFIX set; without them every case is skipped.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <thread>

#include <signal.h>

#include "platform/environment_variables.h"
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

// The command policy of the Windows build: the allow-list and the command
// file refuse before anything starts; an entry runs its Windows program with
// exactly its argument vector, the target substituted; a user in the file
// stops the start.
TEST_F(E2EWine, CommandPolicyRefusesAndRunsNamedEntries) {
  const std::string stub = Stub("named.exe");
  const std::string file = dir_.Sub("commands.conf");
  testing_support::WriteFile(file, "[rec]\nrun = \"" + stub + "\" --fixed \"two words\"\n"
                                   "[vol]\nrun = \"" + stub + "\" set {}%%\nargument = [0-9]{1,3}\n", 0600);
  MqttSubscriber sub(broker_.port(), broker_.user(), broker_.password(), "#");
  auto agent = Relaymon({}, "desk",
                        {{"RELAYMON_COMMANDS", "command,getstats"},
                         {"RELAYMON_COMMAND_FILE", WinPath(file)},
                         {"STUB_RECORD_FILE", WinPath(dir_.Sub("named.exe.calls"))}});
  ASSERT_TRUE(sub.WaitFor("kelvane/systems/desk/stat", kStart)) << agent->Read(Stream::kStderr);
  const std::string owned = WinPath(dir_.Sub("owned"));
  sub.Publish("kelvane/systems/desk", R"({"cmd":"suspend"})");
  sub.Publish("kelvane/systems/desk", nlohmann::json{{"cmd", "command"}, {"cmd_line", "echo x > " + owned}}.dump());
  sub.Publish("kelvane/systems/desk",
              nlohmann::json{{"cmd", "command"}, {"cmd_line", "vol"}, {"target", "40 & echo x > " + owned}}.dump());
  sub.Publish("kelvane/systems/desk", R"({"cmd":"command","cmd_line":"rec"})");
  sub.Publish("kelvane/systems/desk", R"({"cmd":"command","cmd_line":"vol","target":"40"})");
  auto calls = Calls("named.exe", 2);
  std::sort(calls.begin(), calls.end());
  EXPECT_EQ(calls, (std::vector<std::vector<std::string>>{{"--fixed", "two words"}, {"set", "40%"}}))
      << agent->Read();
  // (Lines of a Windows console end in "\r\n".)
  EXPECT_TRUE(agent->WaitForText("Refused command suspend: not allowed on this machine (RELAYMON_COMMANDS)\r\n"));
  EXPECT_TRUE(agent->WaitForText("Refused command line: no entry echo x > " + owned + " in " + WinPath(file) + "\r\n"));
  EXPECT_TRUE(agent->WaitForText("Refused command line vol: the target does not match its argument pattern\r\n"));
  EXPECT_FALSE(std::filesystem::exists(dir_.Sub("owned")));
  agent->Kill(9);

  testing_support::WriteFile(file, "[kids]\nrun = C:\\say.exe\nuser = alice\n", 0600);
  auto refused = Relaymon({}, "desk", {{"RELAYMON_COMMAND_FILE", WinPath(file)}});
  EXPECT_EQ(refused->WaitExit(kStart), 2);
  EXPECT_EQ(refused->Read(Stream::kStderr), "relaymon: the command file is not used: " + WinPath(file) +
                                                ": [kids]: user is not available on Windows\r\n");
}

// "notify" on Windows: what is refused elsewhere is refused here, each with
// its warning; a good one goes to a message box that does not hold up the
// agent.
TEST_F(E2EWine, NotifyRefusesBadInputAndShowsTheRestWithoutWaiting) {
  MqttSubscriber sub(broker_.port(), broker_.user(), broker_.password(), "#");
  auto agent = Relaymon({}, "desk", {{"RELAYMON_MAX_PAYLOAD", "200000"}});
  ASSERT_TRUE(sub.WaitFor("kelvane/systems/desk/stat", kStart)) << agent->Read(Stream::kStderr);
  sub.Publish("kelvane/systems/desk",
              nlohmann::json{{"cmd", "notify"}, {"message", std::string(100 * 1024, 'x')}}.dump());
  sub.Publish("kelvane/systems/desk", R"({"cmd":"notify","message":"m","urgency":"loud"})");
  sub.Publish("kelvane/systems/desk", R"({"cmd":"notify","title":"Laundry","message":"Done"})");
  sub.Publish("kelvane/systems/desk", R"({"cmd":"probe"})");
  // Wine's console ends lines with CR LF: the texts are looked for as such.
  ASSERT_TRUE(agent->WaitForText("\nprobe", Stream::kStdout, kStart)) << agent->Read();
  const std::string out = agent->Read();
  size_t answers = 0;
  for (size_t at = out.find("not a json!"); at != std::string::npos; at = out.find("not a json!", at + 1)) ++answers;
  EXPECT_EQ(answers, 2u);
  std::string log;
  for (int i = 0; i < 100 && log.find("urgency is not") == std::string::npos; ++i) {
    std::this_thread::sleep_for(100ms);
    log = testing_support::ReadFile(dir_.Sub("relaymon.log"));
  }
  EXPECT_NE(log.find("WARNING | Refused notify: message has 102400 bytes, more than 4096"), std::string::npos) << log;
  EXPECT_NE(log.find("WARNING | Refused notify: urgency is not low, normal or critical"), std::string::npos) << log;
  EXPECT_EQ(log.find("Notification not shown"), std::string::npos) << log;
  EXPECT_TRUE(agent->Running());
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

// The uninstaller's word for running in place (and so ending with its own
// status): unquoted, which a path with a blank would be, so the short name.
const char kInPlace[] = "_?=C:\\PROGRA~1\\relaymon";

// The installer's runs: the program files under Wine's Program Files, the
// user's data under Wine's %LOCALAPPDATA%.
class E2EWineInstaller : public E2EWine {
 protected:
  void SetUp() override {
    E2EWine::SetUp();
    if (IsSkipped()) return;
    setup_ = platform::GetEnvOr("RELAYMON_WINDOWS_SETUP", "");
    ASSERT_FALSE(setup_.empty()) << "RELAYMON_WINDOWS_SETUP names the installer";
    prefix_ = platform::GetEnvOr("WINEPREFIX", "");
    program_dir_ = prefix_ + "/drive_c/Program Files/relaymon";
    for (const auto& user : std::filesystem::directory_iterator(prefix_ + "/drive_c/users"))
      if (user.path().filename() != "Public" && std::filesystem::exists(user.path() / "AppData/Local"))
        user_ = user.path().filename().string();
    ASSERT_FALSE(user_.empty()) << "no user profile in " << prefix_;
    data_dir_ = prefix_ + "/drive_c/users/" + user_ + "/AppData/Local/relaymon";
    testing_support::WriteFile(dir_.Sub("password"), "s3cret\n", 0600);
  }

  // `program` under Wine with `words`; its exit status once it ends.
  int Run(const std::string& program, std::vector<std::string> words,
          std::map<std::string, std::string> extra = {}) {
    words.insert(words.begin(), {Wine(), program});
    extra["WINEDEBUG"] = "-all";
    AgentProcess child(words, extra);
    auto status = child.WaitExit(2 * kStart);
    EXPECT_TRUE(status) << "still running: " << words[1];
    return status.value_or(-1);
  }
  int Install(std::map<std::string, std::string> extra = {}) {
    return Run(setup_,
               {"/S", "/HOST=192.0.2.7", "/PORT=8883", "/USER=desk",
                "/PASSWORDFILE=" + WinPath(dir_.Sub("password")), "/NOSTART"},
               std::move(extra));
  }
  // The uninstaller copies itself away and returns at once: waits for the program's folder to go.
  void Uninstall() {
    ASSERT_EQ(Run(program_dir_ + "/uninstall.exe", {"/S"}), 0);
    for (int i = 0; i < 600 && std::filesystem::exists(program_dir_); ++i) std::this_thread::sleep_for(100ms);
    EXPECT_FALSE(std::filesystem::exists(program_dir_));
  }

  // What `reg query` prints of value `name` of `key`; "" when the key has no
  // such value (status 1). A `reg` that gives no answer at all (Wine's own
  // start failing on a loaded machine) is asked again, and reported with what
  // it printed when it never answers, so an absent value is never inferred
  // from a failed query.
  std::string Query(const std::string& key, const std::string& name) {
    platform::ProcessRunner runner;
    platform::CaptureResult result;
    for (int attempt = 0; attempt < 3; ++attempt) {
      result = runner.RunAndCapture({Wine(), "reg", "query", key, "/v", name});
      if (result.status == 0 && result.output.find(name) != std::string::npos) return result.output;
      if (result.status == 1 && !result.timed_out) return "";
      std::this_thread::sleep_for(1s);
    }
    ADD_FAILURE() << "reg query " << key << " /v " << name << " gave no answer: status " << result.status
                  << ", output:\n" << result.output;
    return "";
  }
  // Whether `name` is a value of HKCU\Environment.
  bool HasSetting(const std::string& name) {
    return Query("HKCU\\Environment", name).find(name) != std::string::npos;
  }
  bool HasRunEntry() {
    return Query("HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run", "relaymon").find("relaymon.exe") !=
           std::string::npos;
  }

  std::string setup_, prefix_, program_dir_, user_, data_dir_;
};

TEST_F(E2EWineInstaller, InstallsAndUninstallsSilently) {
  ASSERT_EQ(Install(), 0);
  EXPECT_TRUE(std::filesystem::exists(program_dir_ + "/relaymon.exe"));
  EXPECT_TRUE(std::filesystem::exists(program_dir_ + "/uninstall.exe"));
  for (const auto& [name, value] : std::map<std::string, std::string>{
           {"RELAYMON_MQTT_HOST", "192.0.2.7"}, {"RELAYMON_MQTT_PORT", "8883"}, {"RELAYMON_MQTT_USER", "desk"}}) {
    std::string shown = Query("HKCU\\Environment", name);
    EXPECT_NE(shown.find(value), std::string::npos) << name << ":\n" << shown;
  }
  std::string password_file = Query("HKCU\\Environment", "RELAYMON_MQTT_PASSWORD_FILE");
  EXPECT_NE(password_file.find("mqtt-password"), std::string::npos) << password_file;
  EXPECT_TRUE(HasRunEntry());
  // The password is in the file, never in the registry.
  platform::ProcessRunner runner;
  EXPECT_EQ(runner.RunAndCapture({Wine(), "reg", "query", "HKCU\\Environment"}).output.find("s3cret"),
            std::string::npos);
  EXPECT_EQ(testing_support::ReadFile(data_dir_ + "/mqtt-password"), "s3cret");

  Uninstall();
  EXPECT_FALSE(std::filesystem::exists(data_dir_));
  EXPECT_FALSE(HasSetting("RELAYMON_MQTT_HOST"));
  EXPECT_FALSE(HasSetting("RELAYMON_MQTT_PASSWORD_FILE"));
  EXPECT_FALSE(HasRunEntry());
}

// The installer asks for no elevation: it runs as the user who started it,
// does that user's part itself and hands the machine's part to an elevated
// run of itself (/MACHINE), which touches nothing of any user's. (Wine gives
// every program an administrator's token, so which account does what shows
// here only through what each run does.)
TEST_F(E2EWineInstaller, ElevatedPartsLeaveTheUsersPartToTheUser) {
  std::ifstream in(setup_, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  EXPECT_NE(bytes.str().find("level=\"asInvoker\""), std::string::npos);
  EXPECT_EQ(bytes.str().find("requireAdministrator"), std::string::npos);

  const std::string uninstall_key = "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\relaymon";
  ASSERT_EQ(Run(setup_, {"/MACHINE"}), 0);
  EXPECT_TRUE(std::filesystem::exists(program_dir_ + "/relaymon.exe"));
  EXPECT_TRUE(std::filesystem::exists(program_dir_ + "/uninstall.exe"));
  EXPECT_NE(Query(uninstall_key, "DisplayName").find("relaymon"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(data_dir_));
  EXPECT_FALSE(HasSetting("RELAYMON_MQTT_HOST"));
  EXPECT_FALSE(HasSetting("RELAYMON_LOG_PATH"));
  EXPECT_FALSE(HasRunEntry());

  // The uninstaller's elevated part (run in place here) removes the
  // program's entry, and leaves the user's settings and files to the user's run.
  ASSERT_EQ(Reg({"add", "HKCU\\Environment", "/v", "RELAYMON_MQTT_HOST", "/d", "kept", "/f"}), 0);
  std::filesystem::create_directories(data_dir_);
  testing_support::WriteFile(data_dir_ + "/relaymon.log", "kept\n");
  ASSERT_EQ(Run(program_dir_ + "/uninstall.exe", {"/S", "/MACHINE", kInPlace}), 0);
  EXPECT_EQ(Query(uninstall_key, "DisplayName").find("relaymon"), std::string::npos);
  EXPECT_NE(Query("HKCU\\Environment", "RELAYMON_MQTT_HOST").find("kept"), std::string::npos);
  EXPECT_EQ(testing_support::ReadFile(data_dir_ + "/relaymon.log"), "kept\n");

  Reg({"delete", "HKCU\\Environment", "/v", "RELAYMON_MQTT_HOST", "/f"});
  std::filesystem::remove_all(data_dir_);
  std::filesystem::remove_all(program_dir_);  // the uninstaller that ran in place
}

// The Linux processes whose command line names `program` (Wine's processes
// carry their Windows command line).
std::vector<pid_t> ProcessesOf(const std::string& program) {
  std::vector<pid_t> pids;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream in(entry.path() / "cmdline", std::ios::binary);
    std::string line((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (line.find(program) != std::string::npos) pids.push_back(std::stoi(name));
  }
  return pids;
}

// An installer that runs elevated (under Wine every program does) does not
// start the agent: it would run as an administrator, and its first log file
// would be one the user's agent cannot write later. The Run entry starts it
// at the next logon.
TEST_F(E2EWineInstaller, ElevatedInstallerLeavesTheStartToTheNextLogon) {
  ASSERT_EQ(Run(setup_, {"/S", "/HOST=127.0.0.1", "/PORT=" + std::to_string(broker_.port()), "/USER=desk"}), 0);
  auto started = ProcessesOf("relaymon\\relaymon.exe");  // Exec returns once the process is there
  for (pid_t pid : started) kill(pid, SIGKILL);
  EXPECT_TRUE(started.empty()) << "the installer started the agent";
  EXPECT_TRUE(HasRunEntry());
  Uninstall();
}

// The password file is closed to all but the installing user, named by SID,
// with the inherited rights removed; when icacls fails, so does the
// installation, and no password file is left. Wine cannot show a file's
// rights (its icacls changes nothing): a stand-in icacls records the
// command line it was given.
TEST_F(E2EWineInstaller, PasswordFileIsClosedToAllButTheUserBySid) {
  const std::string icacls = prefix_ + "/drive_c/windows/system32/icacls.exe";
  const std::string wine_icacls = dir_.Sub("wine-icacls.exe");
  std::filesystem::copy_file(icacls, wine_icacls);
  std::filesystem::copy_file(Exe("stub_recorder.exe"), icacls, std::filesystem::copy_options::overwrite_existing);
  struct Restore {
    std::string from, to;
    ~Restore() { std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing); }
  } restore{wine_icacls, icacls};
  std::map<std::string, std::string> stub = {{"WINEDLLOVERRIDES", "mscoree,mshtml=;icacls.exe=n"},
                                             {"STUB_RECORD_FILE", WinPath(dir_.Sub("icacls.calls"))}};

  ASSERT_EQ(Install(stub), 0);
  auto calls = Calls("icacls", 1);
  ASSERT_EQ(calls.size(), 1u);
  ASSERT_EQ(calls[0].size(), 4u) << testing::PrintToString(calls[0]);
  EXPECT_EQ(calls[0][0], "C:\\users\\" + user_ + "\\AppData\\Local\\relaymon\\mqtt-password");
  EXPECT_EQ(calls[0][1], "/inheritance:r");
  EXPECT_EQ(calls[0][2], "/grant:r");
  EXPECT_TRUE(std::regex_match(calls[0][3], std::regex(R"(\*S-1-5-21(-[0-9]+)+:F)"))) << calls[0][3];
  EXPECT_EQ(testing_support::ReadFile(data_dir_ + "/mqtt-password"), "s3cret");

  stub["STUB_EXIT_STATUS"] = "5";
  EXPECT_EQ(Install(stub), 2);
  EXPECT_EQ(Calls("icacls", 2).size(), 2u);
  EXPECT_FALSE(std::filesystem::exists(data_dir_ + "/mqtt-password"));
  EXPECT_FALSE(HasSetting("RELAYMON_MQTT_PASSWORD_FILE"));

  Uninstall();
}

// A user's program can put a link where the user's data folder goes (Wine
// shows a symbolic link of this machine as a reparse point, as Windows
// shows a junction): neither the installer nor the uninstaller works
// through it.
TEST_F(E2EWineInstaller, RefusesADataFolderThatIsALink) {
  const std::string elsewhere = dir_.Sub("elsewhere");
  std::filesystem::create_directories(elsewhere);
  testing_support::WriteFile(elsewhere + "/relaymon.log", "not the installer's\n");
  std::filesystem::create_directories(std::filesystem::path(data_dir_).parent_path());
  std::filesystem::create_directory_symlink(elsewhere, data_dir_);
  struct Unlink {
    std::string link;
    ~Unlink() { std::filesystem::remove(link); }
  } unlink{data_dir_};

  EXPECT_EQ(Install(), 2);
  EXPECT_FALSE(std::filesystem::exists(elsewhere + "/mqtt-password"));
  EXPECT_FALSE(HasSetting("RELAYMON_MQTT_PASSWORD_FILE"));

  // The uninstaller, run in place so that its status shows.
  ASSERT_EQ(Run(program_dir_ + "/uninstall.exe", {"/S", kInPlace}), 2);
  EXPECT_EQ(testing_support::ReadFile(elsewhere + "/relaymon.log"), "not the installer's\n");
  EXPECT_TRUE(std::filesystem::exists(program_dir_ + "/relaymon.exe"));

  std::filesystem::remove(data_dir_);
  Uninstall();
}

}  // namespace
