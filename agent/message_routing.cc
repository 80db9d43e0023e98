/*
 * Sorts incoming messages by topic and hands each to the command callback or a discovery handler,
 * or drops it. RoutesOf prepares the topic, filters and burst logs once from the Env;
 * DeliverMessage then uses them for each message and must be given an Env with the same discovery
 * objects.
 */
#include "agent/message_routing.h"

#include "agent/discovery_clear.h"
#include "agent/discovery_publisher.h"
#include "agent/topic_syntax.h"
#include "agent/topics.h"

namespace agent {

MessageRoute RouteOf(std::string_view topic, std::string_view command_topic,
                     const std::vector<std::string>& discovery_filters) {
  // The exact command topic is tested first, so it wins even if a discovery filter would match it
  // too.
  if (topic == command_topic) return MessageRoute::kCommands;
  for (const auto& filter : discovery_filters)
    if (TopicMatchesFilter(topic, filter)) return MessageRoute::kDiscovery;
  return MessageRoute::kDropped;
}

void MessageRoutes::EndQuietBursts() const {
  // Either log may be absent in a MessageRoutes that RoutesOf did not build.
  if (ignored) ignored->EndIfQuiet();
  if (dropped) dropped->EndIfQuiet();
}

MessageRoutes RoutesOf(const Env& env) {
  std::vector<std::string> discovery_filters;
  // The publisher takes precedence over the clearer, the same order DeliverMessage uses. With
  // neither, the filter list stays empty and no topic is routed to discovery.
  if (env.discovery) discovery_filters = env.discovery->Subscriptions();
  else if (env.discovery_clear) discovery_filters = env.discovery_clear->Subscriptions();
  MessageRoutes routes;
  routes.command_topic = CommandTopic(env.settings.TOPIC_ROOT, env.identity.host);
  routes.discovery_filters = std::move(discovery_filters);
  routes.ignored = std::make_unique<BurstLog>(env, [](std::size_t more) {
    return std::to_string(more) + " more discovery messages ignored: not one of this machine's";
  });
  routes.dropped = std::make_unique<BurstLog>(env, [](std::size_t more) {
    return std::to_string(more) + " more messages dropped: not this machine's command topic";
  });
  return routes;
}

void DeliverMessage(const Env& env, const MessageRoutes& routes, const std::string& topic, const std::string& payload,
                    bool retained,
                    const std::function<void(const std::string& topic, const std::string& payload)>& commands) {
  switch (RouteOf(topic, routes.command_topic, routes.discovery_filters)) {
    case MessageRoute::kCommands:
      // A retained command would run again at every start and reconnection.
      if (retained && env.settings.RETAINED_COMMANDS != "run") {
        env.writeLog("Ignored a retained command on " + topic + ": publish commands without retain", "WARNING");
        return;
      }
      if (commands) commands(topic, payload);
      return;
    case MessageRoute::kDiscovery:
      // This route needs a matching filter, and RoutesOf takes filters only from one of these two
      // objects, so when the first is null the second is set. Note is called only for messages the
      // handler refused, so accepted ones do not count towards a burst; without a burst log, each
      // refusal is logged.
      if (!(env.discovery ? env.discovery->HandleMessage(topic, payload)
                          : env.discovery_clear->HandleMessage(topic, payload)) &&
          (!routes.ignored || routes.ignored->Note()))
        env.writeLog("Ignored a discovery message on \"" + topic + "\": not one of this machine's", "WARNING");
      return;
    case MessageRoute::kDropped:
      if (!routes.dropped || routes.dropped->Note())
        env.writeLog("Dropped a message on \"" + topic + "\": not this machine's command topic", "WARNING");
      return;
  }
}

}  // namespace agent
