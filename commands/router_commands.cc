#include "commands/router_commands.h"

#include <fcntl.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "agent/console.h"
#include "agent/log.h"
#include "agent/stats.h"
#include "platform/append_file.h"
#include "platform/ip_address.h"
#include "commands/command_error.h"
#include "commands/handler_support.h"

namespace commands {

namespace {

const char* const kRouterStatsTopic = "systems/router/stats";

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

void SetStat(const std::string& key, const agent::JsonScalar& value) {
  if (const auto* text = std::get_if<std::string>(&value))
    agent::stats().Set(key, *text);
  else
    agent::stats().Set(key, std::get<long long>(value));
}

// Starts the router script, updates the record and publishes it; a failed
// start or a refused publish is answered with "failed" on the status topic.
void RunSwitchAction(const SwitchAction& action, const CommandContext& ctx) {
  std::string topic = AgentTopic(ctx, kRouterStatsTopic);
  try {
    platform::Argv argv = {ctx.settings.ROUTER_CMD_PATH};
    argv.insert(argv.end(), action.script_args.begin(), action.script_args.end());
    ctx.runner.Start(argv);
    agent::print("sending");
    SetStat(action.key, action.value);
    std::string payload = agent::stats().ToJson();
    if (!Publish(ctx, topic, payload, false)) throw CommandError("publish refused");
    agent::writeLog("Payload : " + payload);
  } catch (const platform::ProcessError&) {
    agent::print("failed to execute!");
    PublishOrFail(ctx, topic, "failed", false);
  } catch (const CommandError&) {
    agent::print("failed to execute!");
    PublishOrFail(ctx, topic, "failed", false);
  }
}

void RunOpenvpn(const CommandMessage& msg, const CommandContext& ctx) {
  const std::string& action = msg.Printed(Member::target);
  if (LooksLikeOption(action)) Refuse("openvpn service action", action, "begins with \"-\"");
  platform::Argv argv = {ctx.settings.SERVICE, action};
  agent::print(JoinWords(argv));
  ctx.runner.RunAndWait(Checked(argv));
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

void RunServDest(const CommandMessage& msg, const CommandContext& ctx) {
  const std::string& target = msg.Text(Member::target);
  // Only an address can be a forward's destination; the list format has no
  // escapes, so anything else could also split into forged rules.
  if (!platform::IsIpAddress(target)) Refuse("forward destination", target, "not an IP address");
  agent::writeLog("Payload111111 : " + AsciiLower(target));
  const std::string nvram = platform::ShellQuote(ctx.settings.NVRAM);
  std::string list_text = ctx.runner.ShellCapture(nvram + " get vts_rulelist", platform::ParsedOutput()).output;
  agent::writeLog("Payload111112");

  ForwardMap forwards;
  std::vector<agent::PortForwardEntry> parsed = agent::parse_vts_rulelist(list_text);
  for (const auto& e : parsed) forwards.Put(e);
  if (!parsed.empty()) agent::stats().Set("serv_dest", parsed.back().dest_ip);

  agent::writeLog("Payload111113");
  std::vector<agent::PortForwardEntry> defaults = DefaultForwardRules(ctx.settings.FORWARD_DEST_ADDRESS);
  agent::writeLog("Payload1111135");
  agent::print(forwards.Json());

  for (const auto& rule : defaults) {
    agent::print(rule.name);
    if (auto* existing = forwards.Find(rule.name))
      existing->dest_ip = target;
    else
      forwards.Put(rule);
  }
  std::string new_list = agent::format_vts_rulelist(forwards.entries());
  agent::print(new_list);

  platform::Argv set = {ctx.settings.NVRAM, "set", "vts_rulelist=" + new_list};
  agent::print(JoinWords(set));
  ctx.runner.RunAndWait(Checked(set));
  ctx.runner.ShellCapture(nvram + " commit");
  std::string restart =
      ctx.runner.ShellCapture(platform::ShellQuote(ctx.settings.SERVICE) + " restart_firewall").output;
  agent::writeLog("Payload111114");
  agent::writeLog(restart);
  agent::print(forwards.Json());
}

// Runs a ban-list action to completion; its outcome, even a shell that
// cannot be started, does not stop the record from being published.
void RunIgnoringOutcome(const CommandContext& ctx, const std::string& command) {
  try {
    ctx.runner.ShellCapture(command);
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

void handle_uci(const CommandMessage& msg, const CommandContext& ctx) {
  agent::print("uci1");
  std::string line = "Executing " + msg.Text(Member::cmd_line);
  agent::print(line);
  agent::writeLog(line);
  for (const auto& action : SwitchActions())
    if (msg.Is(Member::cmd_line, action.cmd_line)) return RunSwitchAction(action, ctx);
  if (msg.Is(Member::cmd_line, "openvpn")) return RunOpenvpn(msg, ctx);
  if (msg.Is(Member::cmd_line, "serv_dest")) return RunServDest(msg, ctx);
}

void handle_banip(const CommandMessage& msg, const CommandContext& ctx) {
  const std::string init = platform::ShellQuote(ctx.settings.BANIP_INIT_PATH);
  msg.Printed(Member::status);
  if (msg.Is(Member::status, "ban")) {
    const std::string& target = msg.Printed(Member::target);
    // One address or network per line, nothing else.
    if (!platform::IsIpAddressOrPrefix(target)) Refuse("ban target", target, "not an IP address or network");
    const std::string& blacklist = ctx.settings.BANIP_BLACKLIST_PATH;
    agent::writeLog("Banning " + target + ": appending to " + blacklist + " and running " + init +
                    " refresh");
    platform::AppendResult appended = platform::AppendToFile(blacklist.c_str(), target + "\n", kBlacklistPolicy);
    RunIgnoringOutcome(ctx, init + " refresh");
    if (!appended.ok()) {
      // Not published: the record going out would read as a ban in place.
      std::string line = "Ban of " + target + " failed: cannot append to " + blacklist + ": " + appended.error;
      agent::print(line);
      agent::writeLog(line, "WARNING");
      throw CommandError(line);
    }
  } else if (msg.Is(Member::status, "enable")) {
    agent::stats().Set("banip", std::string("enabled"));
    agent::writeLog(init + " resume");
    RunIgnoringOutcome(ctx, init + " resume");
  } else if (msg.Is(Member::status, "disable")) {
    agent::stats().Set("banip", std::string("paused"));
    agent::writeLog(init + " suspend");
    RunIgnoringOutcome(ctx, init + " suspend");
  } else {
    throw CommandError("no ban-list action for this status");
  }
  PublishOrFail(ctx, AgentTopic(ctx, kRouterStatsTopic), agent::stats().ToJson(), true);
}

}  // namespace commands
