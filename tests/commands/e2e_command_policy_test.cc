// The command policy of the real relaymon through a real mosquitto broker:
// the allow-list and the command file refuse before anything starts, named
// entries run exactly their argument vectors (recorded by stub programs),
// an entry with a user runs as that user, an unsafe file stops the start,
// and discovery announces the entries and removes what left the file.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <thread>

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "platform/process_runner.h"
#include "tests/support/broker_agent_test.h"
#include "tests/support/command_probe.h"
#include "tests/support/stub_program.h"

namespace {

using namespace std::chrono_literals;
using testing_support::AgentProcess;
using testing_support::WriteFile;
using Stream = AgentProcess::Stream;

const std::string kHost = "e2epolicy";
const std::string kCommandTopic = "kelvane/systems/" + kHost;

class E2ECommandPolicy : public testing_support::BrokerAgentTest {
 protected:
  void WriteCommandFile(const std::string& text, unsigned mode = 0600) {
    WriteFile(file_, text, mode);
    chmod(file_.c_str(), mode);
    env_["RELAYMON_COMMAND_FILE"] = file_;
  }
  void StartAgent() {
    auto env = AgentProcess::BrokerEnv(broker_.port(), broker_.user(), broker_.password(), kHost);
    for (const auto& [k, v] : env_) env[k] = v;
    agent_ = std::make_unique<AgentProcess>(std::vector<std::string>{AgentProcess::RelaymonPath()}, env);
    ASSERT_TRUE(agent_->WaitForLine(kCommandTopic)) << agent_->Read(Stream::kStderr);
    ASSERT_TRUE(testing_support::WaitForCommandSubscription(*sub_, *agent_, kCommandTopic))
        << "the agent never handled a command: " << agent_->Read();
  }
  void Send(const nlohmann::json& msg) { sub_->Publish(kCommandTopic, msg.dump()); }
  std::vector<std::string> Log() {
    std::vector<std::string> out;
    for (const auto& line : agent_->Lines(Stream::kLog)) out.push_back(line.size() > 22 ? line.substr(22) : line);
    return out;
  }
  bool LogHas(const std::string& line) {
    for (int i = 0; i < 300; ++i) {
      auto log = Log();
      if (std::find(log.begin(), log.end(), line) != log.end()) return true;
      std::this_thread::sleep_for(50ms);
    }
    return false;
  }
  std::string file_ = dir_.Sub("commands.conf");
};

TEST_F(E2ECommandPolicy, RefusedMessagesStartNothingAndEntriesRunTheirArgumentVectors) {
  Stub("PM_SUSPEND", "pm-suspend");
  const std::string prog = dir_.Sub("prog");
  testing_support::WriteStub(prog, prog + ".calls");
  const std::string prog2 = dir_.Sub("prog2");  // the runs may overlap: a record each
  testing_support::WriteStub(prog2, prog2 + ".calls");
  const std::string failing = dir_.Sub("failing");
  testing_support::WriteStub(failing, failing + ".calls", "echo 'no space left'; echo more; exit 4");
  WriteCommandFile("[record]\nrun = " + prog + " --fixed \"two words\"\n"
                   "[volume]\nrun = " + prog2 + " set {}%%\nargument = [0-9]{1,3}\n"
                   "[broken]\nrun = " + failing + "\n");
  env_["RELAYMON_COMMANDS"] = "command,stats";
  StartAgent();
  const std::string owned = dir_.Sub("owned");

  // Refused, each with its line; nothing starts.
  Send({{"cmd", "suspend"}});
  Send({{"cmd", "command"}, {"cmd_line", "id > " + owned}});
  Send({{"cmd", "command"}, {"cmd_line", "volume"}, {"target", "40; id > " + owned}});
  Send({{"cmd", "command"}, {"cmd_line", "volume"}});
  Send({{"cmd", "command"}, {"cmd_line", "record"}, {"target", "--all"}});
  EXPECT_TRUE(LogHas("WARNING | Refused command suspend: not allowed on this machine (RELAYMON_COMMANDS)"))
      << agent_->Read();
  EXPECT_TRUE(LogHas("WARNING | Refused command line: no entry id > " + owned + " in " + file_));
  EXPECT_TRUE(LogHas("WARNING | Refused command line volume: the target does not match its argument pattern"));
  EXPECT_TRUE(LogHas("WARNING | Refused command line volume: it needs a target"));
  EXPECT_TRUE(LogHas("WARNING | Refused command line record: it takes no target"));
  EXPECT_TRUE(agent_->WaitForLine("Refused command suspend: not allowed on this machine (RELAYMON_COMMANDS)"));
  EXPECT_TRUE(agent_->WaitForLine("not a json!", Stream::kStdout, 15s, 6));  // the probe's too

  // The entries (each runs apart from the queue: in either order).
  Send({{"cmd", "command"}, {"cmd_line", "record"}});
  Send({{"cmd", "command"}, {"cmd_line", "volume"}, {"target", "40"}});
  EXPECT_EQ(WaitForCalls("prog", 1), (Calls{{"--fixed", "two words"}})) << agent_->Read();
  EXPECT_EQ(WaitForCalls("prog2", 1), (Calls{{"set", "40%"}}));
  EXPECT_TRUE(LogHas("INFO | Running record: " + prog + " --fixed two words"));
  EXPECT_TRUE(LogHas("INFO | record ended with status 0"));
  EXPECT_TRUE(LogHas("INFO | volume ended with status 0"));
  Send({{"cmd", "command"}, {"cmd_line", "broken"}});
  EXPECT_TRUE(LogHas("WARNING | broken ended with status 4: no space left")) << agent_->Read();

  EXPECT_FALSE(std::filesystem::exists(owned));
  EXPECT_TRUE(CallsOf("pm-suspend").empty());
  EXPECT_EQ(CallsOf("prog").size(), 1u);
  EXPECT_EQ(CallsOf("prog2").size(), 1u);
  EXPECT_TRUE(agent_->Running());
}

// Neither setting: "command" hands its text to the shell as ever.
TEST_F(E2ECommandPolicy, WithoutTheSettingsShellTextStillRuns) {
  env_["RELAYMON_COMMAND_FILE"] = dir_.Sub("absent.conf");
  StartAgent();
  const std::string out = dir_.Sub("out");
  Send({{"cmd", "command"}, {"cmd_line", "echo one > '" + out + "'"}});
  ASSERT_TRUE(LogHas("INFO | Executed echo one > '" + out + "'")) << agent_->Read();
  for (int i = 0; i < 200 && testing_support::ReadFile(out) != "one\n"; ++i) std::this_thread::sleep_for(50ms);
  EXPECT_EQ(testing_support::ReadFile(out), "one\n");
}

TEST_F(E2ECommandPolicy, AFileOthersCanWriteOrAnUnknownNameStopsTheStart) {
  struct Case {
    unsigned mode;
    std::string commands;
    std::string line;
  };
  const Case cases[] = {
      {0664, "all", "relaymon: the command file " + file_ + " is not used: writable by its group (mode 0664)"},
      {0666, "all", "relaymon: the command file " + file_ + " is not used: writable by others (mode 0666)"},
      {0600, "stats,reboot", "relaymon: RELAYMON_COMMANDS: \"reboot\" is not a command name"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    WriteCommandFile("[backup]\nrun = /bin/true\n", c.mode);
    env_["RELAYMON_COMMANDS"] = c.commands;
    auto env = AgentProcess::BrokerEnv(broker_.port(), broker_.user(), broker_.password(), kHost);
    for (const auto& [k, v] : env_) env[k] = v;
    AgentProcess agent({AgentProcess::RelaymonPath()}, env);
    EXPECT_EQ(agent.WaitExit(), 2);
    EXPECT_EQ(agent.Lines(Stream::kStderr), std::vector<std::string>{c.line});
  }
}

// An entry with a user runs as that user, with the user's groups and home
// and a clean environment: no broker password, nothing of the agent's.
class E2ECommandPolicyUser : public E2ECommandPolicy {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "running as another user needs root";
    if (access("/usr/sbin/useradd", X_OK) != 0) GTEST_SKIP() << "useradd is not installed";
    user_ = "rmp" + std::to_string(getpid());
    home_ = dir_.Sub("home");
    platform::ProcessRunner runner;
    auto added = runner.RunAndCapture({"/usr/sbin/useradd", "-M", "-d", home_, "-s", "/bin/sh", "-G", "users", user_});
    ASSERT_EQ(added.status, 0) << added.output;
    created_ = true;
    passwd* pw = getpwnam(user_.c_str());
    ASSERT_NE(pw, nullptr);
    uid_ = pw->pw_uid;
    std::filesystem::create_directories(home_);
    ASSERT_EQ(chown(home_.c_str(), pw->pw_uid, pw->pw_gid), 0);
  }
  void TearDown() override {
    agent_.reset();
    if (created_) platform::ProcessRunner().RunAndCapture({"/usr/sbin/userdel", user_});
  }
  std::string user_, home_;
  uid_t uid_ = 0;
  bool created_ = false;
};

TEST_F(E2ECommandPolicyUser, AnEntryWithAUserRunsAsThatUser) {
  const std::string prog = dir_.Sub("as-user");
  const std::string out = home_ + "/seen";
  WriteFile(prog, "#!/bin/sh\n{ id -u; id -G; pwd; env; } > '" + out + "'\n", 0755);
  WriteCommandFile("[kids]\nrun = " + prog + "\nuser = " + user_ + "\n[lost]\nrun = " + dir_.Sub("missing") +
                   "\nuser = " + user_ + "\n");
  StartAgent();
  // A program that cannot be started as the user: its end says why.
  Send({{"cmd", "command"}, {"cmd_line", "lost"}});
  EXPECT_TRUE(LogHas("WARNING | lost ended with status 127: cannot start the program: execve: No such file or directory"))
      << agent_->Read(Stream::kLog);
  Send({{"cmd", "command"}, {"cmd_line", "kids"}});
  ASSERT_TRUE(LogHas("INFO | kids ended with status 0")) << agent_->Read() << agent_->Read(Stream::kLog);
  EXPECT_TRUE(LogHas("INFO | Running kids as " + user_ + ": " + prog));
  const auto lines = testing_support::ReadLines(out);
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[0], std::to_string(uid_));
  group* users = getgrnam("users");
  ASSERT_NE(users, nullptr);
  EXPECT_NE((" " + lines[1] + " ").find(" " + std::to_string(users->gr_gid) + " "), std::string::npos)
      << "the user's supplementary groups: " << lines[1];
  EXPECT_EQ(lines[2], home_);
  std::vector<std::string> env(lines.begin() + 3, lines.end());
  std::sort(env.begin(), env.end());
  env.erase(std::remove_if(env.begin(), env.end(), [](const std::string& e) { return e.rfind("PWD=", 0) == 0 || e.rfind("SHLVL=", 0) == 0 || e.rfind("OLDPWD=", 0) == 0 || e.rfind("_=", 0) == 0; }), env.end());
  EXPECT_EQ(env, (std::vector<std::string>{"HOME=" + home_, "LOGNAME=" + user_, "PATH=/usr/local/bin:/usr/bin:/bin",
                                           "SHELL=/bin/sh", "USER=" + user_}));
  EXPECT_EQ(testing_support::ReadFile(out).find(broker_.password()), std::string::npos);
}

TEST_F(E2ECommandPolicy, DiscoveryAnnouncesTheEntriesAndRemovesWhatLeftTheFile) {
  // An entity of an entry an earlier start had, still retained.
  const std::string gone = "homeassistant/button/" + kHost + "/cmd_gone/config";
  sub_->Publish(gone, R"({"name":"gone"})", true);
  WriteCommandFile("[backup]\nrun = /bin/true\n[volume]\nrun = /bin/echo {}\nargument = [0-9]{1,3}\n");
  env_["RELAYMON_COMMANDS"] = "command,stats";
  env_["RELAYMON_HA_DISCOVERY"] = "on";
  StartAgent();
  auto button = sub_->WaitFor("homeassistant/button/" + kHost + "/cmd_backup/config");
  ASSERT_TRUE(button) << agent_->Read();
  EXPECT_EQ(nlohmann::json::parse(button->payload)["payload_press"], R"({"cmd":"command","cmd_line":"backup"})");
  auto text = sub_->WaitFor("homeassistant/text/" + kHost + "/cmd_volume/config");
  ASSERT_TRUE(text);
  EXPECT_EQ(nlohmann::json::parse(text->payload)["pattern"], "[0-9]{1,3}");
  auto cleared = sub_->WaitFor(gone, 10s, [](const auto& m) { return m.payload.empty(); });
  EXPECT_TRUE(cleared) << "the entity of an entry that left the file stays";
  // "suspend" is not carried out here: its button is removed, "stats"'s stays.
  auto suspend = sub_->WaitFor("homeassistant/button/" + kHost + "/suspend/config");
  ASSERT_TRUE(suspend);
  EXPECT_EQ(suspend->payload, "");
  auto stats = sub_->WaitFor("homeassistant/button/" + kHost + "/publish_statistics/config");
  ASSERT_TRUE(stats);
  EXPECT_FALSE(stats->payload.empty());
  // Retained: a controller that subscribes later finds the entities.
  testing_support::MqttSubscriber late(broker_.port(), broker_.user(), broker_.password(),
                                       "homeassistant/+/" + kHost + "/+/config");
  EXPECT_TRUE(late.WaitFor("homeassistant/text/" + kHost + "/cmd_volume/config", 10s));
  EXPECT_FALSE(late.WaitFor(gone, 1s)) << "cleared, nothing retained";
}

}  // namespace
