#include "commands/router_commands.h"

#include <chrono>

#include <nlohmann/json.hpp>

#include "agent/topics.h"
#include "commands/command_error.h"
#include "commands/handler_support.h"
#include "platform/append_file.h"
#include "platform/ip_address.h"
#include "platform/text.h"

namespace commands {

namespace {

// Reconfiguring the firewall or the ban list must not be stopped half-way:
// a router left half-configured is worse than a slow command. These programs
// run to their end, bounded only against one that hangs for good. (Commands
// run off the network thread, so the wait costs the session nothing.)
constexpr std::chrono::minutes kRouterActionBound{10};

// Runs one such router action through the shell; reaching the bound is
// logged. A program that cannot be started throws ProcessError.
platform::CaptureResult RunRouterAction(const agent::Env& env, const std::string& command) {
  platform::RunOptions options;
  options.deadline = kRouterActionBound;
  platform::CaptureResult r = env.runner->ShellCapture(command, options);
  if (r.timed_out) env.writeLog("Stopped at its deadline : " + command, "WARNING");
  return r;
}

// The ban list lives in the router's own configuration folder; a new one is
// readable like the rest of it.
const platform::AppendPolicy kBlacklistPolicy{/*follow_links=*/true, /*own_file_only=*/false, 0644};

// One switch action of "uci": the router script's arguments and the record
// change it stands for.
struct SwitchAction {
  const char* cmd_line;
  platform::Argv script_args;
  const char* key;
  agent::JsonScalar value;
};

const std::vector<SwitchAction>& SwitchActions() {
  static const std::vector<SwitchAction> actions = {
      {"wireless1", {"-t", "wireless", "-v", "1", "-m", "set"}, "macfilter", std::string("allow")},
      {"wireless0", {"-t", "wireless", "-v", "0", "-m", "set"}, "macfilter", std::string("off")},
      {"fw0",
       {"-t", "firewall", "-n", "DOZADIR-ERAR", "-p", "enabled", "-v", "0", "-m", "set"},
       "fw",
       0LL},
      {"fw1",
       {"-t", "firewall", "-n", "DOZADIR-ERAR", "-p", "enabled", "-v", "1", "-m", "set"},
       "fw",
       1LL},
  };
  return actions;
}

// With discovery on, the record also goes where the controller's router
// entities read it, right away: otherwise a switch would show its old state
// until the next probe, up to 25 seconds later.
void PublishForDiscovery(const agent::Env& env, const std::string& record) {
  if (env.discovery) env.session->publish(agent::kRouterRecordTopic, record, true);
}

void SetStat(agent::Stats& stats, const std::string& key, const agent::JsonScalar& value) {
  if (const auto* text = std::get_if<std::string>(&value))
    stats.Set(key, *text);
  else
    stats.Set(key, std::get<long long>(value));
}

// Starts the router script, updates the record and publishes it; a failed
// start or a refused publish is answered with "failed" on the status topic.
void RunSwitchAction(const SwitchAction& action, const agent::Env& env) {
  std::string topic = agent::RouterStatsTopic(env.settings.TOPIC_ROOT);
  try {
    platform::Argv argv = {env.settings.ROUTER_CMD_PATH};
    argv.insert(argv.end(), action.script_args.begin(), action.script_args.end());
    env.runner->Start(argv);
    env.print("sending");
    SetStat(*env.stats, action.key, action.value);
    std::string payload = env.stats->ToJson();
    if (!Publish(env, topic, payload, false)) throw CommandError("publish refused");
    PublishForDiscovery(env, payload);
    env.writeLog("Payload : " + payload);
  } catch (const platform::ProcessError&) {
    env.print("failed to execute!");
    PublishOrFail(env, topic, "failed", false);
  } catch (const CommandError&) {
    env.print("failed to execute!");
    PublishOrFail(env, topic, "failed", false);
  }
}

void RunOpenvpn(const CommandMessage& msg, const agent::Env& env) {
  const std::string& action = msg.Printed(Member::target);
  if (LooksLikeOption(action)) Refuse(env, "openvpn service action", action, "begins with \"-\"");
  platform::Argv argv = {env.settings.SERVICE, action};
  env.print(JoinWords(argv));
  env.runner->RunAndWait(Checked(argv));
}

// Name -> entry, in first-seen order; a later entry of the same name
// replaces the earlier one in its place.
class ForwardMap {
 public:
  void Put(const agent::PortForwardEntry& e) {
    for (auto& existing : entries_)
      if (existing.name == e.name) {
        existing = e;
        return;
      }
    entries_.push_back(e);
  }
  agent::PortForwardEntry* Find(const std::string& name) {
    for (auto& e : entries_)
      if (e.name == name) return &e;
    return nullptr;
  }
  const std::vector<agent::PortForwardEntry>& entries() const { return entries_; }

  std::string Json() const {
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    for (const auto& e : entries_)
      out[e.name] = {{"name", e.name},
                     {"src_port", e.src_port},
                     {"dest_ip", e.dest_ip},
                     {"dest_port", e.dest_port},
                     {"prot", e.prot}};
    return out.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
  }

 private:
  std::vector<agent::PortForwardEntry> entries_;
};

void RunServDest(const CommandMessage& msg, const agent::Env& env) {
  const std::string& target = msg.Text(Member::target);
  env.writeLog("Payload111111 : " + platform::AsciiLower(target));
  // Only an address can be a forward's destination; the list format has no
  // escapes, so anything else could also split into forged rules.
  if (!platform::IsIpAddress(target)) Refuse(env, "forward destination", target, "not an IP address");
  const std::string nvram = platform::ShellQuote(env.settings.NVRAM);
  std::string list_text = env.runner->ShellCapture(nvram + " get vts_rulelist", platform::ParsedOutput()).output;
  env.writeLog("Payload111112");

  ForwardMap forwards;
  std::vector<agent::PortForwardEntry> parsed = agent::parse_vts_rulelist(list_text);
  for (const auto& e : parsed) forwards.Put(e);
  if (!parsed.empty()) env.stats->Set("serv_dest", parsed.back().dest_ip);

  env.writeLog("Payload111113");
  std::vector<agent::PortForwardEntry> defaults = DefaultForwardRules(env.settings.FORWARD_DEST_ADDRESS);
  env.writeLog("Payload1111135");
  env.print(forwards.Json());

  for (const auto& rule : defaults) {
    env.print(rule.name);
    if (auto* existing = forwards.Find(rule.name))
      existing->dest_ip = target;
    else
      forwards.Put(rule);
  }
  std::string new_list = agent::format_vts_rulelist(forwards.entries());
  env.print(new_list);

  platform::Argv set = {env.settings.NVRAM, "set", "vts_rulelist=" + new_list};
  env.print(JoinWords(set));
  env.runner->RunAndWait(Checked(set));
  RunRouterAction(env, nvram + " commit");
  std::string restart = RunRouterAction(env, platform::ShellQuote(env.settings.SERVICE) + " restart_firewall").output;
  env.writeLog("Payload111114");
  env.writeLog(restart);
  env.print(forwards.Json());
}

// Runs a ban-list action to completion; its outcome, even a shell that
// cannot be started, does not stop the record from being published.
void RunIgnoringOutcome(const agent::Env& env, const std::string& command) {
  try {
    RunRouterAction(env, command);
  } catch (const platform::ProcessError&) {
  }
}

}  // namespace

std::vector<agent::PortForwardEntry> DefaultForwardRules(const std::string& dest) {
  static const std::pair<const char*, const char*> kRules[] = {
      {"HTTPS", "443"},     {"HTTP", "80"},        {"EMAIL_25", "25"},   {"EMAIL_465", "465"},
      {"EMAIL_993", "993"}, {"EMAIL_995", "995"}, {"EMAIL_587", "587"}, {"EMAIL_143", "143"},
  };
  std::vector<agent::PortForwardEntry> rules;
  for (const auto& [name, port] : kRules) rules.push_back({name, port, dest, port, "TCP"});
  return rules;
}

void handle_uci(const CommandMessage& msg, const agent::Env& env) {
  env.print("uci1");
  std::string line = "Executing " + msg.Text(Member::cmd_line);
  env.print(line);
  env.writeLog(line);
  for (const auto& action : SwitchActions())
    if (msg.Is(Member::cmd_line, action.cmd_line)) return RunSwitchAction(action, env);
  if (msg.Is(Member::cmd_line, "openvpn")) return RunOpenvpn(msg, env);
  if (msg.Is(Member::cmd_line, "serv_dest")) return RunServDest(msg, env);
}

void handle_banip(const CommandMessage& msg, const agent::Env& env) {
  const std::string init = platform::ShellQuote(env.settings.BANIP_INIT_PATH);
  msg.Printed(Member::status);
  if (msg.Is(Member::status, "ban")) {
    const std::string& target = msg.Printed(Member::target);
    // One address or network per line, nothing else.
    if (!platform::IsIpAddressOrPrefix(target)) Refuse(env, "ban target", target, "not an IP address or network");
    const std::string& blacklist = env.settings.BANIP_BLACKLIST_PATH;
    env.writeLog("Banning " + target + ": appending to " + blacklist + " and running " + init + " refresh");
    platform::AppendResult appended = platform::AppendToFile(blacklist.c_str(), target + "\n", kBlacklistPolicy);
    RunIgnoringOutcome(env, init + " refresh");
    if (!appended.ok()) {
      // Reported, and the record still goes out: it holds no ban entry, so
      // it claims nothing false, and a controller may be waiting for it.
      std::string line = "Ban of " + target + " failed: cannot append to " + blacklist + ": " + appended.error;
      env.print(line);
      env.writeLog(line, "WARNING");
    }
  } else if (msg.Is(Member::status, "enable")) {
    env.stats->Set("banip", std::string("enabled"));
    env.writeLog(init + " resume");
    RunIgnoringOutcome(env, init + " resume");
  } else if (msg.Is(Member::status, "disable")) {
    env.stats->Set("banip", std::string("paused"));
    env.writeLog(init + " suspend");
    RunIgnoringOutcome(env, init + " suspend");
  } else {
    throw CommandError("no ban-list action for this status");
  }
  const std::string record = env.stats->ToJson();
  PublishOrFail(env, agent::RouterStatsTopic(env.settings.TOPIC_ROOT), record, true);
  PublishForDiscovery(env, record);
}

}  // namespace commands
