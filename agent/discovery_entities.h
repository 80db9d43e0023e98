// What a machine offers a home-automation controller through MQTT
// discovery: one table of entities, each row naming its component, the
// roles that have it, the topic it reads or commands and, for the figures,
// the member of the JSON payload that carries it. A new figure of a report
// is one new row.
//
// The per-VM switches of the NAS are not rows: they follow the VM report
// (see discovery_config.h).
//
// Thread-safe: constant data and pure functions.
#pragma once

#include <span>
#include <string>

#include "agent/roles.h"

namespace agent {

// The roles that differ in what they offer (roles.h).
using DiscoveryRole = Role;
inline DiscoveryRole DiscoveryRoleOf(const std::string& host, const std::string& curos) { return RoleOf(host, curos); }

// The device model shown for the machine: the role's name ("router", "nas",
// "omv", "openmediavault", "asus", "raspberrypi", "server", "Windows"), or
// "other" for a node name with no role of its own.
std::string DiscoveryModel(const std::string& host, const std::string& curos);

enum class Component { kSensor, kBinarySensor, kButton, kSwitch };

// The discovery topic's component level: "sensor", "binary_sensor", ...
const char* ComponentName(Component c);

// Which of the machine's topics an entity reads (or, for buttons, commands).
enum class EntitySource {
  kStat,         // <root>/systems/<host>/stat: "on" / "off"
  kCommand,      // <root>/systems/<host>: buttons only
  kStatsReply,   // <root>/status/<host>: the "stats" reply
  kHwstats,      // home-assistant/<host>/hwstats: the health report
  kRouterStats,  // home-assistant/router/hwstats: the router status record
};

// How a member's value reads: a number (a figure that may come as a
// number, a numeric text, "NA" or null), a whole number, or a text.
enum class ValueKind { kNone, kNumber, kWhole, kText };

struct EntityRow {
  Component component;
  const char* object;       // object id: the topic level and the end of the unique id
  const char* name;         // the entity's name within the device
  RoleSet roles;            // unused for the health report's figures (see HasRole)
  EntitySource source;
  const char* member;       // JSON member read by the value template; nullptr: the payload itself
  ValueKind kind;
  const char* unit;         // unit_of_measurement, or nullptr
  const char* device_class; // or nullptr
  const char* state_class;  // or nullptr
  const char* category;     // entity_category, or nullptr
  // Binary sensors: the payload texts meaning on and off. Switches: the
  // state texts meaning on and off.
  const char* on;
  const char* off;
  // Buttons: the command payload (payload_press). Switches: the command
  // payloads that switch on and off.
  const char* command_on;
  const char* command_off;
};

// Every row, in the order the configurations are published.
std::span<const EntityRow> EntityTable();

// True when the row belongs to `role`: for a figure of the health report,
// when the role's report measures it (report_figures.h), else when `roles`
// holds it.
bool HasRole(const EntityRow& row, DiscoveryRole role);

}  // namespace agent
