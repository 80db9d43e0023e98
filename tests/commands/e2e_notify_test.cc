// "notify" end to end: the real relaymon (as root) takes the command from a
// real broker and shows it, through children running as each session's
// user, on the session buses of two test users, each with Debian's dunst
// as its notification server on a real X server; the answers chosen
// through dunst's own interface come back on the event topic.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

#include <unistd.h>

#include <nlohmann/json.hpp>

#include "tests/support/broker_agent_test.h"
#include "tests/support/command_probe.h"
#include "tests/support/session_bus.h"
#include "tests/support/xorg_server.h"

namespace {

using namespace std::chrono_literals;
using testing_support::AgentProcess;
using testing_support::SessionBus;
using testing_support::TestUser;
using Stream = AgentProcess::Stream;
namespace fs = std::filesystem;

const std::string kHost = "e2enotify";
const std::string kCommandTopic = "kelvane/systems/" + kHost;
const std::string kEventTopic = "kelvane/notify/" + kHost + "/event";

// The notification children of `parent` (by their command line), and their users.
std::map<pid_t, uid_t> NotificationChildrenOf(pid_t parent) {
  std::map<pid_t, uid_t> children;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    std::ifstream cmdline(entry.path() / "cmdline");
    const std::string words((std::istreambuf_iterator<char>(cmdline)), std::istreambuf_iterator<char>());
    if (words.find("--desktop-notification-child") == std::string::npos) continue;
    std::ifstream status(entry.path() / "status");
    std::string line;
    pid_t ppid = -1;
    uid_t uid = 0;
    while (std::getline(status, line)) {
      if (line.rfind("PPid:", 0) == 0) ppid = std::stoi(line.substr(5));
      if (line.rfind("Uid:", 0) == 0) uid = static_cast<uid_t>(std::stoul(line.substr(4)));
    }
    if (ppid == parent) children[std::stoi(entry.path().filename())] = uid;
  }
  return children;
}

class E2ENotify : public testing_support::BrokerAgentTest {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "the agent delivers to other users' sessions as root";
    if (!testing_support::SessionBusAvailable(true)) GTEST_SKIP() << "dbus-daemon or dunst is not installed";
    if (!testing_support::XorgAvailable()) GTEST_SKIP() << "no Xorg with the dummy driver";
    xorg_ = std::make_unique<testing_support::XorgServer>();
    env_["RELAYMON_PROC_ROOT"] = proc_.path();
    env_["RELAYMON_LOGIN_SESSIONS_ROOT"] = dir_.Sub("sessions");
    env_["RELAYMON_USER_RUNTIME_ROOT"] = dir_.Sub("run");
  }

  // A session of a new user: its bus, and dunst on it unless `server` is false.
  SessionBus& AddSession(const std::string& prefix, bool server = true) {
    users_.push_back(std::make_unique<TestUser>(prefix));
    buses_.push_back(std::make_unique<SessionBus>(users_.back().get()));
    SessionBus& bus = *buses_.back();
    const pid_t pid = server ? bus.StartDunst(xorg_->display(), "Remind me")
                             : bus.StartSessionProcess(xorg_->display());
    // The agent's process table holds the session's process only.
    fs::create_symlink("/proc/" + std::to_string(pid), proc_.path() + "/" + std::to_string(pid));
    return bus;
  }

  void StartAgent() {
    auto env = AgentProcess::BrokerEnv(broker_.port(), broker_.user(), broker_.password(), kHost);
    for (const auto& [k, v] : env_) env[k] = v;
    agent_ = std::make_unique<AgentProcess>(std::vector<std::string>{AgentProcess::RelaymonPath()}, env);
    ASSERT_TRUE(agent_->WaitForLine(kCommandTopic)) << agent_->Read(Stream::kStderr);
    ASSERT_TRUE(testing_support::WaitForCommandSubscription(*sub_, *agent_, kCommandTopic))
        << "the agent never handled a command: " << agent_->Read();
  }

  size_t LogCount(const std::string& text) {
    size_t n = 0;
    for (const auto& line : agent_->Lines(Stream::kLog))
      if (line.find(text) != std::string::npos) ++n;
    return n;
  }
  bool WaitForLog(const std::string& text) {
    for (int i = 0; i < 300; ++i) {
      if (LogCount(text) > 0) return true;
      std::this_thread::sleep_for(50ms);
    }
    return false;
  }

  testing_support::TempDir proc_;
  std::unique_ptr<testing_support::XorgServer> xorg_;
  std::vector<std::unique_ptr<TestUser>> users_;
  std::vector<std::unique_ptr<SessionBus>> buses_;
};

TEST_F(E2ENotify, TwoUsersSessionsEachShownAsItsUserAndTheirAnswersComeBack) {
  SessionBus& a = AddSession("rmna");
  SessionBus& b = AddSession("rmnb");
  StartAgent();
  const std::string pwned = dir_.Sub("pwned");
  sub_->Publish(kCommandTopic,
                nlohmann::json{
                    {"cmd", "notify"},
                    {"title", "Laundry"},
                    {"message", "The washing machine is done; $(touch " + pwned + ") `id`"},
                    {"actions", {{{"id", "ok"}, {"label", "OK"}}, {{"id", "remind"}, {"label", "Remind me"}}}},
                    {"urgency", "critical"},
                    {"id", "wash-1"}}
                    .dump());
  for (const auto& user : users_)
    ASSERT_TRUE(WaitForLog("Notification wash-1 shown to " + user->name())) << agent_->Read(Stream::kLog);
  EXPECT_EQ(a.DunstCount("displayed"), 1);
  EXPECT_EQ(b.DunstCount("displayed"), 1);

  // The children that await the answers run as the sessions' users, and
  // nothing of the agent's secrets is in their environment.
  std::set<uid_t> uids;
  for (const auto& [pid, uid] : NotificationChildrenOf(agent_->pid())) {
    uids.insert(uid);
    std::ifstream environ("/proc/" + std::to_string(pid) + "/environ");
    const std::string text((std::istreambuf_iterator<char>(environ)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text.find(broker_.password()), std::string::npos);
    EXPECT_EQ(text.find("RELAYMON_"), std::string::npos);
  }
  EXPECT_EQ(uids, (std::set<uid_t>{users_[0]->uid(), users_[1]->uid()}));

  // The user of the first session chooses "Remind me"; the second one's
  // notification is dismissed.
  ASSERT_EQ(a.RunAsUser({"/usr/bin/dunstctl", "action", "0"}).second, 0);
  auto action = sub_->WaitFor(kEventTopic, 15s);
  ASSERT_TRUE(action) << agent_->Read(Stream::kLog);
  EXPECT_EQ(nlohmann::json::parse(action->payload),
            (nlohmann::json{{"id", "wash-1"}, {"action", "remind"}, {"closed", nullptr}}));
  EXPECT_FALSE(action->retain);
  sub_->Clear();
  ASSERT_EQ(b.RunAsUser({"/usr/bin/dunstctl", "close"}).second, 0);
  auto closed = sub_->WaitFor(kEventTopic, 15s);
  ASSERT_TRUE(closed) << agent_->Read(Stream::kLog);
  EXPECT_EQ(nlohmann::json::parse(closed->payload),
            (nlohmann::json{{"id", "wash-1"}, {"action", nullptr}, {"closed", "dismissed"}}));
  // The server's record: the texts arrived as they were sent.
  const std::string history = b.RunAsUser({"/usr/bin/dunstctl", "history"}).first;
  EXPECT_NE(history.find("Laundry"), std::string::npos) << history;
  EXPECT_NE(history.find("$(touch " + pwned + ") `id`"), std::string::npos) << history;
  EXPECT_FALSE(fs::exists(pwned));
}

TEST_F(E2ENotify, ASessionWithoutServerIsOneLogLineAndAnOversizedMessageIsRefused) {
  AddSession("rmnc", false);
  SessionBus& shown = AddSession("rmnd");
  env_["RELAYMON_MAX_PAYLOAD"] = "200000";  // the command's own limit is the one to meet
  StartAgent();
  sub_->Publish(kCommandTopic, R"({"cmd": "notify", "message": "Hello", "id": 7})");
  ASSERT_TRUE(WaitForLog("Notification 7 shown to " + users_[1]->name())) << agent_->Read(Stream::kLog);
  ASSERT_TRUE(WaitForLog("No notification server on the session bus of " + users_[0]->name() + "; skipped"));
  EXPECT_EQ(LogCount("on the session bus of " + users_[0]->name()), 1u);
  EXPECT_EQ(LogCount(users_[0]->name()), 1u) << agent_->Read(Stream::kLog);

  const std::string big(100 * 1024, 'x');
  sub_->Publish(kCommandTopic, nlohmann::json{{"cmd", "notify"}, {"message", big}}.dump());
  ASSERT_TRUE(WaitForLog("Refused notify: message has 102400 bytes, more than 4096"));
  EXPECT_TRUE(agent_->WaitForLine("not a json!"));
  EXPECT_EQ(shown.DunstCount("displayed"), 1);
  EXPECT_EQ(LogCount("shown to"), 1u);
}

}  // namespace
