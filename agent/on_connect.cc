/*
 * Brings a fresh broker connection into service: announce the machine, mark it on, publish
 * discovery and the role's report, and only then subscribe. The result code is logged but steers
 * nothing. Everything runs in sequence on the caller's thread, so the pause and the role's report
 * delay the subscriptions.
 */
#include "agent/on_connect.h"

#include "agent/discovery_clear.h"
#include "agent/discovery_publisher.h"
#include "agent/router_probe.h"
#include "agent/topics.h"
#include "agent/vm_report.h"

namespace agent {

std::string ConnectAnnouncement(const HostIdentity& id, const std::string& vers) {
  return "{'action':'connect', 'system':'" + id.host + "', 'ip': '" + id.IP + "', 'mac':'" + id.mac +
         "', 'ver':'" + vers + "'}";
}

void on_connect(const Env& env, int rc) {
  const HostIdentity& id = env.identity;
  const std::string& root = env.settings.TOPIC_ROOT;
  std::string line = "Connected with result code " + std::to_string(rc);
  env.print(line);
  env.writeLog(line);
  std::string topic = CommandTopic(root, id.host);
  env.print(topic);
  env.writeLog(topic);
  env.Sleep(1);  // the 1-second pause before announcing
  env.session->publish(AnnouncementTopic(root), ConnectAnnouncement(id, VERS), false);
  env.session->publish(StatTopic(root, id.host), "on", true);
  if (env.discovery) env.discovery->PublishAll();
  switch (id.role.connect_report) {
    case RoleReport::kRouterProbe: check_router(env); break;
    case RoleReport::kVmStates: {
      auto vms = report_vm_states(env, Trace::kConsole);
      // Without a VM list from the report, discovery keeps what it had.
      if (env.discovery && vms) env.discovery->UpdateVms(*vms);
      break;
    }
    default: break;  // the role sends nothing on connecting
  }
  // Subscribed after the announcement and reports, so they are handed to the session before this
  // subscription can bring in a command.
  env.session->subscribe(topic);
  if (env.discovery)
    for (const auto& filter : env.discovery->Subscriptions()) env.session->subscribe(filter);
  if (env.discovery_clear) env.discovery_clear->Subscribe();
}

}  // namespace agent
