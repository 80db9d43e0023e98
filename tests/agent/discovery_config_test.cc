/*
 * Checks the discovery messages that announce a machine's entities to Home Assistant. Each test
 * builds inputs for a host, has RoleConfigs or VmSwitchConfig turn them into topics with JSON
 * payloads, and parses these back or compares them as text. The host name decides the role and
 * with it the entities, unless the inputs carry a list of figures, which then decides the sensors
 * of the health report. The tests share only helpers and a constant table, so they can run in any
 * order.
 */
#include "agent/discovery_config.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>

#include "agent/figure_report.h"
#include "tests/support/ha_discovery_rules.h"

namespace {

using agent::DiscoveryInputs;
using agent::DiscoveryMessage;
using nlohmann::json;

// The role is derived from host and system, so a test picks its entities through the host name:
// "omv" gets the RAID figures, "desk" falls under "other". The figures stay unset, which selects
// the role's fixed set. The prefix "homeassistant" also matters below, where topics are cut at a
// fixed position.
DiscoveryInputs Inputs(const std::string& host, const std::string& curos = "Linux",
                       const std::string& mac = "AA:BB:CC:00:11:22") {
  return {host, agent::RoleOf(host, curos), "kelvane", "homeassistant", "1.0.10", mac};
}

// "<component>/<object>" of every configuration, in order.
std::vector<std::string> Objects(const std::vector<DiscoveryMessage>& configs, const std::string& node) {
  // The node goes into the pattern unescaped, so callers must pass names without regex characters
  // or characters that discovery ids escape; the hyphen of "desk-7" is harmless. A topic of
  // another shape fails the expectation but doesn't end the loop: it adds a bare "/", and the
  // comparison of lists then fails as well.
  std::vector<std::string> out;
  for (const auto& m : configs) {
    std::smatch match;
    std::regex shape("homeassistant/([a-z_]+)/" + node + "/([A-Za-z0-9_-]+)/config");
    EXPECT_TRUE(std::regex_match(m.topic, match, shape)) << m.topic;
    out.push_back(match[1].str() + "/" + match[2].str());
  }
  return out;
}

// Compares whole lists, so a missing entity, an extra one and a changed publishing order all fail.
TEST(DiscoveryConfig, EachRoleOffersOnlyTheEntitiesItCanFill) {
  struct Machine {
    std::string host, curos, model;
  };
  // The columns of the table below.
  const std::vector<Machine> machines{
      {"asus", "Linux", "asus"},     {"gamer", "Windows", "Windows"}, {"omv", "Linux", "omv"},
      {"openmediavault", "Linux", "openmediavault"}, {"router", "Linux", "router"}, {"nas", "Linux", "nas"},
      {"raspberrypi", "Linux", "raspberrypi"},        {"desk-7", "Linux", "other"},
  };
  // Every entity, in publishing order, and the machines that offer it ("x"):
  // no "stats" command on Windows (it runs grep, awk and free), and of the
  // health report only the figures each role measures (the others are sent
  // as 0 and would be recorded as 0 °C).
  const std::vector<std::pair<std::string, std::string>> table{
      //                                  asus Windows omv openmediavault router nas raspberrypi other
      {"binary_sensor/connectivity",     "xxxxxxxx"},
      {"button/publish_statistics",      "x.xxxxxx"},
      {"button/suspend",                 "xxxxxxxx"},
      {"sensor/stats_cpu",               "x.xxxxxx"},
      {"sensor/stats_mem",               "x.xxxxxx"},
      {"sensor/mb_temp",                 "xxxx...."},
      {"sensor/cpu_temp",                "xxxx...."},
      {"sensor/gpu_temp",                ".x......"},
      {"sensor/mem_util",                "xxxx...."},
      {"sensor/vmem_util",               "xxxx...."},
      {"sensor/cpu_util",                "xxxx...."},
      {"sensor/gpu_util",                ".x......"},
      {"sensor/fan_cpu",                 "xx......"},
      {"sensor/raid_usage",              "..xx...."},
      {"sensor/uptime",                  "..xx...."},
      {"binary_sensor/reboot_required",  "..xx...."},
      {"binary_sensor/rsync",            "..xx...."},
      {"sensor/vpnclient1",              "....x..."},
      {"sensor/vpnclient2",              "....x..."},
      {"binary_sensor/mail_nas",         "....x..."},
      {"binary_sensor/mail_rasp",        "....x..."},
      {"sensor/serv_dest",               "....x..."},
      {"binary_sensor/banip",            "....x..."},
      {"switch/macfilter",               "....x..."},
      {"switch/fw",                      "....x..."},
      {"notify/notify",                  "xxxx.xxx"},
      {"event/notify_event",             "x.xx.xxx"},
  };
  // A machine's index is also its character position in the table's strings, so a new machine
  // needs one more character in every row, in the same place. Example: "gamer" is column 1, and
  // "x.xxxxxx" has a dot there, so Windows offers no publish_statistics.
  for (size_t column = 0; column < machines.size(); ++column) {
    const Machine& m = machines[column];
    SCOPED_TRACE(m.host + " on " + m.curos);
    std::vector<std::string> expected;
    for (const auto& [object, offered_by] : table)
      if (offered_by[column] == 'x') expected.push_back(object);
    auto configs = agent::RoleConfigs(Inputs(m.host, m.curos));
    EXPECT_EQ(Objects(configs, m.host), expected);
    // The model is the role and not always the host: "desk-7" reports "other" and "gamer" reports
    // "Windows".
    for (const auto& config : configs) EXPECT_EQ(json::parse(config.payload)["device"]["model"], m.model);
  }
}

// What a controller needs of each component before it creates the entity.
const std::map<std::string, std::vector<std::string>> kRequiredKeys{
    {"sensor", {"name", "unique_id", "state_topic", "device"}},
    {"binary_sensor", {"name", "unique_id", "state_topic", "payload_on", "payload_off", "device"}},
    {"button", {"name", "unique_id", "command_topic", "payload_press", "device"}},
    {"switch", {"name", "unique_id", "command_topic", "state_topic", "payload_on", "payload_off", "state_on",
                "state_off", "device"}},
    {"notify", {"name", "unique_id", "command_topic", "command_template", "device"}},
    {"event", {"name", "unique_id", "state_topic", "event_types", "device"}},
};

TEST(DiscoveryConfig, EveryConfigHoldsItsComponentsKeysAUniqueIdAndTheSharedDevice) {
  // Lives outside the loop over the hosts, so that an id used by two machines is noticed as well
  // as one used twice on the same machine.
  std::set<std::string> unique_ids;
  size_t total = 0;
  for (std::string host : {"asus", "omv", "router", "nas", "desk"}) {
    SCOPED_TRACE(host);
    auto in = Inputs(host);
    auto configs = agent::RoleConfigs(in);
    // RoleConfigs doesn't include switches for virtual machines, so one is added by hand to put it
    // through the same checks. It can be dereferenced because "web" is a name that gets a switch.
    configs.push_back(*agent::VmSwitchConfig(in, "web"));
    // Starts as null and takes the device of the host's first configuration, against which the
    // others are compared. It is declared inside the loop because each host has a device of its
    // own.
    json device;
    for (const auto& m : configs) {
      SCOPED_TRACE(m.topic);
      json config = json::parse(m.payload);
      ASSERT_TRUE(config.is_object());
      // 14 is the length of "homeassistant/", so the component runs from there to the next slash:
      // "homeassistant/sensor/omv/cpu_temp/config" gives "sensor". Another prefix in Inputs would
      // need another number here. at() in the next line throws for a component without a row in
      // kRequiredKeys, so a new kind of entity can't slip by unchecked.
      std::string component = m.topic.substr(14, m.topic.find('/', 14) - 14);
      for (const auto& key : kRequiredKeys.at(component)) EXPECT_TRUE(config.contains(key)) << key;
      // Cuts off "/config" and then keeps what follows the last slash, so the example above ends
      // as "cpu_temp".
      std::string object = m.topic.substr(0, m.topic.rfind('/'));
      object = object.substr(object.rfind('/') + 1);
      EXPECT_EQ(config["unique_id"], "relaymon_" + host + "_" + object);
      unique_ids.insert(config["unique_id"].get<std::string>());
      ++total;
      if (device.is_null()) device = config["device"];
      EXPECT_EQ(config["device"], device) << "one device per machine";
      EXPECT_EQ(config["origin"], (json{{"name", "relaymon"}, {"sw_version", "1.0.10"}}));
      // Availability follows the stat topic, except for the sensor that shows it.
      if (object == "connectivity") {
        // This sensor reads the stat topic as its state. If the same topic also governed its
        // availability, an "off" would make it unavailable instead of showing it as disconnected.
        EXPECT_FALSE(config.contains("availability_topic"));
        EXPECT_EQ(config["state_topic"], "kelvane/systems/" + host + "/stat");
      } else {
        EXPECT_EQ(config["availability_topic"], "kelvane/systems/" + host + "/stat");
        EXPECT_EQ(config["payload_available"], "on");
        EXPECT_EQ(config["payload_not_available"], "off");
      }
    }
    // Pins the whole device block: the MAC address goes in with capitals and must come out in
    // lower case, and "desk" has "other" as its model.
    EXPECT_EQ(device, json::parse(R"({"identifiers":["relaymon_)" + host + R"("],"name":")" + host +
                                  R"(","model":")" + (host == "desk" ? "other" : host) +
                                  R"(","sw_version":"1.0.10","connections":[["mac","aa:bb:cc:00:11:22"]]})"));
  }
  // The set drops repeats while the counter doesn't, so the two agree only if no id came twice.
  EXPECT_EQ(unique_ids.size(), total) << "unique ids must not repeat across entities or machines";
}

TEST(DiscoveryConfig, AnUnknownMacLeavesTheConnectionsOut) {
  // An unknown address arrives as the text "None", not as an empty string, and must not be
  // published as if it were one.
  auto configs = agent::RoleConfigs(Inputs("asus", "Linux", "None"));
  ASSERT_FALSE(configs.empty());
  EXPECT_FALSE(json::parse(configs[0].payload)["device"].contains("connections"));
}

TEST(DiscoveryConfig, FiguresReadTheirMemberWithUnitsAndClasses) {
  // Whole configurations of one figure of each kind, byte for byte.
  auto by_topic = [](const DiscoveryInputs& in) {
    // Looking up a topic that wasn't published yields an empty string, so a missing entity shows
    // up below as a failed comparison and not as a crash.
    std::map<std::string, std::string> out;
    for (const auto& m : agent::RoleConfigs(in)) out[m.topic] = m.payload;
    return out;
  };
  auto omv = by_topic(Inputs("omv", "Linux", "None"));
  const std::string device = R"("device":{"identifiers":["relaymon_omv"],"name":"omv","model":"omv","sw_version":"1.0.10"},)"
                             R"("origin":{"name":"relaymon","sw_version":"1.0.10"})";
  // The health report comes every 25 s: three missed reports make it unknown.
  const std::string expiry = R"("expire_after":75,)";
  const std::string avail =
      R"("availability_topic":"kelvane/systems/omv/stat","payload_available":"on","payload_not_available":"off",)";
  // These comparisons work on the raw text, so the order of the keys counts too. In the template,
  // default(None) and float(None) turn a member that is absent or not a number into none instead
  // of a template error.
  EXPECT_EQ(omv["homeassistant/sensor/omv/cpu_temp/config"],
            R"({"name":"CPU temperature","unique_id":"relaymon_omv_cpu_temp","state_topic":"home-assistant/omv/hwstats",)"
            R"("value_template":"{{ value_json.CPU_TEMP | default(None) | float(None) }}","unit_of_measurement":"°C",)"
            R"("device_class":"temperature","state_class":"measurement",)" + expiry + avail + device + "}");
  EXPECT_EQ(omv["homeassistant/sensor/omv/raid_usage/config"],
            R"({"name":"RAID usage","unique_id":"relaymon_omv_raid_usage","state_topic":"home-assistant/omv/hwstats",)"
            R"("value_template":"{{ value_json.raid_usage | default(None) | float(None) }}","unit_of_measurement":"%",)"
            R"("state_class":"measurement",)" + expiry + avail + device + "}");
  // A JSON true leaves a Jinja template as True, with a capital letter, and payload_on has to
  // match that spelling.
  EXPECT_EQ(omv["homeassistant/binary_sensor/omv/reboot_required/config"],
            R"({"name":"Reboot required","unique_id":"relaymon_omv_reboot_required","state_topic":"home-assistant/omv/hwstats",)"
            R"("value_template":"{{ value_json.reboot | default(None) }}","payload_on":"True","payload_off":"False",)"
            R"("entity_category":"diagnostic",)" + expiry + avail + device + "}");
  // The "stats" reply comes on request only: it never expires.
  EXPECT_EQ(omv["homeassistant/sensor/omv/stats_mem/config"],
            R"({"name":"Memory usage","unique_id":"relaymon_omv_stats_mem","state_topic":"kelvane/status/omv",)"
            R"("value_template":"{{ value_json.mem | default(None) | int(None) }}","unit_of_measurement":"%",)"
            R"("state_class":"measurement",)" + avail + device + "}");
  EXPECT_EQ(omv["homeassistant/button/omv/suspend/config"],
            R"({"name":"Suspend","unique_id":"relaymon_omv_suspend","command_topic":"kelvane/systems/omv",)"
            R"("payload_press":"{\"cmd\":\"suspend\"}",)" + avail + device + "}");
  // Without a value_template the payload itself is the state, so payload_on and payload_off are
  // the plain words of the stat topic.
  EXPECT_EQ(omv["homeassistant/binary_sensor/omv/connectivity/config"],
            R"({"name":"Connected","unique_id":"relaymon_omv_connectivity","state_topic":"kelvane/systems/omv/stat",)"
            R"("payload_on":"on","payload_off":"off","device_class":"connectivity","entity_category":"diagnostic",)" +
                device + "}");

  // Windows reports every 15 s; the router's record comes with its report.
  auto windows = by_topic(Inputs("gamer", "Windows"));
  auto asus = by_topic(Inputs("asus"));
  // The expiry is three times the interval of the reports: 3 x 15 s gives 45 here, 3 x 25 s gives
  // the 75 of the other roles.
  EXPECT_EQ(json::parse(windows["homeassistant/sensor/gamer/gpu_temp/config"])["expire_after"], 45);
  EXPECT_EQ(json::parse(asus["homeassistant/sensor/asus/fan_cpu/config"])["expire_after"], 75);

  auto router = by_topic(Inputs("router"));
  EXPECT_EQ(json::parse(router["homeassistant/binary_sensor/router/banip/config"])["expire_after"], 75);
  json fw = json::parse(router["homeassistant/switch/router/fw/config"]);
  EXPECT_FALSE(fw.contains("expire_after")) << "a switch has no expiry";
  EXPECT_EQ(fw["state_topic"], "home-assistant/router/hwstats");
  EXPECT_EQ(fw["value_template"], "{{ value_json.fw | default(None) }}");
  EXPECT_EQ(fw["command_topic"], "kelvane/systems/router");
  // The payload is JSON inside a JSON string, hence the second parse; comparing objects leaves the
  // order of its keys open.
  EXPECT_EQ(json::parse(fw["payload_on"].get<std::string>()), (json{{"cmd", "uci"}, {"cmd_line", "fw1"}}));
  EXPECT_EQ(json::parse(fw["payload_off"].get<std::string>()), (json{{"cmd", "uci"}, {"cmd_line", "fw0"}}));
  // Home Assistant takes payload_on and payload_off as the states unless told otherwise. Here the
  // commands are JSON objects while the report says 1 or 0, so without these two keys the switch
  // would never match its state.
  EXPECT_EQ(fw["state_on"], "1");
  EXPECT_EQ(fw["state_off"], "0");
}

// Every configuration of every role, and of a figure report of every
// figure, is one Home Assistant takes.
TEST(DiscoveryConfig, EveryConfigKeepsHomeAssistantsRules) {
  std::vector<DiscoveryInputs> machines;
  for (const char* host : {"asus", "omv", "router", "nas", "desk"}) machines.push_back(Inputs(host));
  machines.push_back(Inputs("gamer", "Windows"));
  DiscoveryInputs laptop = Inputs("thinkpad");
  std::vector<agent::Figure> every;
  // Takes the figures from the table itself, so a figure added there is checked against the rules
  // without a change here.
  for (const auto& row : agent::FigureTable()) every.push_back(row.figure);
  laptop.figures = agent::FigureMembers(every, {"/srv/data"});
  machines.push_back(laptop);
  for (const auto& in : machines) {
    for (const auto& m : agent::RoleConfigs(in)) {
      SCOPED_TRACE(m.topic);
      const std::string component = m.topic.substr(14, m.topic.find('/', 14) - 14);
      // Compares the list of problems with an empty one, so that a failure prints what is wrong
      // with the configuration.
      EXPECT_EQ(testing_support::HaDiscoveryProblems(component, json::parse(m.payload)), std::vector<std::string>{});
    }
  }
}

// A figure report offers a sensor for exactly the members it carries, with
// Home Assistant's device classes and units; a further disk reads its
// member, which is no name, by subscript.
TEST(DiscoveryConfig, AFigureReportOffersExactlyItsMembers) {
  DiscoveryInputs in = Inputs("kitchen");
  using F = agent::Figure;
  // Mixes figures with and without units and classes, and adds a disk whose path holds slashes and
  // an apostrophe, the characters that need care in both ids and templates.
  in.figures = agent::FigureMembers({F::kCpuTemp, F::kDiskUtil, F::kUptime, F::kBattery, F::kBatteryCharging,
                                     F::kNetRxRate, F::kReboot},
                                    {"/srv/it's"});
  std::map<std::string, json> by_object;
  std::vector<std::string> members;
  for (const auto& m : agent::RoleConfigs(in)) {
    json config = json::parse(m.payload);
    std::string object = m.topic.substr(0, m.topic.rfind('/'));
    object = object.substr(object.rfind('/') + 1);
    by_object[object] = config;
    // Only entities fed by the health report count as members. The default covers entities without
    // a state topic, such as buttons.
    if (config.value("state_topic", "") != "home-assistant/kitchen/hwstats") continue;
    std::smatch member;
    const std::string tmpl = config["value_template"];
    // A member is read either as value_json.NAME, caught by the first group, or as
    // value_json['...'], caught by the second, where a backslash may protect a quote.
    ASSERT_TRUE(std::regex_search(tmpl, member, std::regex(R"(value_json(?:\.(\w+)|\['((?:[^'\\]|\\.)*)'\]))")))
        << tmpl;
    // Undoes the escaping of the subscript form, so that it\'s compares equal to the member's real
    // name with it's.
    members.push_back(member[1].matched ? member[1].str() : std::regex_replace(member[2].str(), std::regex(R"(\\(.))"), "$1"));
  }
  // Both lists are sorted because only their content matters here. They stay vectors and don't
  // become sets, so a member offered twice would still fail.
  std::sort(members.begin(), members.end());
  std::vector<std::string> expected = *in.figures;
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(members, expected);

  struct Entity {
    const char* object;
    const char* device_class;
    const char* unit;
  };
  // nullptr means that the key must be absent; the loop below turns both an absent key and nullptr
  // into an empty text to compare them.
  const Entity entities[] = {
      {"cpu_temp", "temperature", "°C"},  {"disk_util", nullptr, "%"},         {"uptime_seconds", "duration", "s"},
      {"battery", "battery", "%"},        {"battery_charging", "battery_charging", nullptr},
      {"net_rx_rate", "data_rate", "B/s"}, {"reboot", "problem", nullptr},
  };
  for (const auto& e : entities) {
    SCOPED_TRACE(e.object);
    ASSERT_EQ(by_object.count(e.object), 1u);
    const json& c = by_object[e.object];
    EXPECT_EQ(c.value("device_class", ""), e.device_class ? e.device_class : "");
    EXPECT_EQ(c.value("unit_of_measurement", ""), e.unit ? e.unit : "");
    EXPECT_EQ(c["expire_after"], 75);
  }
  EXPECT_EQ(by_object["reboot"]["payload_on"], "True");
  // The id is "disk_util_" followed by the escaped path: each slash becomes _2f and the apostrophe
  // _27, so "/srv/it's" gives "_2fsrv_2fit_27s". The doubled underscore comes from the joint of
  // the two parts.
  const json& disk = by_object["disk_util__2fsrv_2fit_27s"];
  EXPECT_EQ(disk["name"], "Disk usage /srv/it's");
  EXPECT_EQ(disk["value_template"], R"({{ value_json['DISK_UTIL /srv/it\'s'] | default(None) | float(None) }})");
  EXPECT_EQ(by_object.count("mb_temp"), 0u) << "not in the report, so not offered";

  // A machine that reports nothing offers no figure.
  in.figures = std::vector<std::string>{};
  for (const auto& m : agent::RoleConfigs(in)) EXPECT_EQ(m.topic.find("hwstats"), std::string::npos);
  // An empty list is not the same as an unset one, which would bring back the role's own figures.
  // What remains are connectivity, the two buttons, the two "stats" sensors, notify and its event:
  // 7.
  EXPECT_EQ(agent::RoleConfigs(in).size(), 7u);  // (notify and its event among them)
}

TEST(DiscoveryConfig, TopicRootPrefixAndHostShapeEveryTopic) {
  // The host holds an underscore and a dot, both of which are escaped in the node: "my_box.lan"
  // becomes "my__box_2elan". It belongs to a role without health figures; with them the check of
  // the topic root would fail, since those sensors read a topic under "home-assistant".
  DiscoveryInputs in{"my_box.lan", agent::RoleOf("my_box.lan", "Linux"), "house", "ha-disc", "2.0", "None", "ha-birth/state"};
  for (const auto& m : agent::RoleConfigs(in)) {
    SCOPED_TRACE(m.topic);
    EXPECT_EQ(m.topic.rfind("ha-disc/", 0), 0u);
    EXPECT_NE(m.topic.find("/my__box_2elan/"), std::string::npos);
    json config = json::parse(m.payload);
    // Buttons and notify have no state topic, so their command topic is checked in its place.
    std::string topic = config.value("state_topic", config.value("command_topic", ""));
    EXPECT_EQ(topic.rfind("house/", 0), 0u) << topic;
  }
  // The controller's birth topic is its own setting, not under the prefix.
  EXPECT_EQ(agent::ControllerStatusTopic(in), "ha-birth/state");
  // Both filters fix the node, so they match this machine's configurations only. The first is
  // limited to switches, the second leaves the component open as well.
  EXPECT_EQ(agent::SwitchConfigFilter(in), "ha-disc/switch/my__box_2elan/+/config");
  EXPECT_EQ(agent::OwnConfigFilter(in), "ha-disc/+/my__box_2elan/+/config");
}

TEST(DiscoveryConfig, DiscoveryIdKeepsDifferentNamesApart) {
  // An underscore introduces an escape, so a real one has to be doubled; otherwise a name could
  // imitate another's escaped form. "backup vm" and "backup_vm" thus stay apart as "backup_20vm"
  // and "backup__vm". Escaping works on bytes, so the two UTF-8 bytes of ü give two escapes.
  const std::vector<std::pair<std::string, std::string>> cases{
      {"web-01", "web-01"},       {"Web", "Web"},         {"backup vm", "backup_20vm"},
      {"backup_vm", "backup__vm"}, {"a/b", "a_2fb"},      {"ü", "_c3_bc"},
      {"", ""},
  };
  for (const auto& [text, id] : cases) EXPECT_EQ(agent::DiscoveryId(text), id) << text;
}

// Only the configuration topic uses the escaped name; the shown name, the state topic and the
// command's target keep the exact one, so that the command reaches the right machine. MQTT forbids
// +, # and NUL in a topic that is published to, and a slash would add a level to the state topic,
// which is why the names at the end get no switch.
TEST(DiscoveryConfig, VmSwitchCommandsTheVmByItsExactName) {
  auto in = Inputs("nas");
  for (std::string vm : {"web", "backup vm", R"(it's "mine")"}) {
    SCOPED_TRACE(vm);
    auto m = agent::VmSwitchConfig(in, vm);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->topic, "homeassistant/switch/nas/vm_" + agent::DiscoveryId(vm) + "/config");
    // The topic is also computed without building a configuration, and both ways must agree.
    EXPECT_EQ(m->topic, agent::VmSwitchTopic(in, vm));
    json config = json::parse(m->payload);
    EXPECT_EQ(config["name"], vm);
    EXPECT_EQ(config["state_topic"], "kelvane/systems/nas/" + vm);
    EXPECT_EQ(config["command_topic"], "kelvane/systems/nas");
    EXPECT_EQ(json::parse(config["payload_on"].get<std::string>()),
              (json{{"cmd", "nas_cmd"}, {"command", "start"}, {"target", vm}}));
    // Switching off sends suspend, not a shutdown.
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
