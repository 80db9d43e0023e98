// One command payload through the whole envelope and dispatch (on_message),
// as it would arrive on the command topic. Programs are never run: a
// recording runner answers every call with output taken from the input, so
// the handlers that read program output (virsh states, the router's lists)
// see hostile text too. Publishes are recorded; the log goes to /dev/null.
//
// Input: one control byte, then the payload, a NUL byte, and the text every
// program "prints". Control bits: 0-2 pick the host name (and so the role),
// 3 makes the machine Windows, 4 makes programs exit with status 1, 5 makes
// them impossible to start, 6 makes the broker refuse publishes.
#include <dlfcn.h>
#include <time.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "agent/host_identity.h"
#include "agent/settings.h"
#include "agent/stats.h"
#include "commands/on_message.h"
#include "fuzz/fuzz_input.h"
#include "tests/support/fake_windows.h"
#include "tests/support/recording_publisher.h"
#include "tests/support/recording_runner.h"

namespace {

// Set while a message is handled: the pauses handlers make (a second between
// two desktop tools) are skipped then, so a run takes microseconds. Other
// threads (libFuzzer's own) keep the real sleep.
thread_local bool g_skip_sleep = false;

const char* const kHosts[] = {"box", "router", "nas", "omv", "asus", "rasp", "desk", "Mixed-Case"};

}  // namespace

extern "C" int nanosleep(const struct timespec* req, struct timespec* rem) {
  if (g_skip_sleep) return 0;
  using Fn = int (*)(const struct timespec*, struct timespec*);
  static Fn real = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, "nanosleep"));
  return real(req, rem);
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz_support::SilenceStdout();
  agent::Settings s;
  s.LOG_PATH = "/dev/null";
  s.BANIP_BLACKLIST_PATH = "/dev/null";
  s.MQTT_HOST = "192.0.2.10";
  s.FORWARD_DEST_ADDRESS = "192.0.2.10";
  agent::InstallSettings(s);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t control = data[0];
  auto parts = fuzz_support::SplitParts(data + 1, size - 1, 2);
  const std::string& payload = parts[0];
  const std::string program_output = parts[1];

  agent::HostIdentity identity;
  identity.host = kHosts[control & 7];
  identity.curos = (control & 8) ? "Windows" : "Linux";
  identity.IP = "192.0.2.20";
  agent::InstallHostIdentity(identity);
  agent::stats().Clear();

  testing_support::RecordingRunner runner;
  const int status = (control & 16) ? 1 : 0;
  const bool cannot_start = (control & 32) != 0;
  runner.SetResponder([&](const testing_support::RecordedCall&) -> platform::CaptureResult {
    if (cannot_start) throw platform::ProcessError("cannot start");
    return {program_output, status};
  });
  testing_support::RecordingPublisher session;
  if (control & 64) session.RefuseAll(true);
  testing_support::FakeWindowsFacilities windows;

  commands::CommandContext ctx{session, agent::host_identity(), runner, windows, agent::settings()};
  g_skip_sleep = true;
  commands::on_message(ctx, "kelvane/systems/" + identity.host, payload);
  g_skip_sleep = false;
  return 0;
}
