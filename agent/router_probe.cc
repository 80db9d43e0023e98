#include "agent/router_probe.h"

#include <optional>
#include <string>
#include <variant>

#include "agent/child_processes.h"
#include "agent/port_forward.h"
#include "agent/topics.h"

namespace agent {

namespace {

// No single program of the probe (a mail host that does not answer) may
// take the whole budget.
constexpr std::chrono::milliseconds kProbeProgramDeadline{1000};

// A program that cannot even be handed to the shell reports like one that
// failed: an error text and a non-zero status. One that the budget leaves no
// time for gives nothing: it never ran, so the value it would give keeps
// what the record holds. The probe always completes, within its budget.
std::optional<platform::CaptureResult> Capture(const Env& env, const ProgramBudget& budget,
                                               const std::string& command) {
  try {
    return CaptureWithin(env, budget, command);
  } catch (const platform::ProcessError& e) {
    return platform::CaptureResult{e.what(), 127};
  }
}

}  // namespace

void check_router(const Env& env, std::chrono::milliseconds budget_time) {
  const Settings& s = env.settings;
  Stats& stats = *env.stats;
  const ProgramBudget budget(budget_time, kProbeProgramDeadline);
  auto capture = [&](const std::string& command) { return Capture(env, budget, command); };
  // Sets `key` from a program's result; without one (the budget was spent)
  // the value from the last probe stays, and a first probe gives `unknown`
  // so that the key keeps its place in the record.
  auto record = [&](const std::string& key, const std::optional<std::string>& value, const std::string& unknown) {
    if (value)
      stats.Set(key, *value);
    else
      stats.SetIfAbsent(key, unknown);
  };
  auto availability = [&](const std::string& host) -> std::optional<std::string> {
    auto r = capture(platform::ShellQuote(s.NCAT) + " -z " + platform::ShellQuote(host) + " 25");
    if (!r) return std::nullopt;
    return r->status == 0 ? "available" : "unavailable";
  };
  auto output = [&](const std::string& command) -> std::optional<std::string> {
    auto r = capture(command);
    if (!r) return std::nullopt;
    return r->output;
  };
  auto text = [&](const std::string& key) {
    auto v = stats.Get(key);
    return v && std::holds_alternative<std::string>(*v) ? std::get<std::string>(*v) : std::string();
  };
  const std::string nvram = platform::ShellQuote(s.NVRAM);

  record("vpnclient1", output(nvram + " get vpn_client1_state"), "");
  env.writeLog("Openvpn1 Status : " + text("vpnclient1"));

  record("vpnclient2", output(nvram + " get vpn_client2_state"), "");
  env.writeLog("Openvpn2 Status : " + text("vpnclient2"));

  record("mail_nas", availability(s.MAIL_NAS_HOST), "unavailable");
  record("mail_rasp", availability(s.MAIL_RASP_HOST), "unavailable");

  std::string rules = output(nvram + " get vts_rulelist").value_or("");
  for (const auto& entry : parse_vts_rulelist(rules)) {
    if (entry.name == "HTTPS") {
      stats.Set("serv_dest", entry.dest_ip);
      break;
    }
  }

  env.session->publish(kRouterRecordTopic, stats.ToJson(), true);
}

}  // namespace agent
