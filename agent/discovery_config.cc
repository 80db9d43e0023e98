#include "agent/discovery_config.h"

#include <algorithm>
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
std::string ValueTemplate(const std::string& member, ValueKind kind) {
  // A member that is no name ("DISK_UTIL /srv") is read by subscript.
  bool name = !member.empty() && !std::isdigit(static_cast<unsigned char>(member[0]));
  for (unsigned char c : member) name = name && (std::isalnum(c) || c == '_');
  std::string quoted;
  for (char c : member) quoted += c == '\\' || c == '\'' ? std::string("\\") + c : std::string(1, c);
  std::string read = (name ? "value_json." + member : "value_json['" + quoted + "']") + " | default(None)";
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

// The cmd an entity sends: that of its command payload, or nothing.
std::optional<std::string> CommandSent(const EntityRow& row) {
  if ((row.component != Component::kButton && row.component != Component::kSwitch) || row.command_on == nullptr)
    return std::nullopt;
  // (The plain json's parser: the one the rest of the agent already has.)
  const nlohmann::json payload = nlohmann::json::parse(row.command_on, nullptr, false);
  if (!payload.is_object() || !payload.contains("cmd") || !payload["cmd"].is_string()) return std::nullopt;
  return payload["cmd"].get<std::string>();
}

// Whether the machine carries out `cmd`: its command policy decides.
bool Carries(const DiscoveryInputs& in, std::string_view cmd) { return in.commands == nullptr || in.commands->Allows(cmd); }

std::string NamedObject(const std::string& name) { return "cmd_" + DiscoveryId(name); }

// `object`, `name` and `member` stand in for the row's own (a further disk).
Json RowConfig(const DiscoveryInputs& in, const EntityRow& row, const std::string& object, const std::string& name,
               const char* member) {
  Json config = Common(in, object, name);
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
    if (member != nullptr) config["value_template"] = ValueTemplate(member, row.kind);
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

Json RowConfig(const DiscoveryInputs& in, const EntityRow& row) {
  return RowConfig(in, row, row.object, row.name, row.member);
}

std::string VmObject(const std::string& vm) { return "vm_" + DiscoveryId(vm); }

// Whether the machine offers the row: a figure of the health report when
// the report can carry a value for it.
bool Offers(const DiscoveryInputs& in, const EntityRow& row) {
  if (row.source != EntitySource::kHwstats || !in.figures) return HasRole(row, in.role.role);
  return std::find(in.figures->begin(), in.figures->end(), row.member) != in.figures->end();
}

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
  for (const EntityRow& row : EntityTable()) {
    if (!Offers(in, row)) continue;
    const std::string topic = Topic(in, row.component, row.object);
    // An entity whose command the machine refuses is removed, should an
    // earlier start have announced it.
    auto cmd = CommandSent(row);
    if (cmd && !Carries(in, *cmd)) {
      out.push_back({topic, ""});
      continue;
    }
    out.push_back({topic, Dump(RowConfig(in, row))});
    if (row.source != EntitySource::kHwstats || !in.figures) continue;
    // The further disks of DISK_UTIL: members "DISK_UTIL <path>".
    const std::string head = std::string(row.member) + " ";
    for (const auto& member : *in.figures) {
      if (member.size() <= head.size() || member.compare(0, head.size(), head) != 0) continue;
      const std::string path = member.substr(head.size());
      const std::string object = std::string(row.object) + "_" + DiscoveryId(path);
      out.push_back({Topic(in, row.component, object),
                     Dump(RowConfig(in, row, object, std::string(row.name) + " " + path, member.c_str()))});
    }
  }
  return out;
}

std::vector<DiscoveryMessage> NamedCommandConfigs(const DiscoveryInputs& in) {
  std::vector<DiscoveryMessage> out;
  if (in.commands == nullptr || !in.commands->command_file() || !Carries(in, "command")) return out;
  for (const NamedCommand& entry : in.commands->Entries()) {
    const std::string object = NamedObject(entry.name);
    Json config = Common(in, object, entry.name);
    config["command_topic"] = CommandTopic(in.topic_root, in.host);
    const Json press{{"cmd", "command"}, {"cmd_line", entry.name}};
    if (!entry.argument) {
      config["payload_press"] = Dump(press);
      AddAvailabilityAndDevice(in, config, true);
      out.push_back({Topic(in, Component::kButton, object), Dump(config)});
      continue;
    }
    // The value goes into the payload as a JSON string, whatever it holds.
    std::string sent = Dump(press);
    sent.pop_back();
    config["command_template"] = sent + ",\"target\":{{ value | tojson }}}";
    config["mode"] = "text";
    config["min"] = 0;
    config["max"] = kMaxTextValue;
    config["pattern"] = entry.argument->text();
    AddAvailabilityAndDevice(in, config, true);
    out.push_back({Topic(in, Component::kText, object), Dump(config)});
  }
  return out;
}

std::string VmSwitchTopic(const DiscoveryInputs& in, const std::string& vm) {
  return Topic(in, Component::kSwitch, VmObject(vm));
}

std::optional<DiscoveryMessage> VmSwitchConfig(const DiscoveryInputs& in, const std::string& vm) {
  if (vm.empty() || !IsOneTopicLevel(vm) || !Carries(in, "nas_cmd")) return std::nullopt;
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
