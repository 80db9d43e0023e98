#include "tests/commands/command_fixture.h"

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

#include "agent/stats.h"

namespace commands_test {

std::vector<std::string> CaptureConsoleOf(const std::string& scratch_file,
                                          const std::function<void()>& fn) {
  std::fflush(stdout);
  int saved = dup(1);
  int fd = open(scratch_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  dup2(fd, 1);
  close(fd);
  fn();
  std::fflush(stdout);
  dup2(saved, 1);
  close(saved);
  return testing_support::ReadLines(scratch_file);
}

std::vector<std::string> LogLines(const std::string& path) {
  std::vector<std::string> out;
  for (std::string line : testing_support::ReadLines(path)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // Drop the "YYYY-mm-dd HH:MM:SS | " time stamp.
    out.push_back(line.size() >= 22 ? line.substr(22) : line);
  }
  return out;
}

bool Contains(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

CommandTest::CommandTest() {
  settings.LOG_PATH = dir.Sub("relaymon.log");
  settings.BANIP_BLACKLIST_PATH = dir.Sub("banip.blacklist");
  settings.MQTT_HOST = "192.0.2.10";
  settings.FORWARD_DEST_ADDRESS = "192.0.2.10";
  agent::InstallSettings(settings);
  identity.curos = "Linux";
  identity.host = "box";
  agent::InstallHostIdentity(identity);
  agent::stats().Clear();
}

CommandTest::~CommandTest() {
  agent::stats().Clear();
  agent::InstallSettings(agent::Settings{});
  agent::InstallHostIdentity(agent::HostIdentity{});
}

Outcome CommandTest::Send(const std::string& payload) {
  std::remove(settings.LOG_PATH.c_str());
  Outcome out;
  commands::CommandContext c = ctx();
  out.console = CaptureConsoleOf(dir.Sub("console.txt"), [&] {
    commands::on_message(c, "kelvane/systems/" + identity.host, payload);
  });
  out.log = LogLines(settings.LOG_PATH);
  return out;
}

std::vector<platform::Argv> CommandTest::Started() const {
  std::vector<platform::Argv> out;
  for (const auto& call : runner.calls())
    if (call.way == "start") out.push_back(call.argv);
  return out;
}

}  // namespace commands_test
