#include "agent/message_routing.h"

#include "agent/discovery_clear.h"
#include "agent/discovery_publisher.h"
#include "agent/topic_syntax.h"
#include "agent/topics.h"

namespace agent {

MessageRoute RouteOf(std::string_view topic, std::string_view command_topic,
                     const std::vector<std::string>& discovery_filters) {
  if (topic == command_topic) return MessageRoute::kCommands;
  for (const auto& filter : discovery_filters)
    if (TopicMatchesFilter(topic, filter)) return MessageRoute::kDiscovery;
  return MessageRoute::kDropped;
}

MessageRoutes RoutesOf(const Env& env) {
  std::vector<std::string> discovery_filters;
  if (env.discovery) discovery_filters = env.discovery->Subscriptions();
  else if (env.discovery_clear) discovery_filters = env.discovery_clear->Subscriptions();
  return {CommandTopic(env.settings.TOPIC_ROOT, env.identity.host), std::move(discovery_filters)};
}

void DeliverMessage(const Env& env, const MessageRoutes& routes, const std::string& topic, const std::string& payload,
                    const std::function<void(const std::string& topic, const std::string& payload)>& commands) {
  switch (RouteOf(topic, routes.command_topic, routes.discovery_filters)) {
    case MessageRoute::kCommands:
      if (commands) commands(topic, payload);
      return;
    case MessageRoute::kDiscovery:
      if (!(env.discovery ? env.discovery->HandleMessage(topic, payload)
                          : env.discovery_clear->HandleMessage(topic, payload)))
        env.writeLog("Ignored a discovery message on \"" + topic + "\": not one of this machine's", "WARNING");
      return;
    case MessageRoute::kDropped:
      env.writeLog("Dropped a message on \"" + topic + "\": not this machine's command topic", "WARNING");
      return;
  }
}

}  // namespace agent
