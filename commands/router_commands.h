// Router commands: "uci" (Wi-Fi MAC filter, firewall rule, OpenVPN service,
// port-forward destination) and "banip" (the ban list). They update the
// router status record and publish it on the router stats topic and,
// while discovery is on, on the record's own topic too (topics.h).
//
// Thread-safe: run on the message worker. The status record is changed and
// serialised under its own lock (the Env's agent::Stats); nothing is held while a
// program runs or a publish is made.
#pragma once

#include <string>
#include <vector>

#include "agent/env.h"
#include "agent/port_forward.h"
#include "commands/command_message.h"

namespace commands {

void handle_uci(const CommandMessage& msg, const agent::Env& env);
void handle_banip(const CommandMessage& msg, const agent::Env& env);

// The eight default forward rules (HTTPS, HTTP, then the six mail ports),
// each TCP with equal source and destination port, pointing at `dest`.
std::vector<agent::PortForwardEntry> DefaultForwardRules(const std::string& dest);

}  // namespace commands
