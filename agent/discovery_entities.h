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

#include "agent/roles.h"

namespace agent {

enum class Component { kSensor, kBinarySensor, kButton, kSwitch, kText, kNotify, kEvent };

// The discovery topic's component level: "sensor", "binary_sensor", ...
const char* ComponentName(Component c);

// Which of the machine's topics (topics.h) an entity reads (or, for
// buttons, commands).
enum class EntitySource {
  kStat,         // StatTopic: "on" / "off"
  kCommand,      // CommandTopic: buttons and the notify entity
  kStatsReply,   // StatsReplyTopic: the "stats" reply
  kHwstats,      // HealthReportTopic: the health report
  kRouterStats,  // kRouterRecordTopic: the router status record
  kNotifyEvent,  // NotifyEventTopic: what became of a desktop notification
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
// when the role's designed report measures it (report_figures.h), else when
// `roles` holds it. A machine with a figure report offers the figures of
// its report instead (discovery_config.h).
bool HasRole(const EntityRow& row, Role role);

}  // namespace agent
