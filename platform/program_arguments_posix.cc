/*
 * Copies the C argument array into owned strings.
 */
#include "platform/program_arguments.h"

namespace platform {

// Braces select the iterator-range constructor; entries must be non-null.
std::vector<std::string> ProgramArguments(int argc, char** argv) { return {argv, argv + argc}; }

}  // namespace platform
