/*
 * Turns program output and stored sensor values into JSON messages. handle_stats reduces each of
 * its two pipelines to one figure through LastLineFigure and publishes after both have succeeded,
 * so a CommandError from either leaves nothing sent. handle_getstats builds its payload through
 * get_user_env and catches a CommandError from that first attempt, then tries a record of zeros.
 */
#include "commands/stats_commands.h"

#include <cmath>
#include <cstdio>
#include <sstream>

#include "agent/topics.h"
#include "commands/command_error.h"
#include "commands/handler_support.h"
#include "commands/user_env.h"
#include "platform/number_text.h"
#include "platform/rounding.h"
#include "platform/text.h"

namespace commands {

namespace {

// awk reads a missing field as 0, so a line without fields 13 to 16 still gives a figure, the
// minus signs cancelling: $2=30, $4=10, $5=60 gives -4000/-100 = 40.
constexpr const char* kCpuProgram = "{print ($13-$2+$15-$4)*100/($13-$2+$15-$4+$16-$5)}";
constexpr const char* kMemProgram = "{print $3/$2 * 100.0}";

constexpr const char* kSensorNames[] = {"mb_temp", "mem_usage", "cpu_temp",
                                        "cpu_usage", "gpu_temp", "gpu_usage"};
// Has to carry the same keys as kSensorNames, so that subscribers see one record shape either way.
constexpr const char* kZeroSensors =
    "{\"mb_temp\":0,\"mem_usage\":0,\"cpu_temp\":0,\"cpu_usage\":0,\"gpu_temp\":0,\"gpu_usage\":0}";

// A decimal number as text, with an optional sign, as awk prints it.
double ReadNumber(const std::string& text) {
  std::string_view digits = text;
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  const std::optional<double> value = platform::ParseDecimal(digits);
  if (!value || !std::isfinite(*value)) throw CommandError("not a finite number: " + text);
  return *value;
}

// Stored text goes in without quotes, so 41 becomes a JSON number; one unreadable value throws and
// drops the whole payload.
std::string SensorPayload(platform::WindowsFacilities& windows) {
  std::string payload = "{";
  for (const char* name : kSensorNames) {
    if (payload.size() > 1) payload += ',';
    payload += '"';
    payload += name;
    payload += "\":";
    payload += get_user_env(windows, name);
  }
  payload += '}';
  return payload;
}

}  // namespace

// Earlier lines are parsed too, so a bad one fails the call although its value would be discarded;
// "12.5" then "37.5" gives "38".
std::string LastLineFigure(const std::string& output) {
  std::istringstream lines(output);
  std::string line;
  std::string figure;
  bool any = false;
  while (std::getline(lines, line)) {
    // Nearest integer, halves to the even neighbour (the default rounding mode).
    double rounded = platform::RoundHalfToEven(ReadNumber(platform::Trim(line)));
    if (rounded == 0) rounded = 0;  // no "-0"
    // The largest double has 309 digits before the point, so sign and terminator fit.
    char text[400];
    std::snprintf(text, sizeof text, "%.0f", rounded);
    figure = text;
    any = true;
  }
  if (!any) throw CommandError("the pipeline printed nothing");
  return figure;
}

void handle_stats(const CommandMessage&, const agent::Env& env) {
  const agent::Settings& s = env.settings;
  std::string cpu = LastLineFigure(env.runner->RunPipeline(
      {{s.GREP, "cpu", s.PROC_STAT_PATH}, {s.AWK, kCpuProgram}}, platform::ParsedOutput()));
  std::string mem = LastLineFigure(
      env.runner->RunPipeline({{s.FREE}, {s.GREP, "Mem"}, {s.AWK, kMemProgram}}, platform::ParsedOutput()));
  PublishOrFail(env, agent::StatsReplyTopic(env.settings.TOPIC_ROOT, env.identity.host),
                "{\"cpu\": " + cpu + ", \"mem\": " + mem + "}", false);
}

void handle_getstats(const CommandMessage&, const agent::Env& env) {
  env.print("lalaa1");
  std::string topic = agent::SensorValuesTopic(env.settings.TOPIC_ROOT, env.identity.host);
  bool sent = false;
  try {
    sent = Publish(env, topic, SensorPayload(*env.windows), false);
  } catch (const CommandError&) {
  }
  if (sent) {
    env.print("ok");
  } else {
    env.print("failed");
    PublishOrFail(env, topic, kZeroSensors, false);
  }
  env.print("lalaa2");
}

}  // namespace commands
