// Small helpers every command family uses: publishing with the refusal
// turned into a result or a failure, argument vectors that carry message
// values, refusals of message values, and the shapes of values a program
// must not misread.
//
// Thread-safe: stateless; the publisher and runner they call are thread-safe.
#pragma once

#include <string>
#include <string_view>

#include "agent/env.h"
#include "platform/command_runner.h"

namespace commands {

// Publishes with QoS 0; false when the publish is refused. A topic holding a
// NUL character is refused here: it could not reach the broker unchanged.
bool Publish(const agent::Env& env, const std::string& topic, const std::string& payload,
             bool retain);

// As Publish, but a refusal throws CommandError.
void PublishOrFail(const agent::Env& env, const std::string& topic, const std::string& payload,
                   bool retain);

// Returns `argv` unchanged; throws CommandError when an argument holds a NUL
// character, which no program could receive intact.
const platform::Argv& Checked(const platform::Argv& argv);

// Refuses a message value: a warning in the agent log names what was refused
// and why, then CommandError ends the message in the catch-all.
[[noreturn]] void Refuse(const agent::Env& env, std::string_view what, const std::string& value,
                         std::string_view why);

// A value a program would read as an option: it begins with "-".
bool LooksLikeOption(std::string_view value);

// A program's verb: a letter, then letters, digits and "-" ("start",
// "managedsave", "domif-setlink").
bool LooksLikeVerb(std::string_view value);

// The words joined by single blanks.
std::string JoinWords(const platform::Argv& words);

}  // namespace commands
