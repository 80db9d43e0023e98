#include "agent/discovery_config.h"

#include <cctype>
#include <nlohmann/json.hpp>

#include "agent/report_interval.h"
#include "agent/topic_syntax.h"
#include "agent/topics.h"
#include "platform/text.h"

namespace agent {

namespace {

using Json = nlohmann::ordered_json;

// The template reading one member. A member that is absent or null, and a
// figure that is no number ("NA"), give "None", which the controller shows
// as an unknown state instead of a template error.
std::string ValueTemplate(const char* member, ValueKind kind) {
  std::string read = std::string("value_json.") + member + " | default(None)";
  switch (kind) {
    case ValueKind::kNumber: return "{{ " + read + " | float(None) }}";
    case ValueKind::kWhole: return "{{ " + read + " | int(None) }}";
    default: return "{{ " + read + " }}";
  }
}

std::string SourceTopic(const DiscoveryInputs& in, EntitySource source) {
  switch (source) {
    case EntitySource::kStat: return StatTopic(in.topic_root, in.host);
    case EntitySource::kCommand: return CommandTopic(in.topic_root, in.host);
    case EntitySource::kStatsReply: return StatsReplyTopic(in.topic_root, in.host);
    case EntitySource::kHwstats: return HealthReportTopic(in.host);
    case EntitySource::kRouterStats: return kRouterRecordTopic;
    case EntitySource::kNotifyEvent: return NotifyEventTopic(in.topic_root, in.host);
  }
  return "";
}

Json Device(const DiscoveryInputs& in) {
  Json device = Json::object();
  device["identifiers"] = Json::array({"relaymon_" + DiscoveryId(in.host)});
  device["name"] = in.host;
  device["model"] = std::string(in.role.model);
  device["sw_version"] = in.version;
  if (!in.mac.empty() && in.mac != "None") device["connections"] = Json::array({Json::array({"mac", platform::AsciiLower(in.mac)})});
  return device;
}

// The name and unique id every configuration begins with.
Json Common(const DiscoveryInputs& in, const std::string& object, const std::string& name) {
  Json config = Json::object();
  config["name"] = name;
  config["unique_id"] = "relaymon_" + DiscoveryId(in.host) + "_" + object;
  return config;
}

// The availability (unless `available_when_on` is false), the device and
// the origin every configuration ends with.
void AddAvailabilityAndDevice(const DiscoveryInputs& in, Json& config, bool available_when_on) {
  if (available_when_on) {
    config["availability_topic"] = StatTopic(in.topic_root, in.host);
    config["payload_available"] = "on";
    config["payload_not_available"] = "off";
  }
  config["device"] = Device(in);
  config["origin"] = Json{{"name", "relaymon"}, {"sw_version", in.version}};
}

// The sensors fed by a report the periodic loop publishes.
bool FedByPeriodicReport(const EntityRow& row) {
  return (row.component == Component::kSensor || row.component == Component::kBinarySensor) &&
         (row.source == EntitySource::kHwstats || row.source == EntitySource::kRouterStats);
}

void SetIf(Json& config, const char* key, const char* value) {
  if (value != nullptr) config[key] = value;
}

std::string Topic(const DiscoveryInputs& in, Component c, const std::string& object) {
  return DiscoveryConfigTopic(in.prefix, ComponentName(c), DiscoveryId(in.host), object);
}

std::string Dump(const Json& config) { return config.dump(-1, ' ', false, Json::error_handler_t::replace); }

// The notify entity's message as the "notify" command: the message is the
// template's value; a title, where the controller passes one, else its name.
constexpr const char* kNotifyTemplate =
    R"({{ {"cmd": "notify", "title": title | default("Home Assistant", true), "message": value} | to_json }})";

// The answer to a notification as an event: its type the action's "action"
// or the reason it closed; the notification's id and action as attributes.
constexpr const char* kNotifyEventTemplate =
    R"({{ {"event_type": "action" if value_json.action is not none else value_json.closed, )"
    R"("id": value_json.id, "action": value_json.action} | to_json }})";

Json RowConfig(const DiscoveryInputs& in, const EntityRow& row) {
  Json config = Common(in, row.object, row.name);
  const std::string topic = SourceTopic(in, row.source);
  if (row.component == Component::kNotify) {
    config["command_topic"] = topic;
    config["command_template"] = kNotifyTemplate;
  } else if (row.component == Component::kEvent) {
    config["state_topic"] = topic;
    config["event_types"] = Json::array({"action", "expired", "dismissed", "closed", "undefined"});
    config["value_template"] = kNotifyEventTemplate;
  } else if (row.component == Component::kButton) {
    config["command_topic"] = topic;
    config["payload_press"] = row.command_on;
  } else {
    config["state_topic"] = topic;
    if (row.member != nullptr) config["value_template"] = ValueTemplate(row.member, row.kind);
  }
  if (row.component == Component::kBinarySensor) {
    config["payload_on"] = row.on;
    config["payload_off"] = row.off;
  }
  if (row.component == Component::kSwitch) {
    config["command_topic"] = CommandTopic(in.topic_root, in.host);
    config["payload_on"] = row.command_on;
    config["payload_off"] = row.command_off;
    config["state_on"] = row.on;
    config["state_off"] = row.off;
  }
  SetIf(config, "unit_of_measurement", row.unit);
  SetIf(config, "device_class", row.device_class);
  SetIf(config, "state_class", row.state_class);
  SetIf(config, "entity_category", row.category);
  if (FedByPeriodicReport(row)) config["expire_after"] = 3 * ReportIntervalSeconds(in.role.windows);
  // The connection's own sensor must show "off" rather than go unavailable.
  AddAvailabilityAndDevice(in, config, row.source != EntitySource::kStat);
  return config;
}

std::string VmObject(const std::string& vm) { return "vm_" + DiscoveryId(vm); }

}  // namespace

std::string DiscoveryId(const std::string& text) {
  static const char* hex = "0123456789abcdef";
  std::string out;
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '-') {
      out += static_cast<char>(c);
    } else if (c == '_') {
      out += "__";
    } else {
      out += '_';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

std::vector<DiscoveryMessage> RoleConfigs(const DiscoveryInputs& in) {
  std::vector<DiscoveryMessage> out;
  for (const EntityRow& row : EntityTable())
    if (HasRole(row, in.role.role)) out.push_back({Topic(in, row.component, row.object), Dump(RowConfig(in, row))});
  return out;
}

std::string VmSwitchTopic(const DiscoveryInputs& in, const std::string& vm) {
  return Topic(in, Component::kSwitch, VmObject(vm));
}

std::optional<DiscoveryMessage> VmSwitchConfig(const DiscoveryInputs& in, const std::string& vm) {
  if (vm.empty() || !IsOneTopicLevel(vm)) return std::nullopt;
  const std::string object = VmObject(vm);
  Json config = Common(in, object, vm);
  config["state_topic"] = VmStateTopic(in.topic_root, vm);
  config["command_topic"] = CommandTopic(in.topic_root, in.host);
  config["payload_on"] = Dump(Json{{"cmd", "nas_cmd"}, {"command", "start"}, {"target", vm}});
  config["payload_off"] = Dump(Json{{"cmd", "nas_cmd"}, {"command", "suspend"}, {"target", vm}});
  config["state_on"] = "1";
  config["state_off"] = "0";
  AddAvailabilityAndDevice(in, config, true);
  return DiscoveryMessage{Topic(in, Component::kSwitch, object), Dump(config)};
}

std::string ControllerStatusTopic(const DiscoveryInputs& in) { return in.status_topic; }

std::string OwnConfigFilter(const DiscoveryInputs& in) { return OwnConfigFilter(in.prefix, DiscoveryId(in.host)); }

std::string SwitchConfigFilter(const DiscoveryInputs& in) { return SwitchConfigFilter(in.prefix, DiscoveryId(in.host)); }

}  // namespace agent
