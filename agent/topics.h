// The agent's topics: every topic the agent and its commands publish on or
// subscribe to, each written once here. `root` is TOPIC_ROOT, `host` the lower-cased node name;
// the discovery topics take the discovery prefix and the node's discovery
// id (discovery_config.h's DiscoveryId of the host).
//
// Thread-safe: pure functions and constants.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace agent {

// <root>/status: the connect announcement.
std::string AnnouncementTopic(std::string_view root);

// <root>/systems/<host>: the machine's command topic.
std::string CommandTopic(std::string_view root, std::string_view host);

// <root>/systems/<host>/stat: the machine's "on", and its last will's "off".
std::string StatTopic(std::string_view root, std::string_view host);

// <root>/systems/nas/<vm>: the state of one virtual machine of the NAS.
std::string VmStateTopic(std::string_view root, std::string_view vm);

// <root>/systems/router/stats: the router status record, as the router
// commands publish it.
std::string RouterStatsTopic(std::string_view root);

// <root>/status/<host>: the reply to "stats".
std::string StatsReplyTopic(std::string_view root, std::string_view host);

// <root>/monitor/<host>: the reply to "getstats".
std::string SensorValuesTopic(std::string_view root, std::string_view host);

// <root>/notify/<host>/event: what became of a desktop notification.
std::string NotifyEventTopic(std::string_view root, std::string_view host);

// <root>/feedback: the reply to "display2".
std::string FeedbackTopic(std::string_view root);

// home-assistant/<host>/hwstats: the machine's periodic health report.
std::string HealthReportTopic(std::string_view host);

// home-assistant/router/hwstats: the router status record, retained, where
// the controller's router entities read it.
inline constexpr const char* kRouterRecordTopic = "home-assistant/router/hwstats";

// <prefix>/<component>/<node>/<object>/config: one discovery configuration.
std::string DiscoveryConfigTopic(std::string_view prefix, std::string_view component, std::string_view node,
                                 std::string_view object);

// <prefix>/+/<node>/+/config: every configuration of the node, whatever its
// component.
std::string OwnConfigFilter(std::string_view prefix, std::string_view node);

// <prefix>/switch/<node>/+/config: every switch configuration of the node.
std::string SwitchConfigFilter(std::string_view prefix, std::string_view node);

// The <object> level of a switch configuration topic of the node, or
// nothing for a topic of another shape (another node, another component,
// no object level or more than one).
std::optional<std::string> SwitchConfigObject(std::string_view topic, std::string_view prefix,
                                              std::string_view node);

}  // namespace agent
