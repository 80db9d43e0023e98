// The program's own command line and executable file, as UTF-8.
//
// On Windows the words come from the wide command line (GetCommandLineW,
// split by CommandLineToArgvW), since main's argv holds them in the legacy
// code page; the executable is the file the system loaded (a program started
// as "relaymon" runs "relaymon.exe"). Elsewhere both come from main's argv.
//
// Thread-safe.
#pragma once

#include <string>
#include <vector>

namespace platform {

// The command-line words, the program name first.
std::vector<std::string> ProgramArguments(int argc, char** argv);

// The executable file of the running program; `argv0` on POSIX (the path by
// which it was started).
std::string ExecutablePath(const std::string& argv0);

}  // namespace platform
