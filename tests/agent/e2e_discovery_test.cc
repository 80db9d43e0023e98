// Discovery for a home-automation controller, seen from the broker: the
// real relaymon against a real mosquitto, with the recorded /proc and /sys
// tree and stub programs. Every configuration is checked against what the
// controller needs and against the payloads the agent really publishes,
// and the commands they carry are sent back and carried out.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>
#include <thread>

#include "tests/support/broker_agent_test.h"

namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using testing_support::AgentProcess;
using testing_support::MqttSubscriber;
using testing_support::ReceivedMessage;
using testing_support::WriteFile;
using Stream = AgentProcess::Stream;
namespace fs = std::filesystem;

const std::string kTree = std::string(RELAYMON_TEST_FIXTURES) + "/proc-sys";

// What a controller needs of each component before it creates the entity.
const std::map<std::string, std::vector<std::string>> kRequiredKeys{
    {"sensor", {"name", "unique_id", "state_topic", "device"}},
    {"binary_sensor", {"name", "unique_id", "state_topic", "payload_on", "payload_off", "device"}},
    {"button", {"name", "unique_id", "command_topic", "payload_press", "device"}},
    {"switch", {"name", "unique_id", "command_topic", "state_topic", "payload_on", "payload_off", "device"}},
    {"notify", {"name", "unique_id", "command_topic", "command_template", "device"}},
    {"event", {"name", "unique_id", "state_topic", "event_types", "device"}},
};

struct Config {
  std::string component, object;
  json body;
};

class E2EDiscovery : public testing_support::BrokerAgentTest {
 protected:
  // The recorded tree, a MAC address, and stubs for every program a role
  // runs, each recording its calls in dir/<name>.calls.
  void Prepare(const std::string& node, std::map<std::string, std::string> extra = {}) {
    node_ = node;
    env_ = AgentProcess::BrokerEnv(broker_.port(), broker_.user(), broker_.password(), node);
    fs::copy(kTree + "/sys", dir_.Sub("sys"), fs::copy_options::recursive | fs::copy_options::skip_existing);
    for (const char* interface : {"Ethernet", "enp3s0f1"})
      WriteFile(dir_.Sub(std::string("sys/class/net/") + interface + "/address"), "00:11:22:AA:BB:CC\n");
    env_["RELAYMON_PROC_ROOT"] = kTree + "/proc";
    env_["RELAYMON_SYS_ROOT"] = dir_.Sub("sys");
    env_["RELAYMON_RAID_PATH"] = dir_.path();
    env_["RELAYMON_REBOOT_REQUIRED_PATH"] = dir_.Sub("reboot-required");
    env_["RELAYMON_BANIP_BLACKLIST_PATH"] = dir_.Sub("blacklist");
    Stub("SYSTEMCTL", "systemctl", "exit 0");
    Stub("NVRAM", "nvram", R"(case "$2" in vts_rulelist) echo '<HTTPS>443>10.0.0.2>443>TCP>' ;; *) echo 2 ;; esac)");
    Stub("NCAT", "ncat", "exit 0");
    Stub("ROUTER_CMD_PATH", "router_cmd.sh");
    Stub("BANIP_INIT_PATH", "banip");
    Stub("PM_SUSPEND", "pm-suspend");
    Stub("POWEROFF", "poweroff");
    Stub("SBIN_POWEROFF_PATH", "sbin-poweroff");
    Stub("WINDOWS_SUSPEND_COMMAND", "suspend-windows");
    // virsh lists the machines named in dir/vms, one per line; only "web" runs.
    WriteFile(dir_.Sub("vms"), "web\nbackup vm\n");
    Stub("VIRSH_PATH", "virsh",
         "if [ \"$1\" = list ]; then printf ' Id   Name   State\\n---------------\\n';\n"
         "  while IFS= read -r vm; do printf ' -    %s    shut off\\n' \"$vm\"; done < '" + dir_.Sub("vms") + "'\n"
         "elif [ \"$2\" = web ]; then echo running; else echo 'shut off'; fi");
    env_["RELAYMON_HA_DISCOVERY"] = "on";
    for (const auto& [k, v] : extra) env_[k] = v;
  }
  void Start() {
    agent_ = std::make_unique<AgentProcess>(std::vector<std::string>{AgentProcess::RelaymonPath()}, env_);
    ASSERT_TRUE(agent_->WaitForLine("kelvane/systems/" + node_)) << agent_->Read(Stream::kStderr);
  }

  // The retained configurations under `prefix`, as a subscriber arriving
  // now sees them, once `count` of them are there.
  std::map<std::string, Config> Retained(size_t count, const std::string& prefix = "homeassistant") {
    std::map<std::string, Config> out;
    for (int attempt = 0; attempt < 60; ++attempt) {
      out.clear();
      MqttSubscriber late(broker_.port(), broker_.user(), broker_.password(), prefix + "/#");
      std::this_thread::sleep_for(300ms);
      for (const auto& m : late.messages()) {
        // Only what the broker kept counts: a message that arrives live was
        // being published while this subscriber came.
        if (m.payload.empty() || !m.retain) continue;
        std::smatch parts;
        std::regex shape(prefix + "/([a-z_]+)/([A-Za-z0-9_-]+)/([A-Za-z0-9_-]+)/config");
        if (!std::regex_match(m.topic, parts, shape)) {
          ADD_FAILURE() << "unexpected topic " << m.topic;
          continue;
        }
        if (parts[2] != node_) continue;  // an earlier machine's of the same test
        json body = json::parse(m.payload, nullptr, false);
        EXPECT_TRUE(body.is_object()) << m.topic << ": " << m.payload;
        out[m.topic] = {parts[1], parts[3], body};
      }
      if (out.size() >= count) break;
    }
    return out;
  }
  const Config& Find(const std::map<std::string, Config>& configs, const std::string& object) {
    for (const auto& [topic, c] : configs)
      if (c.object == object) return c;
    static Config none;
    ADD_FAILURE() << "no configuration for " << object;
    return none;
  }
  // Sends what the controller would send for a button or a switch.
  void Send(const Config& c, const char* payload_key) {
    sub_->Publish(c.body["command_topic"].get<std::string>(), c.body[payload_key].get<std::string>());
  }
  // The latest payload on `topic`, waiting for one that `pred` accepts.
  std::string Payload(const std::string& topic, std::chrono::seconds timeout = 30s,
                      const std::function<bool(const ReceivedMessage&)>& pred = nullptr) {
    auto m = sub_->WaitFor(topic, timeout, pred);
    EXPECT_TRUE(m) << "nothing on " << topic << "\n" << agent_->Read();
    return m ? m->payload : "";
  }

  // Presses "Publish statistics" and returns the reply that two sensors read.
  std::string StatsReply(const std::map<std::string, Config>& configs) {
    Send(Find(configs, "publish_statistics"), "payload_press");
    return Payload("kelvane/status/" + node_);
  }

  // Every configuration holds its component's keys and a unique id of its
  // own, and every template names a member of the payload the agent
  // really publishes on that state topic.
  void CheckAgainstPayloads(const std::map<std::string, Config>& configs,
                            std::map<std::string, std::string> payload_of_topic) {
    // The answers to desktop messages come only when someone answers one:
    // their shape is the one the notifier publishes (its own tests).
    payload_of_topic.emplace("kelvane/notify/" + node_ + "/event", R"({"id":"n","action":null,"closed":"expired"})");
    std::set<std::string> ids;
    for (const auto& [topic, c] : configs) {
      SCOPED_TRACE(topic);
      for (const auto& key : kRequiredKeys.at(c.component)) EXPECT_TRUE(c.body.contains(key)) << key;
      ids.insert(c.body.value("unique_id", ""));
      EXPECT_EQ(c.body.value("unique_id", ""), "relaymon_" + node_ + "_" + c.object);
      if (!c.body.contains("value_template")) continue;
      std::smatch member;
      std::string tmpl = c.body["value_template"];
      ASSERT_TRUE(std::regex_search(tmpl, member, std::regex(R"(value_json\.(\w+))"))) << tmpl;
      auto payload = payload_of_topic.find(c.body["state_topic"]);
      ASSERT_NE(payload, payload_of_topic.end()) << "no payload captured on " << c.body["state_topic"];
      EXPECT_TRUE(json::parse(payload->second).contains(member[1].str()))
          << member[1] << " is not in " << payload->second;
    }
    EXPECT_EQ(ids.size(), configs.size()) << "unique ids repeat";
  }

  std::string node_;
};

TEST_F(E2EDiscovery, OffPublishesNothingUnderThePrefixAndListensToNothingMore) {
  for (std::string setting : {"", "off"}) {
    SCOPED_TRACE("RELAYMON_HA_DISCOVERY=" + setting);
    Prepare("omv");
    if (setting.empty()) env_.erase("RELAYMON_HA_DISCOVERY");
    else env_["RELAYMON_HA_DISCOVERY"] = setting;
    sub_->Clear();
    Start();
    Payload("home-assistant/omv/hwstats");  // a whole connection and a report have gone by
    sub_->Publish("homeassistant/status", "online");
    sub_->Publish("homeassistant/switch/omv/vm_web/config", "{}");
    sub_->Publish("kelvane/systems/omv", R"({"cmd":"probe"})");
    ASSERT_TRUE(agent_->WaitForLine("probe")) << agent_->Read();
    EXPECT_FALSE(agent_->WaitForText("homeassistant", Stream::kStdout, 500ms)) << "a message beside the commands arrived";
    for (const auto& m : sub_->messages())
      EXPECT_TRUE(m.topic.rfind("homeassistant/", 0) != 0 || m.payload == "online" || m.payload == "{}") << m.topic;
    agent_.reset();
  }
}

TEST_F(E2EDiscovery, AnUnusableSettingStopsTheStartWithOneLine) {
  const std::vector<std::pair<std::string, std::string>> cases{
      {"yes", "homeassistant"}, {"ON", "homeassistant"}, {"on", "ha/#"}};
  for (const auto& [enabled, prefix] : cases) {
    SCOPED_TRACE(enabled + " " + prefix);
    Prepare("desk", {{"RELAYMON_HA_DISCOVERY", enabled}, {"RELAYMON_HA_DISCOVERY_PREFIX", prefix}});
    AgentProcess agent({AgentProcess::RelaymonPath()}, env_);
    EXPECT_EQ(agent.WaitExit(), 2);
    auto err = agent.Lines(Stream::kStderr);
    ASSERT_EQ(err.size(), 1u) << agent.Read(Stream::kStderr);
    EXPECT_EQ(err[0].rfind(prefix == "homeassistant" ? "relaymon: RELAYMON_HA_DISCOVERY: "
                                                     : "relaymon: RELAYMON_HA_DISCOVERY_PREFIX: ",
                           0),
              0u) << err[0];
  }
  EXPECT_EQ(sub_->Count("kelvane/status"), 0u);
}

TEST_F(E2EDiscovery, DesktopsAndOmvAnnounceEveryFigureTheirReportsMeasure) {
  struct Case {
    std::string node, os;
    size_t configs;
    std::string suspend_stub;
  };
  // Windows has no "stats" command that works (grep, awk, free), and each
  // report's figures that it always sends as 0 have no sensor.
  const std::vector<Case> cases{{"asus", "Linux", 13, "pm-suspend"},
                                {"omv", "Linux", 16, "poweroff"},
                                {"gamer", "Windows", 11, "suspend-windows"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.node);
    Prepare(c.node, {{"RELAYMON_OS_NAME", c.os}});
    sub_->Clear();
    Start();
    auto configs = Retained(c.configs);
    ASSERT_EQ(configs.size(), c.configs) << agent_->Read();
    EXPECT_EQ(Find(configs, "connectivity").body["device"]["connections"], json::parse(R"([["mac","00:11:22:aa:bb:cc"]])"));

    const std::string report_topic = "home-assistant/" + c.node + "/hwstats";
    const std::string report = Payload(report_topic);
    std::map<std::string, std::string> payloads{{report_topic, report}};
    bool has_stats = false;
    for (const auto& [topic, config] : configs) has_stats = has_stats || config.object == "publish_statistics";
    EXPECT_EQ(has_stats, c.os != "Windows");
    if (has_stats) payloads["kelvane/status/" + c.node] = StatsReply(configs);
    CheckAgainstPayloads(configs, payloads);
    // A member of the report without a sensor is one the report sends as 0.
    std::set<std::string> announced;
    for (const auto& [topic, config] : configs)
      if (config.body.value("state_topic", "") == report_topic) {
        std::smatch member;
        std::string tmpl = config.body["value_template"];
        if (std::regex_search(tmpl, member, std::regex(R"(value_json\.(\w+))"))) announced.insert(member[1]);
      }
    const json members = json::parse(report);
    for (const auto& [key, value] : members.items()) {
      if (announced.count(key) != 0) continue;
      EXPECT_EQ(value, 0) << key << " has a value but no sensor";
    }

    Send(Find(configs, "suspend"), "payload_press");
    EXPECT_EQ(WaitForCalls(c.suspend_stub, 1).size(), 1u) << agent_->Read();
    agent_.reset();
  }
}

TEST_F(E2EDiscovery, RouterSwitchesSendItsUciCommandsAndReadTheRecord) {
  Prepare("router");
  Start();
  auto configs = Retained(13);
  ASSERT_EQ(configs.size(), 13u) << agent_->Read();

  const Config& macfilter = Find(configs, "macfilter");
  const Config& fw = Find(configs, "fw");
  // One at a time: the script is started without waiting, and runs that
  // overlap would mix their records.
  const std::vector<std::pair<const Config*, const char*>> presses{
      {&macfilter, "payload_on"}, {&fw, "payload_on"}, {&macfilter, "payload_off"}, {&fw, "payload_off"}};
  for (size_t i = 0; i < presses.size(); ++i) {
    Send(*presses[i].first, presses[i].second);
    ASSERT_EQ(WaitForCalls("router_cmd.sh", i + 1).size(), i + 1) << agent_->Read();
  }
  EXPECT_EQ(WaitForCalls("router_cmd.sh", 4),
            (Calls{{"-t", "wireless", "-v", "1", "-m", "set"},
                   {"-t", "firewall", "-n", "DOZADIR-ERAR", "-p", "enabled", "-v", "1", "-m", "set"},
                   {"-t", "wireless", "-v", "0", "-m", "set"},
                   {"-t", "firewall", "-n", "DOZADIR-ERAR", "-p", "enabled", "-v", "0", "-m", "set"}}));
  sub_->Publish("kelvane/systems/router", R"({"cmd":"banip","status":"enable"})");
  ASSERT_EQ(WaitForCalls("banip", 1).size(), 1u);

  // The next probe publishes the record with every member the entities read,
  // and the switches' state texts are what it holds now.
  std::string record = Payload("home-assistant/router/hwstats", 40s, [](const ReceivedMessage& m) {
    return m.payload.find("banip") != std::string::npos;
  });
  CheckAgainstPayloads(configs, {{"home-assistant/router/hwstats", record}, {"kelvane/status/router", StatsReply(configs)}});
  json parsed = json::parse(record);
  EXPECT_EQ(parsed["macfilter"], macfilter.body["state_off"]);
  EXPECT_EQ(std::to_string(parsed["fw"].get<int>()), fw.body["state_off"]);
  EXPECT_EQ(parsed["banip"], Find(configs, "banip").body["payload_on"]);
}

TEST_F(E2EDiscovery, NasHasASwitchPerVmAndClearsTheSwitchOfAVanishedOne) {
  Prepare("nas");
  // A switch left by an earlier run for a machine that is gone.
  sub_->Publish("homeassistant/switch/nas/vm_ghost/config", R"({"name":"ghost"})", true);
  Start();
  EXPECT_EQ(Payload("homeassistant/switch/nas/vm_ghost/config", 30s,
                    [](const ReceivedMessage& m) { return m.payload.empty(); }),
            "") << "the earlier run's switch is cleared";
  auto configs = Retained(9);
  ASSERT_EQ(configs.size(), 9u) << agent_->Read();
  const Config& web = Find(configs, "vm_web");
  const Config& backup = Find(configs, "vm_backup_20vm");
  EXPECT_EQ(web.body["state_topic"], "kelvane/systems/nas/web");
  EXPECT_EQ(backup.body["state_topic"], "kelvane/systems/nas/backup vm");
  EXPECT_EQ(backup.body["name"], "backup vm");
  CheckAgainstPayloads(configs, {{"kelvane/status/nas", StatsReply(configs)}});

  // The switch's commands reach virsh; "on" publishes the switch's own state_on.
  const std::string on = backup.body["state_on"];
  sub_->Clear();
  Send(backup, "payload_on");
  EXPECT_EQ(Payload("kelvane/systems/nas/backup vm", 15s, [&](const ReceivedMessage& m) { return m.payload == on; }),
            on);
  Send(backup, "payload_off");
  Calls virsh;
  auto acted = [&](const std::vector<std::string>& call) {
    for (int i = 0; i < 200; ++i) {
      virsh = CallsOf("virsh");
      if (std::find(virsh.begin(), virsh.end(), call) != virsh.end()) return true;
      std::this_thread::sleep_for(50ms);
    }
    return false;
  };
  EXPECT_TRUE(acted({"start", "backup vm"}));
  EXPECT_TRUE(acted({"shutdown", "backup vm"}));
  EXPECT_EQ(backup.body["state_off"], "0");  // what the VM report publishes for a machine that is not running

  // "backup vm" leaves the list: its configuration is cleared, retained.
  WriteFile(dir_.Sub("vms"), "web\n");
  EXPECT_EQ(Payload("homeassistant/switch/nas/vm_backup_20vm/config", 40s,
                    [](const ReceivedMessage& m) { return m.payload.empty(); }),
            "");
  auto left = Retained(8);
  EXPECT_EQ(left.size(), 8u);
  EXPECT_EQ(left.count("homeassistant/switch/nas/vm_backup_20vm/config"), 0u);
  EXPECT_EQ(left.count("homeassistant/switch/nas/vm_web/config"), 1u);
}

TEST_F(E2EDiscovery, NoCommandComesInThroughTheDiscoveryTopics) {
  Prepare("nas");
  const std::string marker = dir_.Sub("pwned"), done = dir_.Sub("done");
  const std::string hostile = R"({"cmd":"command","cmd_line":"touch )" + marker + R"("})";
  // Anyone who may write under the prefix: the empty level matches the NAS's
  // own <prefix>/switch/nas/+/config, and the broker hands it over retained
  // with every subscription.
  sub_->Publish("homeassistant/switch/nas//config", hostile, true);
  Start();
  ASSERT_TRUE(agent_->WaitForText(R"(Ignored a discovery message on "homeassistant/switch/nas//config")", Stream::kLog,
                                  30s))
      << agent_->Read(Stream::kLog);
  sub_->Publish("homeassistant/status", hostile);

  // Messages are handled one at a time in their order: once a later command
  // on the command topic has run, the earlier ones have had their turn.
  sub_->Publish("kelvane/systems/nas", R"({"cmd":"command","cmd_line":"touch )" + done + R"("})");
  ASSERT_TRUE(agent_->WaitForLine("Executed touch " + done)) << agent_->Read();
  for (int i = 0; i < 100 && !fs::exists(done); ++i) std::this_thread::sleep_for(50ms);
  EXPECT_TRUE(fs::exists(done));
  EXPECT_FALSE(fs::exists(marker));
  const std::string out = agent_->Read();
  EXPECT_EQ(out.find("Executing touch " + marker), std::string::npos) << out;
  EXPECT_EQ(out.find("not a json!"), std::string::npos) << out;
  // The status message came within the burst of the first ignored one: it
  // is counted (the count is written once the burst has been quiet 10 s).
  const std::string log = agent_->Read(Stream::kLog);
  EXPECT_EQ(log.find("Ignored a discovery message"), log.rfind("Ignored a discovery message")) << log;
  EXPECT_TRUE(agent_->Running());
}

// The controller announces "online" on its own birth topic, by default
// homeassistant/status whatever the discovery prefix.
TEST_F(E2EDiscovery, ControllerOnlineAndReconnectionBringTheConfigsAgain) {
  Prepare("desk", {{"RELAYMON_HA_DISCOVERY_PREFIX", "ha-test"}});
  Start();
  ASSERT_EQ(Retained(7, "ha-test").size(), 7u) << agent_->Read();
  auto count = [&] {
    size_t n = 0;
    for (const auto& m : sub_->messages()) n += m.topic.rfind("ha-test/", 0) == 0 && m.topic != "ha-test/status";
    return n;
  };
  EXPECT_EQ(count(), 7u);

  sub_->Clear();
  sub_->Publish("homeassistant/status", "offline");
  sub_->Publish("homeassistant/status", "online");
  ASSERT_TRUE(sub_->WaitFor("ha-test/binary_sensor/desk/connectivity/config", 15s));
  auto on = sub_->WaitFor("kelvane/systems/desk/stat", 5s);  // "on" follows the configurations
  ASSERT_TRUE(on);
  EXPECT_EQ(on->payload, "on");
  std::this_thread::sleep_for(500ms);
  EXPECT_EQ(count(), 7u) << "one set for the one online on the birth topic";
  EXPECT_FALSE(agent_->WaitForText("homeassistant/status", Stream::kStdout, 200ms)) << "not taken as a command";

  // <prefix>/status is not the birth topic. A command sent after it shows
  // when the agent would have had it.
  sub_->Clear();
  sub_->Publish("ha-test/status", "online");
  sub_->Publish("kelvane/systems/desk", R"({"cmd":"probe"})");
  ASSERT_TRUE(agent_->WaitForLine("probe")) << agent_->Read();
  std::this_thread::sleep_for(500ms);
  EXPECT_EQ(count(), 0u);

  // A broker without persistence forgets everything; the reconnection restores it.
  broker_.Stop();
  broker_.Start();
  ASSERT_TRUE(agent_->WaitForLine("Connected with result code 0", Stream::kStdout, 30s, 2)) << agent_->Read();
  EXPECT_EQ(Retained(7, "ha-test").size(), 7u);
}

// Anyone who may write the controller's status topic: a flood of "online"
// brings a bounded number of republishes (one at once, one trailing after
// the 10 s window), a flood of junk a bounded log.
TEST_F(E2EDiscovery, AFloodOnTheStatusTopicGivesBoundedPublishesAndABoundedLog) {
  Prepare("desk");
  Start();
  ASSERT_EQ(Retained(7).size(), 7u) << agent_->Read();
  auto sets = [&] {
    size_t configs = 0;
    for (const auto& m : sub_->messages())
      configs += m.topic == "homeassistant/binary_sensor/desk/connectivity/config";
    return configs;
  };
  sub_->Clear();
  const size_t log_before = agent_->Read(Stream::kLog).size();
  const auto flood_start = std::chrono::steady_clock::now();
  for (int i = 0; i < 2000; ++i) sub_->Publish("homeassistant/status", "online");
  for (int i = 0; i < 2000; ++i) sub_->Publish("homeassistant/status", "x");
  sub_->Publish("kelvane/systems/desk", R"({"cmd":"probe"})");  // behind them all
  ASSERT_TRUE(agent_->WaitForLine("probe", Stream::kStdout, 30s)) << agent_->Read();
  // One republish at once, and one more for every 10 s window the flood
  // lasted (none on an unloaded machine, where it takes well under 10 s).
  const auto windows = static_cast<size_t>((std::chrono::steady_clock::now() - flood_start) / 10s);
  EXPECT_LE(sets(), 1u + windows) << "one republish at once";
  // The trailing one, at a tick of the periodic loop 10 to 15 s after the last.
  for (auto until = std::chrono::steady_clock::now() + 20s; sets() < 2 && std::chrono::steady_clock::now() < until;)
    std::this_thread::sleep_for(100ms);
  ASSERT_GE(sets(), 2u) << "the trailing republish";
  ASSERT_TRUE(agent_->WaitForText("1999 more discovery messages ignored: not one of this machine's", Stream::kLog, 20s))
      << agent_->Read(Stream::kLog).substr(log_before);
  std::this_thread::sleep_for(500ms);
  const size_t published = sets();
  EXPECT_LE(published, 2u + windows);
  size_t on = 0;
  for (const auto& m : sub_->messages()) on += m.topic == "kelvane/systems/desk/stat" && m.payload == "on";
  EXPECT_EQ(on, published) << "\"on\" behind each set";
  const std::string log = agent_->Read(Stream::kLog).substr(log_before);
  size_t ignored = 0;
  for (size_t at = log.find("Ignored a discovery message"); at != std::string::npos;
       at = log.find("Ignored a discovery message", at + 1))
    ++ignored;
  EXPECT_EQ(ignored, 1u) << log;
  EXPECT_LT(log.size(), 4000u) << log;
}

// A subscriber that arrives after the machine died (the controller
// restarting) reads the will, not the "on" of its last connection: with
// discovery on the will is retained, and every entity shows unavailable.
TEST_F(E2EDiscovery, ALateSubscriberSeesADeadMachineOff) {
  struct Case {
    std::string discovery, retain_will, late_state;
  };
  const std::vector<Case> cases{
      {"on", "", "off"},
      {"off", "", "on"},  // the will as the agent always had it: not retained
      {"off", "on", "off"},
      {"on", "off", "on"},
  };
  const std::string stat = "kelvane/systems/desk/stat";
  for (const auto& c : cases) {
    SCOPED_TRACE("discovery " + c.discovery + ", RELAYMON_RETAIN_WILL=" + c.retain_will);
    Prepare("desk", {{"RELAYMON_HA_DISCOVERY", c.discovery}});
    if (!c.retain_will.empty()) env_["RELAYMON_RETAIN_WILL"] = c.retain_will;
    sub_->Clear();
    Start();
    ASSERT_TRUE(sub_->WaitFor(stat, 15s, [](const ReceivedMessage& m) { return m.payload == "on"; }));
    std::map<std::string, Config> configs;
    if (c.discovery == "on") configs = Retained(7);
    agent_->Kill(9);
    agent_->WaitExit();
    ASSERT_TRUE(sub_->WaitFor(stat, 15s, [](const ReceivedMessage& m) { return m.payload == "off"; }))
        << "the broker publishes the will";
    agent_.reset();

    MqttSubscriber late(broker_.port(), broker_.user(), broker_.password(), stat);
    auto kept = late.WaitFor(stat, 10s);
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->payload, c.late_state);
    for (const auto& [topic, config] : configs) {
      SCOPED_TRACE(topic);
      const std::string shown_by = config.body.value("availability_topic", config.body.value("state_topic", ""));
      EXPECT_EQ(shown_by, stat) << "every entity follows the stat topic";
    }
  }
}

// uci and banip publish the router record where the switches read it right
// after the action, rather than leaving it to the next probe.
TEST_F(E2EDiscovery, ARouterSwitchShowsItsNewStateAtOnce) {
  Prepare("router");
  Start();
  auto configs = Retained(13);
  ASSERT_EQ(configs.size(), 13u) << agent_->Read();
  const std::string record = "home-assistant/router/hwstats";
  // Once the first periodic probe has published (the connection's came
  // before it), the next one is 25 s away.
  ASSERT_TRUE(agent_->WaitForText("Blalala : Next", Stream::kLog, 30s));
  for (int i = 0; i < 300 && sub_->Count(record) < 2; ++i) std::this_thread::sleep_for(50ms);
  ASSERT_GE(sub_->Count(record), 2u);
  auto report_cycles = [&] {
    const std::string log = agent_->Read(Stream::kLog);
    size_t n = 0;
    for (size_t at = log.find("Blalala : Next"); at != std::string::npos; at = log.find("Blalala : Next", at + 1)) ++n;
    return n;
  };
  const size_t cycles = report_cycles();

  auto holds = [](const char* key, const char* value) {
    return [=](const ReceivedMessage& m) {
      json j = json::parse(m.payload, nullptr, false);
      return j.is_object() && j.contains(key) && j[key] == value;
    };
  };
  Send(Find(configs, "macfilter"), "payload_on");
  ASSERT_TRUE(sub_->WaitFor(record, 20s, holds("macfilter", "allow"))) << agent_->Read();
  EXPECT_EQ(report_cycles(), cycles) << "the record came with the next probe, not with the action";
  sub_->Publish("kelvane/systems/router", R"({"cmd":"banip","status":"disable"})");
  ASSERT_TRUE(sub_->WaitFor(record, 20s, holds("banip", "paused"))) << agent_->Read();
  EXPECT_EQ(report_cycles(), cycles) << "the record came with the next probe, not with the action";

  // And the broker keeps it for a controller that starts later.
  MqttSubscriber late(broker_.port(), broker_.user(), broker_.password(), record);
  auto kept = late.WaitFor(record, 10s);
  ASSERT_TRUE(kept);
  EXPECT_EQ(json::parse(kept->payload).value("banip", ""), "paused");
}

// "clear" removes every configuration this machine published (the VM
// switches too) and nobody else's, then runs as with discovery off.
TEST_F(E2EDiscovery, ClearRemovesTheMachinesConfigurationsAndRunsAsOff) {
  Prepare("nas");
  Start();
  ASSERT_EQ(Retained(9).size(), 9u) << agent_->Read();
  const std::string others = "homeassistant/sensor/asus/cpu_temp/config";
  sub_->Publish(others, R"({"name":"CPU temperature"})", true);
  agent_.reset();

  env_["RELAYMON_HA_DISCOVERY"] = "clear";
  sub_->Clear();
  Start();
  ASSERT_TRUE(agent_->WaitForLine("Cleared 9 discovery configurations", Stream::kStdout, 40s)) << agent_->Read();
  const std::string log = agent_->Read(Stream::kLog);
  for (const char* removed : {"homeassistant/switch/nas/vm_web/config", "homeassistant/switch/nas/vm_backup_20vm/config",
                              "homeassistant/binary_sensor/nas/connectivity/config"})
    EXPECT_NE(log.find(std::string("Removed the discovery configuration ") + removed), std::string::npos) << log;
  // The empty messages go out on the network thread: once the broker has
  // passed all nine on, it keeps none of the machine's configurations.
  auto removals = [&] {
    size_t n = 0;
    for (const auto& m : sub_->messages()) n += m.payload.empty() && m.topic.find("/nas/") != std::string::npos;
    return n;
  };
  for (int i = 0; i < 200 && removals() < 9; ++i) std::this_thread::sleep_for(50ms);
  EXPECT_EQ(removals(), 9u);
  auto left = Retained(0);
  for (const auto& [topic, config] : left) ADD_FAILURE() << topic << " is still there";
  MqttSubscriber late(broker_.port(), broker_.user(), broker_.password(), others);
  auto kept = late.WaitFor(others, 10s);
  ASSERT_TRUE(kept) << "another machine's configuration stays";
  EXPECT_FALSE(kept->payload.empty());

  // Then as with discovery off: the controller's "online" brings nothing, a
  // VM report announces no switch.
  sub_->Clear();
  sub_->Publish("homeassistant/status", "online");
  sub_->Publish("kelvane/systems/nas", R"({"cmd":"probe"})");
  ASSERT_TRUE(agent_->WaitForLine("probe")) << agent_->Read();
  EXPECT_TRUE(agent_->WaitForText("Blalala : Next", Stream::kLog, 30s));
  Payload("kelvane/systems/nas/web");  // a VM report has gone by
  for (const auto& m : sub_->messages())
    EXPECT_TRUE(m.topic.rfind("homeassistant/", 0) != 0 || m.topic == "homeassistant/status") << m.topic;
  EXPECT_TRUE(agent_->Running());
}

}  // namespace
