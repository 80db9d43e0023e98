#include "agent/router_probe.h"

#include "agent/port_forward.h"

namespace agent {

namespace {

// A program that cannot even be handed to the shell reports like one that
// failed: its error text and a non-zero status. The probe always completes.
platform::CaptureResult Capture(platform::CommandRunner& runner, const std::string& command) {
  try {
    return runner.ShellCapture(command);
  } catch (const platform::ProcessError& e) {
    return {e.what(), 127};
  }
}

const char* Availability(platform::CommandRunner& runner, const std::string& ncat, const std::string& host) {
  auto r = Capture(runner, ncat + " -z " + platform::ShellQuote(host) + " 25");
  return r.status == 0 ? "available" : "unavailable";
}

}  // namespace

void check_router(const Env& env) {
  const Settings& s = env.settings;
  platform::CommandRunner& runner = *env.runner;
  Stats& stats = *env.stats;
  const std::string nvram = platform::ShellQuote(s.NVRAM);
  const std::string ncat = platform::ShellQuote(s.NCAT);

  std::string vpn1 = Capture(runner, nvram + " get vpn_client1_state").output;
  env.writeLog("Openvpn1 Status : " + vpn1);
  stats.Set("vpnclient1", vpn1);

  std::string vpn2 = Capture(runner, nvram + " get vpn_client2_state").output;
  env.writeLog("Openvpn2 Status : " + vpn2);
  stats.Set("vpnclient2", vpn2);

  stats.Set("mail_nas", std::string(Availability(runner, ncat, s.MAIL_NAS_HOST)));
  stats.Set("mail_rasp", std::string(Availability(runner, ncat, s.MAIL_RASP_HOST)));

  std::string rules = Capture(runner, nvram + " get vts_rulelist").output;
  for (const auto& entry : parse_vts_rulelist(rules)) {
    if (entry.name == "HTTPS") {
      stats.Set("serv_dest", entry.dest_ip);
      break;
    }
  }

  env.session->publish("home-assistant/router/hwstats", stats.ToJson(), true);
}

}  // namespace agent
