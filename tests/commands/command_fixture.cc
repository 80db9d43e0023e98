/*
 * Sets up the command tests' environment with harmless paths and addresses, and turns one payload
 * into the console and log lines it produced.
 */
#include "tests/commands/command_fixture.h"

#include <algorithm>

namespace commands_test {

bool Contains(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

CommandTest::CommandTest() {
  settings.BANIP_BLACKLIST_PATH = dir.Sub("banip.blacklist");
  settings.MQTT_HOST = "192.0.2.10";
  settings.FORWARD_DEST_ADDRESS = "192.0.2.10";
  env.sleep_seconds = [this](int seconds) { pauses.push_back(seconds); };
}

Outcome CommandTest::Send(const std::string& payload) {
  // Cleared first so that the Outcome holds this message alone. Runner and session keep their
  // recordings, so tests that send several messages clear those themselves.
  t.console.Clear();
  t.log.Clear();
  commands::on_message(env, "kelvane/systems/" + identity.host, payload);
  return {t.console.lines(), t.log.lines()};
}

std::vector<platform::Argv> CommandTest::Started() const {
  std::vector<platform::Argv> out;
  for (const auto& call : runner.calls())
    if (call.way == "start") out.push_back(call.argv);
  return out;
}

}  // namespace commands_test
