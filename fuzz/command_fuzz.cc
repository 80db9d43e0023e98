// One command payload through the whole envelope and dispatch (on_message),
// as it would arrive on the command topic. Programs are never run: a
// recording runner answers every call with output taken from the input, so
// the handlers that read program output (virsh states, the router's lists)
// see hostile text too. Publishes, console lines and log events are
// recorded; pauses return at once.
//
// Input: one control byte, then the payload, a NUL byte, and the text every
// program "prints". Control bits: 0-2 pick the host name (and so the role),
// 3 makes the machine Windows, 4 makes programs exit with status 1, 5 makes
// them impossible to start, 6 makes the broker refuse publishes.
#include <cstddef>
#include <cstdint>
#include <string>

#include "commands/on_message.h"
#include "fuzz/fuzz_input.h"
#include "tests/support/test_env.h"

namespace {

const char* const kHosts[] = {"box", "router", "nas", "omv", "asus", "rasp", "desk", "Mixed-Case"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t control = data[0];
  auto parts = fuzz_support::SplitParts(data + 1, size - 1, 2);
  const std::string& payload = parts[0];
  const std::string program_output = parts[1];

  testing_support::TestEnv t;
  agent::Env& env = t.env;
  env.settings.BANIP_BLACKLIST_PATH = "/dev/null";
  env.settings.MQTT_HOST = "192.0.2.10";
  env.settings.FORWARD_DEST_ADDRESS = "192.0.2.10";
  env.identity.SetSystem((control & 8) ? "Windows" : "Linux", kHosts[control & 7]);
  env.identity.IP = "192.0.2.20";
  env.sleep_seconds = [](int) {};

  const int status = (control & 16) ? 1 : 0;
  const bool cannot_start = (control & 32) != 0;
  t.runner.SetResponder([&](const testing_support::RecordedCall&) -> platform::CaptureResult {
    if (cannot_start) throw platform::ProcessError("cannot start");
    return {program_output, status};
  });
  if (control & 64) t.session.RefuseAll(true);

  commands::on_message(env, "kelvane/systems/" + env.identity.host, payload);
  return 0;
}
