// Statistics commands: "stats" measures CPU and memory use with grep, awk
// and free and publishes {"cpu": N, "mem": N} on the stats reply topic;
// "getstats" publishes six sensor values kept in the user's environment on
// the sensor values topic (topics.h), or a fixed record of zeros when they
// cannot be read.
//
// Thread-safe: run on the message worker; "stats" waits for its pipelines.
#pragma once

#include <string>

#include "agent/env.h"
#include "commands/command_message.h"

namespace commands {

void handle_stats(const CommandMessage& msg, const agent::Env& env);
void handle_getstats(const CommandMessage& msg, const agent::Env& env);

// The figure of a pipeline's output: each line trimmed, read as a decimal
// number and rounded to the nearest integer (halves to even); the last
// line's value, in decimal. Throws CommandError when there is no line or a
// line is not a finite number.
std::string LastLineFigure(const std::string& output);

}  // namespace commands
