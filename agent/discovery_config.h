// The discovery configurations of one machine: for every entity of its
// role (discovery_entities.h) and every virtual machine of the NAS, the
// retained JSON object on <prefix>/<component>/<node>/<object>/config that
// lets a home-automation controller create the entity by itself.
//
// Each configuration names the entity, gives it the unique id
// relaymon_<node>_<object>, shares one device block (identifiers, name =
// host, model = role, sw_version, the MAC as a connection when known), ties
// its availability to the machine's stat topic ("on" / "off"), names the
// agent as its origin, and points at the topic and JSON member it reads or
// the command payloads it sends. A sensor of a periodic report (the health
// report, the router status record) expires after three report intervals,
// so that a machine whose reports stop shows unknown even if its last will
// was lost.
//
// Thread-safe: pure functions.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "agent/command_policy.h"
#include "agent/discovery_entities.h"
#include "agent/roles.h"

namespace agent {

// Everything the configurations depend on.
struct DiscoveryInputs {
  std::string host;        // lower-cased node name
  HostRole role;           // the machine's role (roles.h)
  std::string topic_root;  // TOPIC_ROOT
  std::string prefix;      // the controller's discovery prefix
  std::string version;     // the agent's version
  std::string mac = "None";  // the MAC text, or "None" when unknown
  std::string status_topic = "homeassistant/status";  // the controller's birth topic
  // Which commands the machine carries out and its named commands; null:
  // every command, none named.
  const CommandPolicy* commands = nullptr;
  // The members of the health report that can have a value (figure_report.h's
  // ReportMembers); nothing: those the role's designed report measures.
  std::optional<std::vector<std::string>> figures = std::nullopt;
};

// A retained message to publish; an empty payload removes a configuration.
struct DiscoveryMessage {
  std::string topic;
  std::string payload;
  bool operator==(const DiscoveryMessage&) const = default;
};

// A text made fit for a topic level of discovery, which allows only letters,
// digits, "-" and "_": "_" becomes "__" and every other byte "_" and two
// lower-case hex digits, so that different texts never meet.
std::string DiscoveryId(const std::string& text);

// The configurations of every entity of the machine's role, in table order.
// A button or switch whose command the machine's policy refuses has an
// empty payload instead, which removes an entity announced before.
std::vector<DiscoveryMessage> RoleConfigs(const DiscoveryInputs& in);

// The longest text a controller keeps as an entity's state.
inline constexpr int kMaxTextValue = 255;

// The entities of the machine's named commands (command_file.h), while it
// carries out "command": a button sending {"cmd":"command","cmd_line":
// "<name>"} for each entry without an argument, a text entity for each one
// with an argument, whose pattern is the entry's and whose command template
// adds the value as the target. The object is cmd_<name>.
std::vector<DiscoveryMessage> NamedCommandConfigs(const DiscoveryInputs& in);

// The switch of one virtual machine of the NAS: its state from the VM's
// state topic (topics.h), "nas_cmd" start to switch on and suspend to
// switch off. Nothing for a name that cannot be a topic level of its own
// (empty, or holding "/", "+", "#" or NUL), and nothing while the machine
// refuses "nas_cmd".
std::optional<DiscoveryMessage> VmSwitchConfig(const DiscoveryInputs& in, const std::string& vm);

// The configuration topic of a virtual machine's switch.
std::string VmSwitchTopic(const DiscoveryInputs& in, const std::string& vm);

// Where the controller announces "online" after a start (its own setting,
// not under the discovery prefix).
std::string ControllerStatusTopic(const DiscoveryInputs& in);

// The filter matching every configuration this machine may have published,
// whatever its component: <prefix>/+/<node>/+/config.
std::string OwnConfigFilter(const DiscoveryInputs& in);

// The filter matching every switch configuration of this machine (the VM
// switches among them): <prefix>/switch/<node>/+/config.
std::string SwitchConfigFilter(const DiscoveryInputs& in);

}  // namespace agent
