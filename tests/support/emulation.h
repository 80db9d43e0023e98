// Emulation: whether the tests run natively or, as a cross build's tests do,
// under user-mode emulation (qemu-user), where a few facts of a process are
// the emulator's. ctest names the emulator in RELAYMON_TEST_EMULATOR.
// Thread-safe: reads the environment only.
#pragma once

#include <string>

namespace testing_support {

bool UnderEmulation();

// The kernel's name of this process (/proc/self/comm): the test program's,
// or under emulation the emulator's.
std::string OwnProcessName();

// Why checks of a program that cannot be started are left out under
// emulation: qemu-user runs posix_spawn as a plain fork, so such a program
// shows as one that exited with status 127 instead of as a spawn error.
inline constexpr const char* kSpawnErrorsLost =
    "under qemu-user a program that cannot be started exits 127 instead of failing the spawn";

// `err` without the line qemu-user adds on standard error when the emulated
// program ends by a signal ("qemu: uncaught target signal ..."); unchanged
// when the tests run natively.
std::string WithoutEmulatorReport(std::string err);

}  // namespace testing_support
