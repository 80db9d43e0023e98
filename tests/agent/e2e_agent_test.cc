// relaymon run as a real child process against a real mosquitto broker,
// with stub scripts standing in for the router's and the NAS's programs.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <thread>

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

// Each test runs relaymon as a child and judges it only from outside: by the messages a subscriber
// receives, its stdout, stderr and log, and the calls the stubs record. The fixture holds one
// broker and one scratch directory, and gtest builds a new fixture for each test, so neither
// carries over to the next. Env() ties an agent to both; a test that needs other settings edits
// the returned map before it constructs the AgentProcess. Where a live message matters, the
// subscriber normally comes before the agent, because the broker hands an unretained message only
// to those already subscribed.
class E2EAgent : public ::testing::Test {
 protected:
  std::map<std::string, std::string> Env(const std::string& node) {
    return AgentProcess::IsolatedHostEnv(broker_.port(), broker_.user(), broker_.password(), node, dir_.path());
  }
  // The filter "#" matches every topic that does not begin with "$", so one subscriber can be
  // asked about several topics of the same run.
  std::unique_ptr<MqttSubscriber> Subscribe() {
    return std::make_unique<MqttSubscriber>(broker_.port(), broker_.user(), broker_.password(), "#");
  }
  // A subscriber that arrives after the publish gets it only if it was retained.
  void ExpectRetained(const std::string& topic, const std::string& payload) {
    MqttSubscriber late(broker_.port(), broker_.user(), broker_.password(), topic);
    auto m = late.WaitFor(topic, 10s);
    // ASSERT_TRUE returns from this helper only: it keeps an empty m from being dereferenced
    // below, but the calling test carries on with its next statement.
    ASSERT_TRUE(m) << topic << " was not retained";
    EXPECT_EQ(m->payload, payload);
    // The broker sets this flag on a stored message it delivers to a new subscription. Checking it
    // tells the stored copy from a live publish that happens to arrive within the ten seconds.
    EXPECT_TRUE(m->retain);
  }
  // The payload is compared byte for byte, so the single quotes and the uneven spacing after the
  // colons are part of the expectation. `host` must be given in lower case: the node "E2EDesk" is
  // announced as "e2edesk".
  static std::string Announcement(const std::string& host) {
    return "{'action':'connect', 'system':'" + host +
           "', 'ip': '127.0.0.1', 'mac':'00:11:22:aa:bb:cc', 'ver':'1.3'}";
  }

  MosquittoBroker broker_;
  TempDir dir_;
};

TEST_F(E2EAgent, AnnouncesItselfRetainsOnAndLeavesWillOff) {
  auto sub = Subscribe();
  AgentProcess agent({AgentProcess::RelaymonPath()}, Env("E2EDesk"));

  auto ann = sub->WaitFor("kelvane/status");
  ASSERT_TRUE(ann) << agent.Read(Stream::kStderr);
  EXPECT_EQ(ann->payload, Announcement("e2edesk"));
  EXPECT_FALSE(ann->retain);
  ASSERT_TRUE(sub->WaitFor("kelvane/systems/e2edesk/stat", 10s,
                           [](const ReceivedMessage& m) { return m.payload == "on"; }));

  // The handler prints this line after "Connected with result code 0", so waiting for it
  // guarantees that the snapshot taken below holds both.
  ASSERT_TRUE(agent.WaitForLine("kelvane/systems/e2edesk"));
  // Start-up's lines come first; the connect handler's lines follow on the
  // network thread, between whatever the periodic loop prints meanwhile.
  auto out = agent.Lines();
  // Seven is the five start-up lines compared next plus the handler's two.
  ASSERT_GE(out.size(), 7u);
  EXPECT_EQ(std::vector<std::string>(out.begin(), out.begin() + 5),
            (std::vector<std::string>{"e2edesk", "OS : Linux", "MAC : 00:11:22:aa:bb:cc", "SYSTEM : e2edesk",
                                      "IP : 127.0.0.1"}));
  auto connected = std::find(out.begin(), out.end(), "Connected with result code 0");
  // A missing "Connected" line fails here as well: find() then returns out.end(), which is less
  // than no other position.
  EXPECT_LT(connected, std::find(out.begin(), out.end(), "kelvane/systems/e2edesk"));

  std::vector<std::string> log;
  // Drops the first 22 characters, the part before the level, which leaves text such as "INFO | OS
  // : Linux". substr() throws if a line is shorter than that.
  for (const auto& line : agent.Lines(Stream::kLog)) log.push_back(line.substr(22));
  ASSERT_GE(log.size(), 12u);
  EXPECT_EQ(std::vector<std::string>(log.begin(), log.begin() + 10),
            (std::vector<std::string>{"INFO | 0", "INFO | Starting : " + std::string(platform::RELAYMON_VERSION), "DEBUG | Getting running proccesses",
                                      "DEBUG | done", "INFO | Starting daemon in versin : " + std::string(platform::RELAYMON_VERSION),
                                      "INFO | OS : Linux", "INFO | MAC : 00:11:22:aa:bb:cc",
                                      "INFO | SYSTEM : e2edesk", "INFO | IP : 127.0.0.1", "INFO | 127.0.0.1"}));
  auto logged = std::find(log.begin(), log.end(), "INFO | Connected with result code 0");
  ASSERT_NE(logged, log.end());
  EXPECT_EQ(*(logged + 1), "INFO | kelvane/systems/e2edesk");

  // A late subscriber still sees "on": it was retained.
  MqttSubscriber late(broker_.port(), broker_.user(), broker_.password(), "kelvane/systems/e2edesk/stat");
  auto on = late.WaitFor("kelvane/systems/e2edesk/stat");
  ASSERT_TRUE(on);
  EXPECT_EQ(on->payload, "on");
  EXPECT_TRUE(on->retain);

  // Killed without a disconnect: the broker publishes the will, not retained.
  agent.Kill(SIGKILL);
  // This subscriber has already been given the retained "on" for the same topic, so the predicate
  // is needed to wait for the later "off".
  auto off = late.WaitFor("kelvane/systems/e2edesk/stat", 15s,
                          [](const ReceivedMessage& m) { return m.payload == "off"; });
  ASSERT_TRUE(off);
  EXPECT_FALSE(off->retain);
}

TEST_F(E2EAgent, SubscribesToItsCommandTopic) {
  AgentProcess agent({AgentProcess::RelaymonPath()}, Env("cmdhost"));
  ASSERT_TRUE(agent.WaitForLine("kelvane/systems/cmdhost")) << agent.Read(Stream::kStderr);
  auto sub = Subscribe();
  ASSERT_TRUE(sub->WaitFor("kelvane/systems/cmdhost/stat"));  // retained "on": the handler has finished
  // Sent unretained, so it reaches the agent only if the subscription is already in place; hence
  // the two waits above. A payload that does not parse is enough to prove delivery without running
  // any command.
  sub->Publish("kelvane/systems/cmdhost", "this is not json");
  EXPECT_TRUE(agent.WaitForLine("not a json!")) << agent.Read();
}

TEST_F(E2EAgent, BrokerRestartBringsASecondAnnouncementOnAndSubscription) {
  AgentProcess agent({AgentProcess::RelaymonPath()}, Env("restarter"));
  ASSERT_TRUE(agent.WaitForLine("Connected with result code 0")) << agent.Read(Stream::kStderr);
  ASSERT_TRUE(agent.WaitForLine("kelvane/systems/restarter"));

  broker_.Stop();
  broker_.Start();  // same port, no persistence: nothing retained survives
  auto sub = Subscribe();
  // The last argument asks for the second occurrence. The first was printed before the restart and
  // would satisfy the wait at once.
  ASSERT_TRUE(agent.WaitForLine("Connected with result code 0", Stream::kStdout, 30s, 2)) << agent.Read();
  auto ann = sub->WaitFor("kelvane/status", 15s);
  ASSERT_TRUE(ann);
  EXPECT_EQ(ann->payload, Announcement("restarter"));
  ASSERT_TRUE(sub->WaitFor("kelvane/systems/restarter/stat", 10s,
                           [](const ReceivedMessage& m) { return m.payload == "on"; }));
  // The restarted broker began with nothing stored, so this "on" can only come from the agent's
  // second connection.
  ExpectRetained("kelvane/systems/restarter/stat", "on");

  // The new broker knows no earlier subscription either, so an answer to this message shows that
  // the agent subscribed again.
  sub->Publish("kelvane/systems/restarter", "{broken");
  EXPECT_TRUE(agent.WaitForLine("not a json!")) << agent.Read();
}

// One retained publish on the command topic (by mistake, or by anyone who
// may write there) must not become a command at every start and every
// reconnection. The broker keeps its retained messages across its restart.
TEST_F(E2EAgent, ARetainedCommandRunsOnlyWhenTheSettingSaysSo) {
  TempDir store;
  std::filesystem::permissions(store.path(), std::filesystem::perms::all);  // the broker drops root
  // The fixture's broker forgets retained messages when it restarts, so this test runs a second
  // one that stores them; broker_ plays no part here.
  MosquittoBroker kept("persistence true\npersistence_location " + store.path() + "/\n");
  const std::string topic = "kelvane/systems/keeper";
  const std::string retained_marker = dir_.Sub("retained-ran");
  {
    MqttSubscriber writer(kept.port(), kept.user(), kept.password(), topic);
    // The final `true` makes the publish retained. The command appends with >>, so the number of
    // "ran" lines in the file is the number of times it was carried out.
    writer.Publish(topic, R"({"cmd":"command","cmd_line":"echo ran >> )" + retained_marker + R"("})", true);
    // The writer is subscribed to the topic it writes to, so getting its own message back proves
    // that the broker has processed it.
    ASSERT_TRUE(writer.WaitFor(topic)) << "the broker has it";
  }
  const std::string warning = "Ignored a retained command on " + topic + ": publish commands without retain";
  for (const std::string setting : {"", "run"}) {  // the default drops
    SCOPED_TRACE("RELAYMON_RETAINED_COMMANDS=" + setting);
    // The retained message is published once and serves both settings, but the count of its runs
    // must start from nothing for each.
    std::filesystem::remove(retained_marker);
    auto env = AgentProcess::IsolatedHostEnv(kept.port(), kept.user(), kept.password(), "keeper", dir_.path());
    env["RELAYMON_RECONNECT_JITTER"] = "0";
    if (!setting.empty()) env["RELAYMON_RETAINED_COMMANDS"] = setting;
    AgentProcess agent({AgentProcess::RelaymonPath()}, env);
    // A live command behind the retained one: once it has run, the retained
    // one has been handled (one worker, in order of arrival). Sent again
    // until it runs: one sent before the subscription is lost (QoS 0).
    auto live = [&](int round) {
      // Used only to publish. Its filter is a topic nobody writes to, so the retained command is
      // not delivered to it.
      MqttSubscriber sub(kept.port(), kept.user(), kept.password(), topic + "/none");
      // Setting and round are both in the name (live-1, live-2, live-run1, live-run2), so a file
      // left by an earlier pass cannot end the wait.
      const std::string marker = dir_.Sub("live-" + setting + std::to_string(round));
      // Up to 30 sends, each followed by at most 10 waits of 50 ms, give the agent about 15
      // seconds. Repeats do no harm, since touch can run twice, and being unretained they leave
      // the stored command in place.
      for (int i = 0; i < 30 && !std::filesystem::exists(marker); ++i) {
        sub.Publish(topic, R"({"cmd":"command","cmd_line":"touch )" + marker + R"("})");
        for (int j = 0; j < 10 && !std::filesystem::exists(marker); ++j) std::this_thread::sleep_for(50ms);
      }
      EXPECT_TRUE(std::filesystem::exists(marker)) << "a live command runs\n" << agent.Read();
    };
    for (int round = 1; round <= 2; ++round) {
      SCOPED_TRACE(round == 1 ? "start" : "reconnection");
      if (round == 2) {
        kept.Stop();
        kept.Start();
      }
      ASSERT_TRUE(agent.WaitForLine("Connected with result code 0", Stream::kStdout, 30s, round)) << agent.Read();
      live(round);
      size_t warnings = 0;
      // Counts over the agent's whole log, not just this round, so the expected total grows: one
      // warning after the start, two after the reconnection.
      for (const auto& line : agent.Lines(Stream::kLog)) warnings += line.find(warning) != std::string::npos;
      std::string ran = testing_support::ReadFile(retained_marker);
      if (setting == "run") {
        EXPECT_EQ(warnings, 0u);
        EXPECT_EQ(ran, round == 1 ? "ran\n" : "ran\nran\n") << "carried out at every subscription";
      } else {
        EXPECT_EQ(warnings, static_cast<size_t>(round)) << agent.Read(Stream::kLog);
        EXPECT_EQ(ran, "") << "the retained command ran";
      }
    }
  }
}

TEST_F(E2EAgent, RouterProbePublishesStatsFromStubPrograms) {
  auto env = Env("router");
  WriteStub(dir_.Sub("nvram"), dir_.Sub("nvram.calls"),
            "case \"$2\" in\n"
            "  vpn_client1_state) echo 2 ;;\n"
            "  vpn_client2_state) echo 0 ;;\n"
            "  vts_rulelist) echo '<web>80>10.0.0.9>80>TCP><HTTPS>443>10.0.0.2>443>TCP><HTTPS>8443>10.0.0.3>443>TCP>' ;;\n"
            "esac");
  WriteStub(dir_.Sub("ncat"), dir_.Sub("ncat.calls"), "[ \"$2\" = 127.0.0.1 ]");
  env["RELAYMON_NVRAM"] = dir_.Sub("nvram");
  env["RELAYMON_NCAT"] = dir_.Sub("ncat");
  env["RELAYMON_MAIL_NAS_HOST"] = "127.0.0.1";
  env["RELAYMON_MAIL_RASP_HOST"] = "127.0.0.2";
  auto sub = Subscribe();
  AgentProcess agent({AgentProcess::RelaymonPath()}, env);

  auto stats = sub->WaitFor("home-assistant/router/hwstats", 15s);
  ASSERT_TRUE(stats) << agent.Read() << agent.Read(Stream::kStderr);
  EXPECT_EQ(stats->payload,
            R"({"vpnclient1": "2", "vpnclient2": "0", "mail_nas": "available", "mail_rasp": "unavailable", "serv_dest": "10.0.0.2"})");
  ExpectRetained("home-assistant/router/hwstats", stats->payload);
  auto nvram = testing_support::ReadInvocations(dir_.Sub("nvram.calls"));
  // A lower bound, because the agent's periodic loop may have called the stub again by now; only
  // the first calls are compared.
  ASSERT_GE(nvram.size(), 3u);
  EXPECT_EQ(nvram[0], (std::vector<std::string>{"get", "vpn_client1_state"}));
  EXPECT_EQ(nvram[2], (std::vector<std::string>{"get", "vts_rulelist"}));
  auto ncat = testing_support::ReadInvocations(dir_.Sub("ncat.calls"));
  ASSERT_GE(ncat.size(), 2u);
  EXPECT_EQ(ncat[1], (std::vector<std::string>{"-z", "127.0.0.2", "25"}));
  EXPECT_TRUE(agent.WaitForText("| INFO | Openvpn1 Status : 2\n", Stream::kLog));
}

TEST_F(E2EAgent, NasReportsEachVmStateRetained) {
  auto env = Env("NAS");  // the node name is lower-cased before every role test
  // The listing has a header, a rule, a "-" in place of an id, a name and a state that contain
  // spaces, a repeated row and a blank last line. The state of a single VM comes from the domstate
  // branches, also with a trailing blank line.
  WriteStub(dir_.Sub("virsh"), dir_.Sub("virsh.calls"),
            "if [ \"$1\" = list ]; then\n"
            "  printf ' Id   Name        State\\n----------------------------\\n'\n"
            "  printf ' 1    web         running\\n -    backup vm   shut off\\n 1    web         running\\n\\n'\n"
            "elif [ \"$2\" = web ]; then printf 'running\\n\\n'\n"
            "else printf 'shut off\\n\\n'; fi");
  env["RELAYMON_VIRSH_PATH"] = dir_.Sub("virsh");
  auto sub = Subscribe();
  AgentProcess agent({AgentProcess::RelaymonPath()}, env);

  auto web = sub->WaitFor("kelvane/systems/nas/web", 15s);
  auto backup = sub->WaitFor("kelvane/systems/nas/backup vm", 15s);
  ASSERT_TRUE(web && backup) << agent.Read() << agent.Read(Stream::kStderr);
  EXPECT_EQ(web->payload, "1");
  EXPECT_EQ(backup->payload, "0");
  ExpectRetained("kelvane/systems/nas/web", "1");
  ExpectRetained("kelvane/systems/nas/backup vm", "0");
  ASSERT_TRUE(agent.WaitForLine("kelvane/systems/nas"));
  EXPECT_EQ(sub->Count("kelvane/systems/nas/web"), 1u) << "a VM listed twice is reported once";

  auto calls = testing_support::ReadInvocations(dir_.Sub("virsh.calls"));
  // Exactly one list and one domstate for each distinct VM; asking about the repeated "web" row
  // would make it four.
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[0], (std::vector<std::string>{"list", "--all"}));
  EXPECT_EQ(calls[2], (std::vector<std::string>{"domstate", "backup vm"}));
}

TEST_F(E2EAgent, HelpAndLowerCaseSStartTheDaemon) {
  for (const char* option : {"--help", "-s", "--he"}) {
    SCOPED_TRACE(option);
    AgentProcess agent({AgentProcess::RelaymonPath(), option}, Env("opts"));
    EXPECT_TRUE(agent.WaitForLine("Connected with result code 0")) << agent.Read() << agent.Read(Stream::kStderr);
    // Nothing on stderr means that the option was neither rejected nor answered with a message
    // there.
    EXPECT_TRUE(agent.Read(Stream::kStderr).empty());
  }
}

TEST_F(E2EAgent, FirstConnectionFailureExitsOne) {
  auto env = Env("nobroker");
  // Replaces the port of the fixture's running broker with one where nothing listens, so the
  // connection attempt itself is refused.
  env["RELAYMON_MQTT_PORT"] = std::to_string(testing_support::FreeLoopbackPort());
  AgentProcess agent({AgentProcess::RelaymonPath()}, env);
  EXPECT_EQ(agent.WaitExit(), 1);
  EXPECT_NE(agent.Read(Stream::kStderr).find("Connection refused"), std::string::npos);
  // The last line of the start-up block is also the last line of output: no "Connected with result
  // code" follows it.
  EXPECT_EQ(agent.Lines().back(), "IP : 127.0.0.1");
}

TEST_F(E2EAgent, RefusedConnectionRunsTheHandlerAndKeepsRunning) {
  auto env = Env("badpass");
  env["RELAYMON_MQTT_PASSWORD"] = "not-the-password";
  AgentProcess agent({AgentProcess::RelaymonPath()}, env);
  // The broker answers with "not authorised"; the handler runs all the same.
  ASSERT_TRUE(agent.WaitForLine("Connected with result code 5")) << agent.Read();
  // Unlike an unreachable broker at start-up, which ends the process with status 1, a broker that
  // answers with a refusal leaves the daemon running.
  EXPECT_TRUE(agent.Running());
}

}  // namespace
