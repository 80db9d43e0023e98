/*
 * Gives handlers one way to stop on a refused value or publish: a CommandError thrown at the point
 * of refusal, so that later steps never run. Publish alone leaves the decision to its caller by
 * returning false.
 */
#include "commands/handler_support.h"

#include "commands/command_error.h"

namespace commands {

bool Publish(const agent::Env& env, const std::string& topic, const std::string& payload,
             bool retain) {
  if (topic.find('\0') != std::string::npos) return false;
  return env.session->publish(topic, payload, retain);
}

void PublishOrFail(const agent::Env& env, const std::string& topic, const std::string& payload,
                   bool retain) {
  if (!Publish(env, topic, payload, retain)) throw CommandError("publish refused on " + topic);
}

// Hands back the caller's own reference. When `argv` is a temporary, copy the result within the
// same expression, or it dangles.
const platform::Argv& Checked(const platform::Argv& argv) {
  for (const auto& arg : argv)
    if (arg.find('\0') != std::string::npos)
      throw CommandError("an argument holds a NUL character");
  return argv;
}

// Log and exception carry the same line, for example: Refused nas_cmd target "-c": begins with
// "-".
void Refuse(const agent::Env& env, std::string_view what, const std::string& value, std::string_view why) {
  std::string line = "Refused ";
  line += what;
  line += " \"" + value + "\": ";
  line += why;
  env.writeLog(line, "WARNING");
  throw CommandError(line);
}

bool LooksLikeOption(std::string_view value) { return !value.empty() && value[0] == '-'; }

// Plain ASCII ranges keep the result independent of the locale: "domif-setlink" passes, while
// "2up", "-x" and "" fail.
bool LooksLikeVerb(std::string_view value) {
  auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  if (value.empty() || !letter(value[0])) return false;
  for (char c : value)
    if (!letter(c) && !(c >= '0' && c <= '9') && c != '-') return false;
  return true;
}

std::string JoinWords(const platform::Argv& words) {
  std::string out;
  for (size_t i = 0; i < words.size(); ++i) {
    if (i > 0) out += ' ';
    out += words[i];
  }
  return out;
}

}  // namespace commands
