#include "agent/router_probe.h"

#include "agent/child_processes.h"
#include "agent/port_forward.h"

namespace agent {

namespace {

// No single program of the probe (a mail host that does not answer) may
// take the whole budget.
constexpr std::chrono::milliseconds kProbeProgramDeadline{1000};

// A program that cannot even be handed to the shell, or that the budget
// leaves no time for, reports like one that failed: an error text and a
// non-zero status. The probe always completes, within its budget.
platform::CaptureResult Capture(const Env& env, const ProgramBudget& budget,
                                const std::string& command) {
  try {
    return CaptureWithin(env, budget, command).value_or(platform::CaptureResult{"", 124, true});
  } catch (const platform::ProcessError& e) {
    return {e.what(), 127};
  }
}

}  // namespace

void check_router(const Env& env, std::chrono::milliseconds budget_time) {
  const Settings& s = env.settings;
  Stats& stats = *env.stats;
  const ProgramBudget budget(budget_time, kProbeProgramDeadline);
  auto capture = [&](const std::string& command) { return Capture(env, budget, command); };
  auto availability = [&](const std::string& host) {
    return capture(platform::ShellQuote(s.NCAT) + " -z " + platform::ShellQuote(host) + " 25").status == 0
               ? "available"
               : "unavailable";
  };
  const std::string nvram = platform::ShellQuote(s.NVRAM);

  std::string vpn1 = capture(nvram + " get vpn_client1_state").output;
  env.writeLog("Openvpn1 Status : " + vpn1);
  stats.Set("vpnclient1", vpn1);

  std::string vpn2 = capture(nvram + " get vpn_client2_state").output;
  env.writeLog("Openvpn2 Status : " + vpn2);
  stats.Set("vpnclient2", vpn2);

  stats.Set("mail_nas", std::string(availability(s.MAIL_NAS_HOST)));
  stats.Set("mail_rasp", std::string(availability(s.MAIL_RASP_HOST)));

  std::string rules = capture(nvram + " get vts_rulelist").output;
  for (const auto& entry : parse_vts_rulelist(rules)) {
    if (entry.name == "HTTPS") {
      stats.Set("serv_dest", entry.dest_ip);
      break;
    }
  }

  env.session->publish("home-assistant/router/hwstats", stats.ToJson(), true);
}

}  // namespace agent
