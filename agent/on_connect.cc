#include "agent/on_connect.h"

#include "agent/discovery_clear.h"
#include "agent/discovery_publisher.h"
#include "agent/router_probe.h"
#include "agent/vm_report.h"

namespace agent {

std::string ConnectAnnouncement(const HostIdentity& id, const std::string& vers) {
  return "{'action':'connect', 'system':'" + id.host + "', 'ip': '" + id.IP + "', 'mac':'" + id.mac +
         "', 'ver':'" + vers + "'}";
}

std::string CommandTopic(const std::string& root, const std::string& host) {
  return root + "/systems/" + host;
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
  env.session->publish(root + "/status", ConnectAnnouncement(id, VERS), false);
  env.session->publish(topic + "/stat", "on", true);
  if (env.discovery) env.discovery->PublishAll();
  if (id.host == "router") check_router(env);
  if (id.host == "nas") {
    auto vms = report_vm_states(env, Trace::kConsole);
    if (env.discovery && vms) env.discovery->UpdateVms(*vms);
  }
  env.session->subscribe(topic);
  if (env.discovery)
    for (const auto& filter : env.discovery->Subscriptions()) env.session->subscribe(filter);
  if (env.discovery_clear) env.discovery_clear->Subscribe();
}

}  // namespace agent
