/*
 * Copies main's argv into strings; argv[0] itself serves as the executable's path.
 */
#include "platform/program_arguments.h"

namespace platform {

std::vector<std::string> ProgramArguments(int argc, char** argv) { return {argv, argv + argc}; }

std::string ExecutablePath(const std::string& argv0) { return argv0; }

}  // namespace platform
