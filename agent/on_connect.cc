#include "agent/on_connect.h"

#include "agent/console.h"
#include "agent/log.h"
#include "agent/router_probe.h"
#include "agent/settings.h"
#include "agent/vm_report.h"

namespace agent {

std::string ConnectAnnouncement(const HostIdentity& id, const std::string& vers) {
  return "{'action':'connect', 'system':'" + id.host + "', 'ip': '" + id.IP + "', 'mac':'" + id.mac +
         "', 'ver':'" + vers + "'}";
}

std::string CommandTopic(const std::string& root, const std::string& host) {
  return root + "/systems/" + host;
}

void on_connect(const ConnectContext& ctx, int rc) {
  const HostIdentity& id = host_identity();
  const std::string& root = settings().TOPIC_ROOT;
  std::string line = "Connected with result code " + std::to_string(rc);
  print(line);
  writeLog(line);
  std::string topic = CommandTopic(root, id.host);
  print(topic);
  writeLog(topic);
  if (ctx.pause) ctx.pause();
  ctx.session.publish(root + "/status", ConnectAnnouncement(id, VERS), false);
  ctx.session.publish(topic + "/stat", "on", true);
  if (ctx.discovery) ctx.discovery->PublishAll();
  if (id.host == "router") check_router(ctx.session, ctx.runner);
  if (id.host == "nas") {
    auto vms = report_vm_states(ctx.session, ctx.runner, Trace::kConsole);
    if (ctx.discovery && vms) ctx.discovery->UpdateVms(*vms);
  }
  ctx.subscribe(topic);
  if (ctx.discovery)
    for (const auto& filter : ctx.discovery->Subscriptions()) ctx.subscribe(filter);
}

}  // namespace agent
