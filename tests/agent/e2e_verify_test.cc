// "relaymon --verify" against a real mosquitto with an ACL file, and
// "--settings-file" with the daemon, -p and --verify.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/agent_process.h"
#include "tests/support/mosquitto_broker.h"
#include "tests/support/mqtt_subscriber.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tls_material.h"

namespace {

using namespace std::chrono_literals;
using testing_support::AgentProcess;
using testing_support::MosquittoBroker;
using testing_support::MqttSubscriber;
using testing_support::TempDir;
using Stream = AgentProcess::Stream;

// Starts relaymon as a child process, mostly against a real broker on loopback, and compares its
// exit status and printed lines with expected text. A test prepares the broker, ACL or settings
// file first, builds the child's environment, and for a check waits for the exit before reading
// the output, so that the lines are complete. Lines are then picked by their prefix and counted.
// Where delivery matters, a second MQTT client subscribes before the child starts and records what
// the broker passes on. This node name goes into the children's environments, and the expected
// texts that spell out "verifyhost" must agree with it.
constexpr const char* kNode = "verifyhost";

// The words are taken by value, so putting the program's path in front changes this copy and
// callers pass arguments alone.
std::vector<std::string> Relaymon(std::vector<std::string> words) {
  words.insert(words.begin(), AgentProcess::RelaymonPath());
  return words;
}

// A reverse search from position 0 can match at index 0 and nowhere else, which makes it a prefix
// test. An empty head matches any string.
bool StartsWith(const std::string& s, const std::string& head) { return s.rfind(head, 0) == 0; }

// Order and duplicates are kept. Callers rely on both: a size of 1 means the line was printed
// exactly once, and a whole result can be compared with an expected sequence.
std::vector<std::string> LinesStartingWith(const std::vector<std::string>& lines, const std::string& head) {
  std::vector<std::string> out;
  std::copy_if(lines.begin(), lines.end(), std::back_inserter(out), [&](const auto& l) { return StartsWith(l, head); });
  return out;
}

// A broker whose user (the agent's) has the rights `acl` gives it; with
// `tls`, it speaks only TLS.
class AclBroker {
 public:
  // The ACL file has to be written before the broker is made, because the configuration passed to
  // the broker names its path. The "user" line comes first so that the topic rules after it apply
  // to that user and not to anonymous clients. A null `tls` selects the plain listener.
  explicit AclBroker(const std::string& acl, const testing_support::BrokerTls* tls = nullptr) {
    testing_support::WriteFile(dir_.Sub("acl"), "user tobryn\n" + acl, 0644);
    const std::string config = "acl_file " + dir_.Sub("acl") + "\n";
    broker_ = tls != nullptr ? std::make_unique<MosquittoBroker>(*tls, config) : std::make_unique<MosquittoBroker>(config);
  }
  MosquittoBroker& operator*() { return *broker_; }
  MosquittoBroker* operator->() { return broker_.get(); }

 private:
  TempDir dir_;
  // Declared after dir_ and therefore destroyed before it, so the broker object does not outlive
  // the directory object that holds its ACL file. It is a pointer because it can be built only
  // once the constructor's body has written that file.
  std::unique_ptr<MosquittoBroker> broker_;
};

// With `discovery` the check also covers the Home Assistant topics, which adds a configuration
// publish and a status subscription to its lines. Without it the variable is left unset.
std::map<std::string, std::string> VerifyEnv(const MosquittoBroker& broker, bool discovery) {
  auto env = AgentProcess::BrokerEnv(broker.port(), broker.user(), broker.password(), kNode);
  if (discovery) env["RELAYMON_HA_DISCOVERY"] = "on";
  return env;
}

TEST(E2EVerify, AnAclThatGrantsAllHoldsOnEveryLineAndNothingReachesAnyone) {
  AclBroker broker("topic readwrite #\n");
  MqttSubscriber watcher(broker->port(), broker->user(), broker->password(), "#");
  // What a running daemon left: its retained "on" and a configuration.
  const std::string stat = std::string("kelvane/systems/") + kNode + "/stat";
  const std::string config = std::string("homeassistant/binary_sensor/") + kNode + "/connectivity/config";
  watcher.Publish(stat, "on", true);
  watcher.Publish(config, "{}", true);
  // The configuration was published second on the same connection, so its return shows that the
  // broker has handled the "on" as well. Both are in place before the check starts.
  ASSERT_TRUE(watcher.WaitFor(config, 5s));
  // The seeded messages must go, or they would fail the probe-topic test below and raise the exact
  // total of three.
  watcher.Clear();

  AgentProcess agent(Relaymon({"--verify"}), VerifyEnv(*broker, true));
  ASSERT_EQ(agent.WaitExit(30s), 0) << agent.Read();
  auto lines = agent.Lines();
  const std::string at = "broker 127.0.0.1:" + std::to_string(broker->port()) + ": ";
  auto broker_lines = LinesStartingWith(lines, at);
  for (const auto& line : broker_lines) EXPECT_NE(line.find(": ok"), std::string::npos) << line;
  // Each step is matched together with ": ok", so "publish kelvane/status" cannot be satisfied by
  // the line for the longer topic "kelvane/status/verifyhost".
  for (const std::string& step : std::vector<std::string>{"name", "connection", "login as user tobryn", "publish " + stat,
                                  "publish kelvane/status", "publish " + config, "subscribe kelvane/systems/verifyhost",
                                  "subscribe homeassistant/status"})
    EXPECT_EQ(LinesStartingWith(broker_lines, at + step + ": ok").size(), 1u) << step << "\n" << agent.Read();
  EXPECT_EQ(lines.front(), "machine verifyhost (role other, Linux), settings from the environment");
  EXPECT_EQ(LinesStartingWith(lines, "entities: Home Assistant is offered 7: Connected (binary_sensor), ").size(), 1u);
  EXPECT_EQ(LinesStartingWith(lines, "commands: command, nas_cmd, ").size(), 1u);
  EXPECT_EQ(lines.back(), "result: ok, the set-up holds");
  EXPECT_TRUE(agent.Read(Stream::kStderr).empty()) << agent.Read(Stream::kStderr);

  // No one received anything but the probes below the subscribed topics,
  // and nothing was retained.
  // The broker handles one packet after another: once a marker sent now has
  // come back, whatever the check made it deliver has come too.
  watcher.Publish("marker", "end");
  ASSERT_TRUE(watcher.WaitFor("marker", 5s));
  for (const auto& m : watcher.messages()) {
    if (m.topic == "marker") continue;
    EXPECT_NE(m.topic.find("/relaymon-verify-"), std::string::npos) << m.topic << " " << m.payload;
    EXPECT_FALSE(m.retain) << m.topic;
  }
  EXPECT_EQ(watcher.messages().size(), 3u);  // the command topic's and the controller status topic's, the marker
  // What the daemon left is there as it was.
  MqttSubscriber later(broker->port(), broker->user(), broker->password(), stat);
  // A fresh subscription is needed here: the broker sends a stored message with the retain flag
  // set when a client subscribes, whereas the watcher was already subscribed and would not be sent
  // it again.
  auto kept = later.WaitFor(stat, 5s);
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->payload, "on");
  EXPECT_TRUE(kept->retain);
}

// A right to receive that no message shows is said, and is no problem: the
// least an agent needs names each topic, and a probe below the command
// topic can then not come back. A retained message on the topic shows it.
TEST(E2EVerify, AReadRightIsShownWhereAMessageCanShowIt) {
  // The three topics the agent publishes on without discovery. Granting them keeps the publish
  // steps from failing, so the cases differ in the command topic alone; the count of three publish
  // lines below matches this list.
  const std::string writes =
      "topic write kelvane/status\ntopic write kelvane/status/verifyhost\ntopic write kelvane/systems/verifyhost/stat\n";
  struct Case {
    const char* name;
    std::string acl;
    bool retained;  // a retained message waits on the command topic
    // Compared as a prefix. The probe texts stop at "relaymon-verify-" because the rest of the
    // probe's topic is not fixed here.
    std::string line;  // the command topic's line, after "subscribe kelvane/systems/verifyhost: "
    std::string result;
  };
  const std::string not_shown = "result: ok, the set-up holds as far as it can be shown (1 right not shown, see above)";
  // The first two cases fail to show the right at different points. With "topic read" on the exact
  // topic, the probe one level below may not even be published. With "topic write #" the probe is
  // published but never comes back. Both still exit with 0, and the result line counts 1 right not
  // shown.
  const Case cases[] = {
      {"the topic alone", "topic read kelvane/systems/verifyhost\n" + writes, false,
       "not shown: user tobryn may not publish on kelvane/systems/verifyhost/relaymon-verify-", not_shown},
      {"no read at all", "topic write #\n", false,
       "not shown: a probe on kelvane/systems/verifyhost/relaymon-verify-", not_shown},
      {"the topic alone, with a retained message", "topic readwrite kelvane/systems/verifyhost\n" + writes, true,
       "ok (commands; a message on the topic itself came through)", "result: ok, the set-up holds"},
      {"the topics below", "topic readwrite kelvane/systems/verifyhost/#\n" + writes, false,
       "ok (commands; a probe on kelvane/systems/verifyhost/relaymon-verify-", "result: ok, the set-up holds"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AclBroker broker(c.acl);
    // The seeding client lives in this block and is gone before the agent starts. It logs in as
    // the same user as the agent, so this case's ACL needs readwrite on the topic: write to leave
    // the message, read to see it return.
    if (c.retained) {
      MqttSubscriber controller(broker->port(), broker->user(), broker->password(), "kelvane/systems/verifyhost");
      controller.Publish("kelvane/systems/verifyhost", "{}", true);
      // Seeing the message come back proves that the broker has it before the check subscribes.
      ASSERT_TRUE(controller.WaitFor("kelvane/systems/verifyhost", 5s));
    }
    AgentProcess agent(Relaymon({"--verify"}), VerifyEnv(*broker, false));
    ASSERT_EQ(agent.WaitExit(30s), 0) << agent.Read();
    auto lines = agent.Lines();
    const std::string at = "broker 127.0.0.1:" + std::to_string(broker->port()) + ": ";
    EXPECT_EQ(LinesStartingWith(lines, at + "subscribe kelvane/systems/verifyhost: " + c.line).size(), 1u)
        << agent.Read();
    EXPECT_EQ(LinesStartingWith(lines, at + "publish ").size(), 3u);
    EXPECT_EQ(lines.back(), c.result);
  }
}

TEST(E2EVerify, AnAclThatDeniesANeededTopicNamesItAndExitsOne) {
  struct Case {
    const char* name;
    std::string acl;
    std::string problem;  // the line's beginning, after the broker's address
  };
  // In the first case "kelvane/status/+" needs exactly one level after the slash, so it covers
  // kelvane/status/verifyhost but not kelvane/status itself, leaving one refusal.
  // "kelvane/systems/verifyhost/#" does include its parent topic. In the second case the deny rule
  // wins over the broad readwrite grant.
  const Case cases[] = {
      {"the announcement topic cannot be written",
       "topic read #\ntopic write kelvane/systems/verifyhost/#\ntopic write kelvane/status/+\n",
       "publish kelvane/status: refused (not authorised): grant user tobryn write on kelvane/status in the broker's "
       "ACL (the connect announcement)"},
      {"the stat topic cannot be written", "topic readwrite #\ntopic deny kelvane/systems/verifyhost/stat\n",
       "publish kelvane/systems/verifyhost/stat: refused (not authorised): grant user tobryn write on "
       "kelvane/systems/verifyhost/stat"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AclBroker broker(c.acl);
    AgentProcess agent(Relaymon({"--verify"}), VerifyEnv(*broker, false));
    ASSERT_EQ(agent.WaitExit(30s), 1) << agent.Read();
    auto lines = agent.Lines();
    const std::string at = "broker 127.0.0.1:" + std::to_string(broker->port()) + ": ";
    EXPECT_EQ(LinesStartingWith(lines, at + c.problem).size(), 1u) << agent.Read();
    // Exactly one problem: a refused topic must not make the other steps fail with it.
    EXPECT_EQ(lines.back(), "result: 1 problem") << agent.Read();
  }
}

// Over TLS the probes show the same: the daemon's TLS set-up, a refused
// topic named, and nothing delivered.
TEST(E2EVerify, OverTlsTheSameProbesHold) {
  // One set of material serves both sides: the broker gets the certificate and key, while the
  // watcher and the agent get the CA file to verify them with.
  testing_support::TlsMaterial tls;
  testing_support::BrokerTls files{tls.ca(), tls.server_cert(), tls.server_key()};
  // The deny rule names the exact topic, so kelvane/status/verifyhost stays writable and the
  // result is 1 problem, from the ACL and not from TLS.
  AclBroker broker("topic readwrite #\ntopic deny kelvane/status\n", &files);
  MqttSubscriber watcher(broker->port(), broker->user(), broker->password(), "#", tls.ca());
  auto env = VerifyEnv(*broker, false);
  env["RELAYMON_MQTT_CAFILE"] = tls.ca();
  AgentProcess agent(Relaymon({"--verify"}), env);
  ASSERT_EQ(agent.WaitExit(30s), 1) << agent.Read();
  auto lines = agent.Lines();
  const std::string at = "broker 127.0.0.1:" + std::to_string(broker->port()) + ": ";
  EXPECT_EQ(LinesStartingWith(lines, at + "connection: ok (TLS, the broker's certificate verified)").size(), 1u)
      << agent.Read();
  EXPECT_EQ(LinesStartingWith(lines, at + "publish kelvane/status: refused (not authorised)").size(), 1u);
  EXPECT_EQ(LinesStartingWith(lines, at + "publish kelvane/systems/verifyhost/stat: ok").size(), 1u);
  EXPECT_EQ(LinesStartingWith(lines, at + "subscribe kelvane/systems/verifyhost: ok").size(), 1u);
  EXPECT_EQ(lines.back(), "result: 1 problem");
  // The marker is sent after the agent has exited, so once it returns, deliveries caused by the
  // check have arrived as well.
  watcher.Publish("marker", "end");
  ASSERT_TRUE(watcher.WaitFor("marker", 5s));
  for (const auto& m : watcher.messages())
    EXPECT_TRUE(m.topic == "marker" || m.topic.find("/relaymon-verify-") != std::string::npos) << m.topic;
}

TEST(E2EVerify, EachBrokerInOrderWithTheBrokersAnswer) {
  MosquittoBroker broker;
  const int nothing = testing_support::FreeLoopbackPort();
  // The user is right and the password wrong, so the second broker is reached and then refuses the
  // login.
  auto env = AgentProcess::BrokerEnv(broker.port(), broker.user(), "wrong", kNode);
  // Each entry carries its own port. The unreachable broker comes first to show that its failure
  // does not keep the check from going on to the next.
  env["RELAYMON_MQTT_HOST"] = "127.0.0.1:" + std::to_string(nothing) + ",127.0.0.1:" + std::to_string(broker.port());
  AgentProcess agent(Relaymon({"--verify"}), env);
  ASSERT_EQ(agent.WaitExit(30s), 1) << agent.Read();
  auto lines = LinesStartingWith(agent.Lines(), "broker ");
  const std::string first = "broker 127.0.0.1:" + std::to_string(nothing) + ": ";
  const std::string second = "broker 127.0.0.1:" + std::to_string(broker.port()) + ": ";
  const std::vector<std::string> expected = {
      first + "name: ok (resolves to 127.0.0.1)",
      first + "connection: Cannot connect to the MQTT broker 127.0.0.1:" + std::to_string(nothing) +
          ": Connection refused: check that the broker runs there",
      second + "name: ok (resolves to 127.0.0.1)",
      second + "connection: ok (the broker's socket may have the password)",
      second + "login as user tobryn: the broker refused the login of user tobryn: not authorised: check "
               "RELAYMON_MQTT_USER, the password and the broker's password file",
  };
  // Comparing the whole list also proves what is absent: the first broker's lines end at the
  // failed connection, the second's at the refused login, and neither has a publish or subscribe
  // line.
  EXPECT_EQ(lines, expected) << agent.Read();
  EXPECT_EQ(agent.Lines().back(), "result: 2 problems");
}

TEST(E2EVerify, AnUnusableSettingEndsTheCheckAtTheSettings) {
  AgentProcess agent(Relaymon({"--verify"}), {{"RELAYMON_MQTT_PORT", "abc"}, {"RELAYMON_NODE_NAME", kNode}});
  EXPECT_EQ(agent.WaitExit(), 1);
  // The complete output is compared, so a machine, entities or broker line after the bad setting
  // would fail the test.
  EXPECT_EQ(agent.Read(), "settings: RELAYMON_MQTT_PORT: \"abc\" is not a port number (1 to 65535)\nresult: 1 problem\n");
  EXPECT_EQ(agent.Read(Stream::kLog), "") << "the check writes no log";
}

// The settings file takes the place of the environment for the names it
// sets, for the daemon, -p and --verify alike.
class E2ESettingsFile : public ::testing::Test {
 protected:
  // A file naming the broker (quoted, as systemd allows), the user and the
  // password; the environment names a broker where nothing listens.
  void WriteSettings(const std::string& extra = "") {
    testing_support::WriteFile(file_,
                               "# relaymon's settings\n"
                               "RELAYMON_MQTT_PORT=\"" + std::to_string(broker_.port()) + "\"\n"
                               "RELAYMON_MQTT_USER = " + broker_.user() + "\n"
                               "RELAYMON_MQTT_PASSWORD='" + broker_.password() + "'\n" + extra,
                               0600);
  }
  // User and password are wrong here too, so a login can succeed only if the file's values
  // replaced these.
  std::map<std::string, std::string> Env() const {
    return AgentProcess::BrokerEnv(testing_support::FreeLoopbackPort(), "someone", "else", kNode);
  }

  MosquittoBroker broker_;
  TempDir dir_;
  // Initialised from dir_, which must stay declared above it. This is just a path; the file
  // appears when WriteSettings runs.
  std::string file_ = dir_.Sub("relaymon.env");
};

TEST_F(E2ESettingsFile, PublishAndVerifyUseTheFilesSettings) {
  WriteSettings("stray line\n");
  MqttSubscriber sub(broker_.port(), broker_.user(), broker_.password(), "a/b");
  {
    AgentProcess agent(Relaymon({"--settings-file", file_, "-p", "-t", "a/b", "-m", "hello"}), Env());
    // Publishing tolerates the stray line: it warns on stderr, sends the message and exits with 0.
    // The check below counts the same line as a problem and exits with 1, although its login
    // succeeds.
    ASSERT_EQ(agent.WaitExit(), 0) << agent.Read(Stream::kStderr);
    EXPECT_EQ(agent.Read(Stream::kStderr),
              "relaymon: " + file_ + ": line 5 skipped: it has no \"=\" (a setting is NAME=value)\n");
    ASSERT_TRUE(sub.WaitFor("a/b", 10s));
  }
  AgentProcess agent(Relaymon({"--settings-file=" + file_, "--verify"}), Env());
  ASSERT_EQ(agent.WaitExit(30s), 1) << agent.Read();
  auto lines = agent.Lines();
  EXPECT_EQ(lines[0], "machine verifyhost (role other, Linux), settings from " + file_ + " and the environment");
  EXPECT_EQ(lines[1], "settings: " + file_ + ": line 5 skipped: it has no \"=\" (a setting is NAME=value)");
  EXPECT_EQ(LinesStartingWith(lines, "broker 127.0.0.1:" + std::to_string(broker_.port()) + ": login as user " +
                                         broker_.user() + ": ok")
                .size(),
            1u)
      << agent.Read();
  EXPECT_EQ(lines.back(), "result: 1 problem");
}

TEST_F(E2ESettingsFile, TheDaemonRunsOnTheFileAndItsChildrenSeeWhatTheUnitsWould) {
  WriteSettings("RELAYMON_TEST_MARK=from the file\n");
  MqttSubscriber sub(broker_.port(), broker_.user(), broker_.password(), "#");
  AgentProcess agent(Relaymon({"--settings-file", file_}), Env());
  auto on = sub.WaitFor(std::string("kelvane/systems/") + kNode + "/stat", 15s);
  ASSERT_TRUE(on) << agent.Read() << agent.Read(Stream::kStderr);
  EXPECT_EQ(on->payload, "on");
  const std::string dump = dir_.Sub("child.env");
  std::vector<std::string> seen;
  // The command is not retained, so one sent before the daemon has subscribed is lost. It is sent
  // again, with up to 200 ms of waiting per round, until the dump file has content. Repeats do no
  // harm, since each run overwrites the file.
  for (int i = 0; i < 100 && seen.empty(); ++i) {
    sub.Publish(std::string("kelvane/systems/") + kNode, R"({"cmd": "command", "cmd_line": "env > )" + dump + R"("})");
    agent.WaitForLine("Executed env > " + dump, Stream::kStdout, 200ms);
    seen = testing_support::ReadLines(dump);
  }
  auto has = [&](const std::string& entry) { return std::find(seen.begin(), seen.end(), entry) != seen.end(); };
  EXPECT_TRUE(has("RELAYMON_TEST_MARK=from the file"));
  // The environment says "someone", so this entry shows that the file's value also replaces an
  // inherited one for child processes.
  EXPECT_TRUE(has("RELAYMON_MQTT_USER=" + broker_.user()));
  // The password is in the settings file and the daemon logs in with it, yet it must not be handed
  // on to the commands it runs.
  for (const auto& line : seen) EXPECT_FALSE(StartsWith(line, "RELAYMON_MQTT_PASSWORD=")) << line;
}

TEST_F(E2ESettingsFile, AFileThatCannotBeUsedStopsTheStart) {
  const std::string missing = dir_.Sub("missing.env");
  const std::string binary = dir_.Sub("binary.env");
  testing_support::WriteFile(binary, "RELAYMON_MQTT_USER=caf\xe9\n");
  const std::pair<std::string, std::string> cases[] = {
      {missing, "cannot read the settings file " + missing + ": No such file or directory"},
      {binary, "the settings file " + binary + " cannot be used: line 1 is not UTF-8 text: systemd refuses the whole file"},
  };
  // The same problem text is reported differently by mode: publishing puts it on stderr after
  // "relaymon: " and exits with 2, while the check prints it on stdout after "settings: " and
  // exits with 1.
  for (const auto& [path, problem] : cases) {
    SCOPED_TRACE(path);
    {
      AgentProcess agent(Relaymon({"--settings-file", path, "-p", "-t", "a", "-m", "b"}), Env());
      EXPECT_EQ(agent.WaitExit(), 2);
      EXPECT_EQ(agent.Read(Stream::kStderr), "relaymon: " + problem + "\n");
      EXPECT_EQ(agent.Read(), "");
    }
    AgentProcess agent(Relaymon({"--settings-file", path, "--verify"}), Env());
    EXPECT_EQ(agent.WaitExit(), 1);
    EXPECT_EQ(agent.Read(), "settings: " + problem + "\nresult: 1 problem\n");
  }
}

}  // namespace

namespace {

// What the check lists follows the machine's command policy: only the
// allowed commands, no button of a refused one, and the named commands of
// its file; an unusable policy is a problem of the settings.
TEST(E2EVerify, EntitiesAndCommandsFollowTheCommandPolicy) {
  TempDir dir;
  const std::string file = dir.Sub("commands.conf");
  testing_support::WriteFile(file, "[backup]\nrun = /usr/local/bin/backup --full\n");
  ASSERT_EQ(chmod(file.c_str(), 0600), 0);
  // The port has no listener, which is enough here: the entities and commands lines are expected
  // even though no broker can be reached.
  std::map<std::string, std::string> env = {{"RELAYMON_NODE_NAME", kNode},
                                            {"RELAYMON_MQTT_PORT", std::to_string(testing_support::FreeLoopbackPort())},
                                            {"RELAYMON_HA_DISCOVERY", "on"},
                                            {"RELAYMON_COMMANDS", "stats,command"},
                                            {"RELAYMON_COMMAND_FILE", file}};
  AgentProcess agent(Relaymon({"--verify"}), env);
  EXPECT_EQ(agent.WaitExit(30s), 1);  // no broker answers
  const auto lines = agent.Lines();
  const auto entities = LinesStartingWith(lines, "entities: ");
  ASSERT_EQ(entities.size(), 1u) << agent.Read();
  EXPECT_NE(entities[0].find("Publish statistics (button)"), std::string::npos) << entities[0];
  EXPECT_EQ(entities[0].find("Suspend"), std::string::npos) << entities[0];
  EXPECT_NE(entities[0].find("backup (button)"), std::string::npos) << entities[0];
  // The setting says "stats,command" but the line reads "command, stats", so the output does not
  // follow the order of the setting. From the command file only the name "backup" is listed, not
  // the program it runs.
  EXPECT_EQ(LinesStartingWith(lines, "commands: "),
            std::vector<std::string>{"commands: command, stats; command lines only by name, from " + file +
                                     ": backup"});

  // Just this entry changes and the command file stays usable, so the settings problem comes from
  // the unknown name "nope".
  env["RELAYMON_COMMANDS"] = "stats,nope";
  AgentProcess refused(Relaymon({"--verify"}), env);
  EXPECT_EQ(refused.WaitExit(30s), 1);
  EXPECT_EQ(LinesStartingWith(refused.Lines(), "settings: RELAYMON_COMMANDS").size(), 1u) << refused.Read();
}

}  // namespace
