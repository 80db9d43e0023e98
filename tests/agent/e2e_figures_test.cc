// The role and the figures chosen by settings, seen from a real broker: the
// real relaymon over recorded /proc and /sys trees, its health report and
// the discovery configurations it keeps retained, checked against what
// Home Assistant requires.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>
#include <thread>

#include "tests/support/broker_agent_test.h"
#include "tests/support/ha_discovery_rules.h"

namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using testing_support::AgentProcess;
using testing_support::MqttSubscriber;
using testing_support::WriteFile;
using Stream = AgentProcess::Stream;
namespace fs = std::filesystem;

const std::string kFixtures = RELAYMON_TEST_FIXTURES;

class E2EFigures : public testing_support::BrokerAgentTest {
 protected:
  // A machine named `node` over a copy of the recorded tree `tree`, with
  // discovery on.
  void Prepare(const std::string& node, const std::string& tree, const std::map<std::string, std::string>& extra) {
    node_ = node;
    env_ = AgentProcess::BrokerEnv(broker_.port(), broker_.user(), broker_.password(), node);
    fs::copy(tree, dir_.Sub("tree"), fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    WriteFile(dir_.Sub("tree/sys/class/net/enp3s0f1/address"), "00:11:22:AA:BB:CC\n");
    env_["RELAYMON_PROC_ROOT"] = dir_.Sub("tree/proc");
    env_["RELAYMON_SYS_ROOT"] = dir_.Sub("tree/sys");
    env_["RELAYMON_REBOOT_REQUIRED_PATH"] = dir_.Sub("reboot-required");
    env_["RELAYMON_HA_DISCOVERY"] = "on";
    for (const auto& [k, v] : extra) env_[k] = v;
  }
  void Start() {
    agent_ = std::make_unique<AgentProcess>(std::vector<std::string>{AgentProcess::RelaymonPath()}, env_);
    ASSERT_TRUE(agent_->WaitForLine("kelvane/systems/" + node_)) << agent_->Read(Stream::kStderr);
  }
  std::string Report() {
    auto m = sub_->WaitFor("home-assistant/" + node_ + "/hwstats", 30s);
    EXPECT_TRUE(m) << agent_->Read();
    return m ? m->payload : "";
  }
  // The machine's retained configurations (topic -> body), once there are `count`.
  std::map<std::string, json> Retained(size_t count) {
    std::map<std::string, json> out;
    for (int attempt = 0; attempt < 60; ++attempt) {
      out.clear();
      MqttSubscriber late(broker_.port(), broker_.user(), broker_.password(), "homeassistant/+/" + node_ + "/+/config");
      std::this_thread::sleep_for(300ms);
      for (const auto& m : late.messages())
        if (m.retain && !m.payload.empty()) out[m.topic] = json::parse(m.payload, nullptr, false);
      if (out.size() == count) break;
    }
    return out;
  }
  // The members of the health report that the configurations read.
  static std::set<std::string> Announced(const std::map<std::string, json>& configs, const std::string& report_topic) {
    std::set<std::string> out;
    for (const auto& [topic, body] : configs) {
      if (body.value("state_topic", "") != report_topic) continue;
      std::smatch member;
      const std::string tmpl = body["value_template"];
      if (std::regex_search(tmpl, member, std::regex(R"(value_json(?:\.(\w+)|\['([^']*)'\]))")))
        out.insert(member[1].matched ? member[1].str() : member[2].str());
    }
    return out;
  }
  std::string node_;
};

// RELAYMON_ROLE=asus on a machine named thinkpad: the asus report, byte for
// byte, on the machine's own topic; its name on the announcement and the
// device, its role as the model.
TEST_F(E2EFigures, ARoleChosenBySettingKeepsTheMachinesName) {
  Prepare("thinkpad", kFixtures + "/proc-sys", {{"RELAYMON_ROLE", "ASUS"}});
  Start();
  EXPECT_EQ(Report(),
            R"({"MB_TEMP":27.8, "MEM_UTIL":34.5, "CPU_TEMP":45.0, "GPU_TEMP":0, "GPU_UTIL":0, "FAN_CPU":2100, "VMEM_UTIL":25.0, "CPU_UTIL":13.0})");
  auto announcement = sub_->WaitFor("kelvane/status", 5s);
  ASSERT_TRUE(announcement);
  EXPECT_NE(announcement->payload.find("'system':'thinkpad'"), std::string::npos) << announcement->payload;
  EXPECT_NE(announcement->payload.find("'mac':'00:11:22:aa:bb:cc'"), std::string::npos) << "the asus role's interface";
  EXPECT_TRUE(agent_->WaitForLine("ROLE : asus (asus)"));
  auto configs = Retained(13);
  ASSERT_EQ(configs.size(), 13u);
  for (const auto& [topic, body] : configs) {
    EXPECT_EQ(body["device"]["name"], "thinkpad") << topic;
    EXPECT_EQ(body["device"]["model"], "asus") << topic;
  }
  EXPECT_EQ(sub_->Count("home-assistant/asus/hwstats"), 0u);
}

// A Raspberry Pi named kitchen with the linux figures: its temperature (a
// thermal zone), memory, CPU, disk, uptime and network rates, no battery
// and no fan; discovery offers exactly those, as Home Assistant needs them.
// With other figures at its next start, it clears the entities it no
// longer fills.
TEST_F(E2EFigures, APiReportsTheLinuxFiguresAndDiscoveryOffersExactlyThose) {
  Prepare("kitchen", kFixtures + "/figure-trees/pi", {{"RELAYMON_FIGURES", "linux"}});
  Start();
  const std::string topic = "home-assistant/kitchen/hwstats";
  const auto report = nlohmann::ordered_json::parse(Report());
  std::vector<std::string> keys;
  for (const auto& [key, value] : report.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"CPU_TEMP", "MEM_UTIL", "VMEM_UTIL", "CPU_UTIL", "CPU_USAGE", "DISK_UTIL",
                                            "UPTIME", "NET_RX_RATE", "NET_TX_RATE", "REBOOT"}));
  EXPECT_EQ(report["CPU_TEMP"], 48.312);
  EXPECT_EQ(report["MEM_UTIL"], 25.0);
  EXPECT_EQ(report["UPTIME"], 351235);
  EXPECT_TRUE(report["DISK_UTIL"].is_number());
  EXPECT_EQ(report["NET_RX_RATE"], 0);
  EXPECT_EQ(report["REBOOT"], "False");
  EXPECT_TRUE(agent_->WaitForText("Figures left out, the machine has no such hardware : MB_TEMP, FAN_CPU, BATTERY, "
                                  "BATTERY_CHARGING",
                                  Stream::kLog));

  // 7 entities of every desktop machine but Windows (the notify command and
  // its answers among them), one per figure.
  auto configs = Retained(7 + keys.size());
  ASSERT_EQ(configs.size(), 7 + keys.size());
  EXPECT_EQ(Announced(configs, topic), std::set<std::string>(keys.begin(), keys.end()));
  for (const auto& [config_topic, body] : configs) {
    SCOPED_TRACE(config_topic);
    const std::string component = config_topic.substr(14, config_topic.find('/', 14) - 14);
    EXPECT_EQ(testing_support::HaDiscoveryProblems(component, body), std::vector<std::string>{});
  }
  EXPECT_EQ(configs["homeassistant/sensor/kitchen/net_rx_rate/config"]["device_class"], "data_rate");
  EXPECT_EQ(configs["homeassistant/sensor/kitchen/uptime_seconds/config"]["unit_of_measurement"], "s");
  EXPECT_EQ(configs["homeassistant/binary_sensor/kitchen/reboot/config"]["device_class"], "problem");
  agent_.reset();

  // Fewer figures at the next start: what this run no longer fills goes.
  env_["RELAYMON_FIGURES"] = "MEM_UTIL,UPTIME";
  sub_->Clear();
  Start();
  auto left = Retained(7 + 2);
  ASSERT_EQ(left.size(), 9u);
  EXPECT_EQ(Announced(left, topic), (std::set<std::string>{"MEM_UTIL", "UPTIME"}));
  EXPECT_EQ(json::parse(Report()), json::parse(R"({"MEM_UTIL":25.0, "UPTIME":351235})"));
  EXPECT_TRUE(agent_->WaitForText(
      "Removed the discovery configuration homeassistant/sensor/kitchen/cpu_temp/config (no longer offered)", Stream::kLog));
  EXPECT_TRUE(agent_->Running());
}

TEST_F(E2EFigures, AnUnknownFigureStopsTheStart) {
  Prepare("kitchen", kFixtures + "/figure-trees/pi", {{"RELAYMON_FIGURES", "CPU_TEMP,GPU_TEMP"}});
  AgentProcess agent({AgentProcess::RelaymonPath()}, env_);
  EXPECT_EQ(agent.WaitExit(), 2);
  auto err = agent.Lines(Stream::kStderr);
  ASSERT_EQ(err.size(), 1u) << agent.Read(Stream::kStderr);
  EXPECT_EQ(err[0].rfind("relaymon: RELAYMON_FIGURES: \"GPU_TEMP\" is not a figure: asus, omv, linux, none", 0), 0u)
      << err[0];
  EXPECT_EQ(sub_->Count("kelvane/status"), 0u);
}

}  // namespace
