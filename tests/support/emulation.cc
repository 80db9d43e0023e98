/*
 * Takes a non-empty RELAYMON_TEST_EMULATOR as the sign of emulation, and edits captured standard
 * error only then.
 */
#include "tests/support/emulation.h"

#include <cstdlib>

#include "tests/support/temp_dir.h"

namespace testing_support {

bool UnderEmulation() {
  const char* emulator = std::getenv("RELAYMON_TEST_EMULATOR");
  return emulator != nullptr && *emulator != '\0';
}

std::string OwnProcessName() {
  std::string name = ReadFile("/proc/self/comm");
  if (!name.empty() && name.back() == '\n') name.pop_back();
  return name;
}

std::string WithoutEmulatorReport(std::string err) {
  if (!UnderEmulation()) return err;
  const std::string report = "qemu: uncaught target signal ";
  size_t at = err.rfind(report);
  // Cuts the report only where it starts a line and is the last one, with or without a newline;
  // the same words elsewhere stay.
  if (at != std::string::npos && (at == 0 || err[at - 1] == '\n') &&
      err.find('\n', at) >= err.size() - 1)
    err.erase(at);
  return err;
}

}  // namespace testing_support
