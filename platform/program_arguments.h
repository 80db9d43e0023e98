// The program's own command line, as UTF-8.
//
// On Windows the words come from the wide command line (GetCommandLineW,
// split by CommandLineToArgvW), since main's argv holds them in the legacy
// code page. Elsewhere they are main's argv.
//
// Thread-safe.
#pragma once

#include <string>
#include <vector>

namespace platform {

// The command-line words, the program name first.
std::vector<std::string> ProgramArguments(int argc, char** argv);

}  // namespace platform
