// Commands sent to the real relaymon through a real mosquitto broker, with
// stub scripts standing in for the host programs this machine lacks; the
// "stats" pipelines run the real grep, awk and free.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "tests/support/broker_agent_test.h"
#include "tests/support/emulation.h"

namespace {

using namespace std::chrono_literals;
using testing_support::AgentProcess;
using testing_support::MqttSubscriber;
using testing_support::ReceivedMessage;
using testing_support::WriteFile;
using Stream = AgentProcess::Stream;

const std::string kHost = "e2ecmd";
const std::string kCommandTopic = "kelvane/systems/" + kHost;

class E2ECommands : public testing_support::BrokerAgentTest {
 protected:
  // Starts the agent and waits until its command subscription is live: a
  // probe message is repeated until the agent prints its cmd.
  void StartAgent(const std::string& host = kHost) {
    auto env = AgentProcess::BrokerEnv(broker_.port(), broker_.user(), broker_.password(), host);
    for (const auto& [k, v] : env_) env[k] = v;
    agent_ = std::make_unique<AgentProcess>(std::vector<std::string>{AgentProcess::RelaymonPath()}, env);
    const std::string topic = "kelvane/systems/" + host;
    ASSERT_TRUE(agent_->WaitForLine(topic)) << agent_->Read(Stream::kStderr);
    for (int i = 0; i < 100; ++i) {
      sub_->Publish(topic, R"({"cmd": "probe"})");
      if (agent_->WaitForLine("probe", Stream::kStdout, 200ms)) return;
    }
    FAIL() << "the agent never handled a command: " << agent_->Read();
  }
  void Send(const nlohmann::json& msg, const std::string& topic = kCommandTopic) { sub_->Publish(topic, msg.dump()); }
  void SendRaw(const std::string& payload) { sub_->Publish(kCommandTopic, payload); }
  std::optional<ReceivedMessage> Reply(const std::string& topic) { return sub_->WaitFor(topic, 15s); }
  std::vector<std::string> Log() {
    std::vector<std::string> out;
    for (const auto& line : agent_->Lines(Stream::kLog)) out.push_back(line.size() > 22 ? line.substr(22) : line);
    return out;
  }
  bool LogHas(const std::string& line) {
    for (int i = 0; i < 200; ++i) {
      auto log = Log();
      if (std::find(log.begin(), log.end(), line) != log.end()) return true;
      std::this_thread::sleep_for(50ms);
    }
    return false;
  }
};

TEST_F(E2ECommands, NasCmdQueriesAndActsThroughVirsh) {
  Stub("VIRSH_PATH", "virsh", R"(if [ "$1" = domstate ]; then echo paused; fi)");
  StartAgent();
  const std::string vm = "vm 1; touch pwned";
  Send({{"cmd", "nas_cmd"}, {"target", vm}, {"command", "start"}});
  auto reply = Reply("kelvane/systems/nas/" + vm);
  ASSERT_TRUE(reply) << agent_->Read();
  EXPECT_EQ(reply->payload, "1");
  EXPECT_FALSE(reply->retain);
  EXPECT_EQ(WaitForCalls("virsh", 2), (Calls{{"domstate", vm}, {"resume", vm}}));
  EXPECT_TRUE(agent_->WaitForLine("System suspended"));
  EXPECT_FALSE(std::filesystem::exists("pwned"));

  // A target that is not one topic level is refused before virsh runs; the agent goes on.
  Send({{"cmd", "nas_cmd"}, {"target", "vm#"}, {"command", "suspend"}});
  EXPECT_TRUE(agent_->WaitForLine("not a json!")) << agent_->Read();
  EXPECT_TRUE(LogHas(R"(WARNING | Refused nas_cmd target "vm#": holds "/", "+", "#" or NUL)"));
  Send({{"cmd", "nas_cmd"}, {"target", "vm2"}, {"command", "suspend"}});
  EXPECT_EQ(WaitForCalls("virsh", 4), (Calls{{"domstate", vm}, {"resume", vm}, {"domstate", "vm2"}, {"shutdown", "vm2"}}));
}

TEST_F(E2ECommands, RouterActionsUpdateAndPublishTheRecord) {
  Stub("ROUTER_CMD_PATH", "router_cmd.sh");
  Stub("NVRAM", "nvram", R"(if [ "$1" = get ]; then printf '%s\n' '<HTTPS>443>10.0.0.5>443>TCP>'; fi)");
  Stub("SERVICE", "service", "echo firewall restarted");
  Stub("BANIP_INIT_PATH", "banip");
  env_["RELAYMON_BANIP_BLACKLIST_PATH"] = dir_.Sub("blacklist");
  StartAgent();

  Send({{"cmd", "uci"}, {"cmd_line", "fw1"}});
  auto stats = Reply("kelvane/systems/router/stats");
  ASSERT_TRUE(stats) << agent_->Read();
  EXPECT_EQ(stats->payload, R"({"fw": 1})");
  EXPECT_FALSE(stats->retain);
  EXPECT_TRUE(LogHas(R"(INFO | Payload : {"fw": 1})"));
  EXPECT_EQ(WaitForCalls("router_cmd.sh", 1),
            (Calls{{"-t", "firewall", "-n", "DOZADIR-ERAR", "-p", "enabled", "-v", "1", "-m", "set"}}));

  Send({{"cmd", "uci"}, {"cmd_line", "serv_dest"}, {"target", "10.9.9.9"}});
  ASSERT_TRUE(LogHas("INFO | firewall restarted")) << agent_->Read();
  Calls nvram = CallsOf("nvram");
  ASSERT_EQ(nvram.size(), 3u);
  EXPECT_EQ(nvram[0], (std::vector<std::string>{"get", "vts_rulelist"}));
  EXPECT_EQ(nvram[1][0], "set");
  EXPECT_EQ(nvram[1][1].substr(0, 50), "vts_rulelist=<HTTPS>443>10.9.9.9>443>TCP><HTTP>80>");
  EXPECT_EQ(nvram[2], (std::vector<std::string>{"commit"}));
  EXPECT_EQ(CallsOf("service"), (Calls{{"restart_firewall"}}));

  sub_->Clear();
  Send({{"cmd", "banip"}, {"status", "ban"}, {"target", "203.0.113.9"}});
  stats = Reply("kelvane/systems/router/stats");
  ASSERT_TRUE(stats);
  EXPECT_EQ(stats->payload, R"({"fw": 1, "serv_dest": "10.0.0.5"})");
  EXPECT_EQ(testing_support::ReadFile(dir_.Sub("blacklist")), "203.0.113.9\n");
  EXPECT_EQ(CallsOf("banip"), (Calls{{"refresh"}}));
  // Retained: a late subscriber still gets it.
  MqttSubscriber late(broker_.port(), broker_.user(), broker_.password(), "kelvane/systems/router/stats");
  auto kept = late.WaitFor("kelvane/systems/router/stats", 10s);
  ASSERT_TRUE(kept);
  EXPECT_TRUE(kept->retain);
}

// "serv_dest" waits for four programs in a row (nvram get, set and commit,
// the firewall restart), here 8 s each: far beyond the one and a half
// keep-alive periods the broker waits. The session survives: no will "off",
// no second announcement; a command sent meanwhile runs after it, in order.
TEST_F(E2ECommands, RouterActionThatWaitsLongKeepsTheSessionAndTheOrder) {
  const std::string slow = dir_.Sub("slow"), order = dir_.Sub("order");
  const std::string pause = "if [ -e '" + slow + "' ]; then sleep 8; fi\n";
  Stub("NVRAM", "nvram",
       "case \"$1 $2\" in 'get vts_rulelist') " + pause +
           "  printf '%s\\n' '<HTTPS>443>10.0.0.5>443>TCP>' ;;\n"
           "set*|commit*) " + pause + " ;;\n"
           "*) echo 2 ;;\n"
           "esac");
  Stub("SERVICE", "service", pause + "echo firewall restarted; echo service >> '" + order + "'");
  Stub("ROUTER_CMD_PATH", "router_cmd.sh", "echo router_cmd >> '" + order + "'");
  Stub("NCAT", "ncat", "exit 0");
  // An empty process table: the router counts its running copies, and
  // agents of other tests on this machine bear the same name.
  std::filesystem::create_directories(dir_.Sub("proc"));
  env_["RELAYMON_PROC_ROOT"] = dir_.Sub("proc");
  StartAgent("router");
  const std::string stat = "kelvane/systems/router/stat";
  auto announcements = [&] {
    size_t n = 0;
    for (const auto& m : sub_->messages())
      n += m.topic == "kelvane/status" && m.payload.find("'action':'connect'") != std::string::npos;
    return n;
  };
  ASSERT_EQ(announcements(), 1u);

  testing_support::WriteFile(slow, "");
  Send({{"cmd", "uci"}, {"cmd_line", "serv_dest"}, {"target", "10.9.9.9"}}, "kelvane/systems/router");
  ASSERT_TRUE(agent_->WaitForLine("Executing serv_dest")) << agent_->Read();
  Send({{"cmd", "uci"}, {"cmd_line", "fw1"}}, "kelvane/systems/router");
  auto stats = sub_->WaitFor("kelvane/systems/router/stats", 60s);
  EXPECT_TRUE(stats) << "fw1 was lost";
  if (stats) {
    EXPECT_EQ(stats->payload, R"({"vpnclient1": "2", "vpnclient2": "2", "mail_nas": "available", )"
                              R"("mail_rasp": "available", "serv_dest": "10.0.0.5", "fw": 1})");
  }
  EXPECT_TRUE(LogHas("INFO | firewall restarted"));
  EXPECT_EQ(WaitForCalls("router_cmd.sh", 1).size(), 1u);  // started without waiting
  EXPECT_EQ(testing_support::ReadFile(order), "service\nrouter_cmd\n") << "fw1 ran before serv_dest ended";
  EXPECT_EQ(CallsOf("service"), (Calls{{"restart_firewall"}}));

  EXPECT_EQ(sub_->Count(stat), 1u) << "the broker dropped the session (will \"off\")";
  EXPECT_EQ(announcements(), 1u) << "the session was made again";
  const auto out = agent_->Lines();
  EXPECT_EQ(std::count(out.begin(), out.end(), "Connected with result code 0"), 1);
}

// A ban-list refresh that takes 12 s, longer than a waited program's usual
// deadline, is not stopped half-way: it runs to its end, the record follows
// it, and the session stays up meanwhile.
TEST_F(E2ECommands, BanListRefreshRunsToItsEndAndTheSessionStays) {
  const std::string done = dir_.Sub("refreshed");
  Stub("BANIP_INIT_PATH", "banip", "sleep 12; echo \"$1\" >> '" + done + "'");
  env_["RELAYMON_BANIP_BLACKLIST_PATH"] = dir_.Sub("blacklist");
  StartAgent();
  const std::string stat = kCommandTopic + "/stat";
  ASSERT_EQ(sub_->Count(stat), 1u);

  Send({{"cmd", "banip"}, {"status", "ban"}, {"target", "203.0.113.9"}});
  auto record = sub_->WaitFor("kelvane/systems/router/stats", 60s);
  ASSERT_TRUE(record) << agent_->Read();
  EXPECT_EQ(testing_support::ReadFile(done), "refresh\n") << "the refresh was stopped before its end";
  for (const auto& line : Log()) EXPECT_EQ(line.find("Stopped at its deadline"), std::string::npos) << line;
  EXPECT_EQ(sub_->Count(stat), 1u) << "the broker dropped the session (will \"off\")";
}

TEST_F(E2ECommands, MachineCommandsRunTheirPrograms) {
  Stub("PM_SUSPEND", "pm-suspend", "echo woke up; exit 3");
  Stub("DISTRIB_SYSTEMCTL_PATH", "systemctl");
  Stub("XRANDR", "xrandr");
  Stub("XRANDR_PATH", "xrandr-path");
  // A machine with four CPUs: the figure is that of cpu3 since boot.
  WriteFile(dir_.Sub("stat"),
            "cpu  100 0 100 800 0 0 0 0 0 0\ncpu0 10 0 10 80 0 0 0 0 0 0\n"
            "cpu1 20 0 20 60 0 0 0 0 0 0\ncpu2 30 0 30 40 0 0 0 0 0 0\n"
            "cpu3 62 0 63 125 0 0 0 0 0 0\nintr 1 2 3\nctxt 5\n");
  env_["RELAYMON_PROC_STAT_PATH"] = dir_.Sub("stat");
  StartAgent();

  Send({{"cmd", "stats"}});
  auto figures = Reply("kelvane/status/" + kHost);
  ASSERT_TRUE(figures) << agent_->Read();
  EXPECT_FALSE(figures->retain);
  auto parsed = nlohmann::json::parse(figures->payload);
  EXPECT_EQ(figures->payload.substr(0, 18), R"({"cpu": 50, "mem":)");
  EXPECT_TRUE(parsed["mem"].is_number_integer());
  EXPECT_GE(parsed["mem"].get<int>(), 0);
  EXPECT_LE(parsed["mem"].get<int>(), 100);

  Send({{"cmd", "getstats"}});
  auto sensors = Reply("kelvane/monitor/" + kHost);
  ASSERT_TRUE(sensors);
  EXPECT_EQ(sensors->payload,
            R"({"mb_temp":0,"mem_usage":0,"cpu_temp":0,"cpu_usage":0,"gpu_temp":0,"gpu_usage":0})");

  Send({{"cmd", "suspend"}});
  ASSERT_TRUE(agent_->WaitForLine("woke up")) << agent_->Read();
  EXPECT_TRUE(agent_->WaitForLine("3"));

  Send({{"cmd", "distrib"}});
  EXPECT_EQ(WaitForCalls("systemctl", 1), (Calls{{"restart", "mqtt"}}));

  Send({{"cmd", "display"}, {"target", "build"}});
  EXPECT_EQ(WaitForCalls("xrandr", 1),
            (Calls{{"--output", "HDMI-2", "--off", "--output", "DVI-I-2-1", "--off", "--output", "HDMI-1",
                    "--off", "--output", "eDP-1", "--auto", "--mode", "1920x1080"}}));
  Send({{"cmd", "xrandr"}});
  EXPECT_EQ(WaitForCalls("xrandr-path", 1), (Calls{{}}));

  const std::string out = dir_.Sub("out.txt");
  const std::string line = "echo one > '" + out + "'; echo two >> '" + out + "'";
  Send({{"cmd", "command"}, {"cmd_line", line}});
  ASSERT_TRUE(LogHas("INFO | Executed " + line));
  for (int i = 0; i < 200 && testing_support::ReadFile(out) != "one\ntwo\n"; ++i)
    std::this_thread::sleep_for(50ms);
  EXPECT_EQ(testing_support::ReadFile(out), "one\ntwo\n");
}

TEST_F(E2ECommands, BadPayloadsNeverStopTheAgent) {
  Stub("DISTRIB_SYSTEMCTL_PATH", "systemctl");
  StartAgent();
  SendRaw("hello");
  SendRaw("{\"cmd\": \"x\xff\"}");
  SendRaw(std::string(20000, '['));
  SendRaw("{}");
  SendRaw(R"({"cmd": "nas_cmd", "target": "vm1", "command": "start"})");  // no virsh here
  SendRaw(R"({"cmd": "distrib", "status": true})");
  EXPECT_EQ(WaitForCalls("systemctl", 1), (Calls{{"restart", "mqtt"}})) << agent_->Read();
  // (Under emulation the missing virsh is no failure: testing_support::kSpawnErrorsLost.)
  const size_t refused = testing_support::UnderEmulation() ? 4 : 5;
  EXPECT_TRUE(agent_->WaitForLine("not a json!", Stream::kStdout, 15s, refused)) << agent_->Read();
  EXPECT_TRUE(agent_->Running());
  EXPECT_TRUE(LogHas("INFO | True"));
  auto log = Log();
  EXPECT_NE(std::find(log.begin(), log.end(), "WARNING | Cmd not set"), log.end());
}

// A payload above the limit is dropped unread with one log line; the agent
// answers the next command, and a payload of exactly the limit is handled.
TEST_F(E2ECommands, OversizedPayloadsAreRefusedWithOneLogLine) {
  StartAgent();
  auto getstats_of_size = [](size_t size) {
    std::string head = R"({"cmd": "getstats", "action": ")", tail = R"("})";
    return head + std::string(size - head.size() - tail.size(), 'a') + tail;
  };
  SendRaw(std::string(1 << 20, 'x'));
  SendRaw(getstats_of_size(65537));
  SendRaw(getstats_of_size(65536));
  auto reply = Reply("kelvane/monitor/" + kHost);
  ASSERT_TRUE(reply) << agent_->Read(Stream::kStderr);
  EXPECT_EQ(sub_->Count("kelvane/monitor/" + kHost), 1u);
  ASSERT_TRUE(LogHas("WARNING | Message on " + kCommandTopic +
                     " refused: 65537 bytes, more than the limit of 65536"));
  auto log = Log();
  EXPECT_EQ(std::count(log.begin(), log.end(),
                       "WARNING | Message on " + kCommandTopic + " refused: 1048576 bytes, more than the limit of 65536"),
            1);
  EXPECT_EQ(agent_->Read().find("xxxxxxxxxx"), std::string::npos);  // never printed
  EXPECT_TRUE(agent_->Running());
}

// A FIFO planted at the log path, with a reader that never reads, would fill
// and hold the log lock (and with it both threads) for good. The agent
// refuses it, says so once, and goes on answering.
TEST_F(E2ECommands, FifoAtTheLogPathBlocksNothing) {
  const std::string fifo = dir_.Sub("relaymon.log");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0666), 0);
  int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  env_["RELAYMON_LOG_PATH"] = fifo;
  StartAgent();
  // Member lines well beyond what a pipe holds.
  for (int i = 0; i < 3; ++i) Send({{"cmd", "probe"}, {"action", std::string(60000, 'a')}});
  Send({{"cmd", "getstats"}});
  EXPECT_TRUE(Reply("kelvane/monitor/" + kHost)) << agent_->Read(Stream::kStderr);
  auto err = agent_->Lines(Stream::kStderr);
  ASSERT_EQ(err.size(), 1u);
  EXPECT_EQ(err[0], "relaymon: the log " + fifo + " is not written: not a regular file");
  char buf[16];
  EXPECT_LT(read(reader, buf, sizeof buf), 1);
  close(reader);
}

}  // namespace
