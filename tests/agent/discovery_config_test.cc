#include "agent/discovery_config.h"

#include <gtest/gtest.h>

#include <map>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>

namespace {

using agent::DiscoveryInputs;
using agent::DiscoveryMessage;
using nlohmann::json;

DiscoveryInputs Inputs(const std::string& host, const std::string& curos = "Linux",
                       const std::string& mac = "AA:BB:CC:00:11:22") {
  return {host, curos, "kelvane", "homeassistant", "1.0.10", mac};
}

// "<component>/<object>" of every configuration, in order.
std::vector<std::string> Objects(const std::vector<DiscoveryMessage>& configs, const std::string& node) {
  std::vector<std::string> out;
  for (const auto& m : configs) {
    std::smatch match;
    std::regex shape("homeassistant/([a-z_]+)/" + node + "/([A-Za-z0-9_-]+)/config");
    EXPECT_TRUE(std::regex_match(m.topic, match, shape)) << m.topic;
    out.push_back(match[1].str() + "/" + match[2].str());
  }
  return out;
}

const std::vector<std::string> kEveryMachine{"binary_sensor/connectivity", "button/publish_statistics",
                                             "button/suspend", "sensor/stats_cpu", "sensor/stats_mem"};
const std::vector<std::string> kHwstats{"sensor/mb_temp",  "sensor/cpu_temp", "sensor/gpu_temp",
                                        "sensor/mem_util", "sensor/vmem_util", "sensor/cpu_util",
                                        "sensor/gpu_util", "sensor/fan_cpu"};

std::vector<std::string> Join(std::vector<std::vector<std::string>> parts) {
  std::vector<std::string> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

TEST(DiscoveryConfig, EachRoleOffersItsEntities) {
  struct Case {
    std::string host, curos, model;
    std::vector<std::string> objects;
  };
  const std::vector<Case> cases{
      {"asus", "Linux", "asus", Join({kEveryMachine, kHwstats})},
      {"gamer", "Windows", "Windows", Join({kEveryMachine, kHwstats})},
      {"omv", "Linux", "omv",
       Join({kEveryMachine, kHwstats,
             {"sensor/raid_usage", "sensor/uptime", "binary_sensor/reboot_required", "binary_sensor/rsync"}})},
      {"openmediavault", "Linux", "openmediavault",
       Join({kEveryMachine, kHwstats,
             {"sensor/raid_usage", "sensor/uptime", "binary_sensor/reboot_required", "binary_sensor/rsync"}})},
      {"router", "Linux", "router",
       Join({kEveryMachine,
             {"sensor/vpnclient1", "sensor/vpnclient2", "binary_sensor/mail_nas", "binary_sensor/mail_rasp",
              "sensor/serv_dest", "binary_sensor/banip", "switch/macfilter", "switch/fw"}})},
      {"nas", "Linux", "nas", kEveryMachine},
      {"raspberrypi", "Linux", "raspberrypi", kEveryMachine},
      {"desk-7", "Linux", "other", kEveryMachine},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.host + " on " + c.curos);
    auto configs = agent::RoleConfigs(Inputs(c.host, c.curos));
    EXPECT_EQ(Objects(configs, c.host), c.objects);
    for (const auto& m : configs) EXPECT_EQ(json::parse(m.payload)["device"]["model"], c.model);
  }
}

// What a controller needs of each component before it creates the entity.
const std::map<std::string, std::vector<std::string>> kRequiredKeys{
    {"sensor", {"name", "unique_id", "state_topic", "device"}},
    {"binary_sensor", {"name", "unique_id", "state_topic", "payload_on", "payload_off", "device"}},
    {"button", {"name", "unique_id", "command_topic", "payload_press", "device"}},
    {"switch", {"name", "unique_id", "command_topic", "state_topic", "payload_on", "payload_off", "state_on",
                "state_off", "device"}},
};

TEST(DiscoveryConfig, EveryConfigHoldsItsComponentsKeysAUniqueIdAndTheSharedDevice) {
  std::set<std::string> unique_ids;
  size_t total = 0;
  for (std::string host : {"asus", "omv", "router", "nas", "desk"}) {
    SCOPED_TRACE(host);
    auto in = Inputs(host);
    auto configs = agent::RoleConfigs(in);
    configs.push_back(*agent::VmSwitchConfig(in, "web"));
    json device;
    for (const auto& m : configs) {
      SCOPED_TRACE(m.topic);
      json config = json::parse(m.payload);
      ASSERT_TRUE(config.is_object());
      std::string component = m.topic.substr(14, m.topic.find('/', 14) - 14);
      for (const auto& key : kRequiredKeys.at(component)) EXPECT_TRUE(config.contains(key)) << key;
      std::string object = m.topic.substr(0, m.topic.rfind('/'));
      object = object.substr(object.rfind('/') + 1);
      EXPECT_EQ(config["unique_id"], "relaymon_" + host + "_" + object);
      unique_ids.insert(config["unique_id"].get<std::string>());
      ++total;
      if (device.is_null()) device = config["device"];
      EXPECT_EQ(config["device"], device) << "one device per machine";
      // Availability follows the stat topic, except for the sensor that shows it.
      if (object == "connectivity") {
        EXPECT_FALSE(config.contains("availability_topic"));
        EXPECT_EQ(config["state_topic"], "kelvane/systems/" + host + "/stat");
      } else {
        EXPECT_EQ(config["availability_topic"], "kelvane/systems/" + host + "/stat");
        EXPECT_EQ(config["payload_available"], "on");
        EXPECT_EQ(config["payload_not_available"], "off");
      }
    }
    EXPECT_EQ(device, json::parse(R"({"identifiers":["relaymon_)" + host + R"("],"name":")" + host +
                                  R"(","model":")" + (host == "desk" ? "other" : host) +
                                  R"(","sw_version":"1.0.10","connections":[["mac","aa:bb:cc:00:11:22"]]})"));
  }
  EXPECT_EQ(unique_ids.size(), total) << "unique ids must not repeat across entities or machines";
}

TEST(DiscoveryConfig, AnUnknownMacLeavesTheConnectionsOut) {
  auto configs = agent::RoleConfigs(Inputs("asus", "Linux", "None"));
  ASSERT_FALSE(configs.empty());
  EXPECT_FALSE(json::parse(configs[0].payload)["device"].contains("connections"));
}

TEST(DiscoveryConfig, FiguresReadTheirMemberWithUnitsAndClasses) {
  // Whole configurations of one figure of each kind, byte for byte.
  auto by_topic = [](const DiscoveryInputs& in) {
    std::map<std::string, std::string> out;
    for (const auto& m : agent::RoleConfigs(in)) out[m.topic] = m.payload;
    return out;
  };
  auto omv = by_topic(Inputs("omv", "Linux", "None"));
  const std::string device = R"("device":{"identifiers":["relaymon_omv"],"name":"omv","model":"omv","sw_version":"1.0.10"})";
  const std::string avail =
      R"("availability_topic":"kelvane/systems/omv/stat","payload_available":"on","payload_not_available":"off",)";
  EXPECT_EQ(omv["homeassistant/sensor/omv/cpu_temp/config"],
            R"({"name":"CPU temperature","unique_id":"relaymon_omv_cpu_temp","state_topic":"home-assistant/omv/hwstats",)"
            R"("value_template":"{{ value_json.CPU_TEMP | default(None) | float(None) }}","unit_of_measurement":"°C",)"
            R"("device_class":"temperature","state_class":"measurement",)" + avail + device + "}");
  EXPECT_EQ(omv["homeassistant/sensor/omv/fan_cpu/config"],
            R"({"name":"CPU fan","unique_id":"relaymon_omv_fan_cpu","state_topic":"home-assistant/omv/hwstats",)"
            R"("value_template":"{{ value_json.FAN_CPU | default(None) | int(None) }}","unit_of_measurement":"rpm",)"
            R"("state_class":"measurement",)" + avail + device + "}");
  EXPECT_EQ(omv["homeassistant/binary_sensor/omv/reboot_required/config"],
            R"({"name":"Reboot required","unique_id":"relaymon_omv_reboot_required","state_topic":"home-assistant/omv/hwstats",)"
            R"("value_template":"{{ value_json.reboot | default(None) }}","payload_on":"True","payload_off":"False",)"
            R"("entity_category":"diagnostic",)" + avail + device + "}");
  EXPECT_EQ(omv["homeassistant/sensor/omv/stats_mem/config"],
            R"({"name":"Memory usage","unique_id":"relaymon_omv_stats_mem","state_topic":"kelvane/status/omv",)"
            R"("value_template":"{{ value_json.mem | default(None) | int(None) }}","unit_of_measurement":"%",)"
            R"("state_class":"measurement",)" + avail + device + "}");
  EXPECT_EQ(omv["homeassistant/button/omv/suspend/config"],
            R"({"name":"Suspend","unique_id":"relaymon_omv_suspend","command_topic":"kelvane/systems/omv",)"
            R"("payload_press":"{\"cmd\":\"suspend\"}",)" + avail + device + "}");
  EXPECT_EQ(omv["homeassistant/binary_sensor/omv/connectivity/config"],
            R"({"name":"Connected","unique_id":"relaymon_omv_connectivity","state_topic":"kelvane/systems/omv/stat",)"
            R"("payload_on":"on","payload_off":"off","device_class":"connectivity","entity_category":"diagnostic",)" +
                device + "}");

  auto router = by_topic(Inputs("router"));
  json fw = json::parse(router["homeassistant/switch/router/fw/config"]);
  EXPECT_EQ(fw["state_topic"], "home-assistant/router/hwstats");
  EXPECT_EQ(fw["value_template"], "{{ value_json.fw | default(None) }}");
  EXPECT_EQ(fw["command_topic"], "kelvane/systems/router");
  EXPECT_EQ(json::parse(fw["payload_on"].get<std::string>()), (json{{"cmd", "uci"}, {"cmd_line", "fw1"}}));
  EXPECT_EQ(json::parse(fw["payload_off"].get<std::string>()), (json{{"cmd", "uci"}, {"cmd_line", "fw0"}}));
  EXPECT_EQ(fw["state_on"], "1");
  EXPECT_EQ(fw["state_off"], "0");
}

TEST(DiscoveryConfig, TopicRootPrefixAndHostShapeEveryTopic) {
  DiscoveryInputs in{"my_box.lan", "Linux", "house", "ha-disc", "2.0", "None"};
  for (const auto& m : agent::RoleConfigs(in)) {
    SCOPED_TRACE(m.topic);
    EXPECT_EQ(m.topic.rfind("ha-disc/", 0), 0u);
    EXPECT_NE(m.topic.find("/my__box_2elan/"), std::string::npos);
    json config = json::parse(m.payload);
    std::string topic = config.value("state_topic", config.value("command_topic", ""));
    EXPECT_EQ(topic.rfind("house/", 0), 0u) << topic;
  }
  EXPECT_EQ(agent::ControllerStatusTopic(in), "ha-disc/status");
  EXPECT_EQ(agent::SwitchConfigFilter(in), "ha-disc/switch/my__box_2elan/+/config");
}

TEST(DiscoveryConfig, DiscoveryIdKeepsDifferentNamesApart) {
  const std::vector<std::pair<std::string, std::string>> cases{
      {"web-01", "web-01"},       {"Web", "Web"},         {"backup vm", "backup_20vm"},
      {"backup_vm", "backup__vm"}, {"a/b", "a_2fb"},      {"ü", "_c3_bc"},
      {"", ""},
  };
  for (const auto& [text, id] : cases) EXPECT_EQ(agent::DiscoveryId(text), id) << text;
}

TEST(DiscoveryConfig, VmSwitchCommandsTheVmByItsExactName) {
  auto in = Inputs("nas");
  for (std::string vm : {"web", "backup vm", R"(it's "mine")"}) {
    SCOPED_TRACE(vm);
    auto m = agent::VmSwitchConfig(in, vm);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->topic, "homeassistant/switch/nas/vm_" + agent::DiscoveryId(vm) + "/config");
    EXPECT_EQ(m->topic, agent::VmSwitchTopic(in, vm));
    json config = json::parse(m->payload);
    EXPECT_EQ(config["name"], vm);
    EXPECT_EQ(config["state_topic"], "kelvane/systems/nas/" + vm);
    EXPECT_EQ(config["command_topic"], "kelvane/systems/nas");
    EXPECT_EQ(json::parse(config["payload_on"].get<std::string>()),
              (json{{"cmd", "nas_cmd"}, {"command", "start"}, {"target", vm}}));
    EXPECT_EQ(json::parse(config["payload_off"].get<std::string>()),
              (json{{"cmd", "nas_cmd"}, {"command", "suspend"}, {"target", vm}}));
    EXPECT_EQ(config["state_on"], "1");
    EXPECT_EQ(config["state_off"], "0");
  }
  // The agent cannot publish the state of these, so they get no switch.
  for (const std::string& vm : std::vector<std::string>{"", "a+b", "#", "a/b", "/", std::string("a\0b", 3)})
    EXPECT_FALSE(agent::VmSwitchConfig(in, vm)) << vm;
}

}  // namespace
