// Lines on standard error: the agent's failures and warnings, for the person
// at the terminal or the service's journal. One line per call, its control
// characters escaped as in the agent log (log.h: a CR from a settings file
// written on Windows, say, shows as \r instead of moving the cursor), and
// flushed at once.
//
// Thread-safe: each line is one write of the stream of its own.
#pragma once

#include <string_view>

namespace agent {

// Writes `line` (escaped) and a line end to standard error.
void PrintError(std::string_view line);

}  // namespace agent
