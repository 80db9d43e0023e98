// The agent log: one line per event appended to LOG_PATH as
//   "%Y-%m-%d %H:%M:%S | LEVEL | message" + line end
// (CR LF on Windows, LF elsewhere). The file is opened, written in one write
// and closed for every line.
//
// A line is always one line: control characters in the level or the message
// (CR, LF, tab, the other C0 characters and DEL) are written as \r, \n, \t or
// \xNN, so no value can forge a line of its own. Backslashes stay as they are.
//
// The log is opened without following a symbolic link and without blocking,
// and only a regular file with a single name belonging to the agent's own
// user is written to; a new file is created with mode 0600. When the log
// cannot be used, one line on standard error says why (again after it worked
// in between); logging never stops the agent.
//
// Thread-safe: one process-wide lock is held from opening the file to
// closing it, so lines of the two threads never mix.
#pragma once

#include <string>
#include <string_view>
#include <type_traits>

#include "platform/number_text.h"

namespace agent {

void writeLog(std::string_view msg, std::string_view svr = "INFO");

template <typename T>
  requires std::is_arithmetic_v<T>
void writeLog(T msg, std::string_view svr = "INFO") {
  if constexpr (std::is_floating_point_v<T>)
    writeLog(platform::FormatNumber(static_cast<double>(msg)), svr);
  else
    writeLog(std::to_string(msg), svr);
}

// Formats one log line (without opening anything); exposed for tests.
std::string FormatLogLine(std::string_view msg, std::string_view svr, bool windows_line_end);

// `text` with its control characters escaped as in a log line.
std::string EscapeControlCharacters(std::string_view text);

}  // namespace agent
