// The agent log: one line per event appended to LOG_PATH as
//   "%Y-%m-%d %H:%M:%S | LEVEL | message" + line end
// (CR LF on Windows, LF elsewhere). The file is opened, written in one write
// and closed for every line. A log that cannot be opened or written is
// skipped silently: logging never stops the agent.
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

}  // namespace agent
