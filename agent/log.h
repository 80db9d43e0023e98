// Log: the agent log, one line per event. The daemon's sink appends to
// LOG_PATH as
//   "%Y-%m-%d %H:%M:%S | LEVEL | message" + line end
// (CR LF on Windows, LF elsewhere); tests use a recording sink.
//
// A line is always one line: control characters in the level or the message
// (CR, LF, tab, the other C0 characters and DEL) are written as \r, \n, \t or
// \xNN, so no value can forge a line of its own. Backslashes stay as they are.
//
// Thread-safe: every implementation keeps the lines of the two threads
// apart. FileLog holds one lock from opening the file to closing it.
#pragma once

#include <string>
#include <string_view>
#include <type_traits>

#include "platform/mutex.h"
#include "platform/number_text.h"

namespace agent {

class Log {
 public:
  virtual ~Log() = default;
  // Writes one event with its level ("INFO", "DEBUG", "WARNING", ...).
  virtual void Write(std::string_view msg, std::string_view svr) = 0;

  void writeLog(std::string_view msg, std::string_view svr = "INFO") { Write(msg, svr); }

  template <typename T>
    requires std::is_arithmetic_v<T>
  void writeLog(T msg, std::string_view svr = "INFO") {
    if constexpr (std::is_floating_point_v<T>)
      Write(platform::FormatNumber(static_cast<double>(msg)), svr);
    else
      Write(std::to_string(msg), svr);
  }
};

// The log file: opened, written in one write and closed for every line.
//
// The log is opened without following a symbolic link and without blocking,
// and only a regular file with a single name belonging to the agent's own
// user is written to; a new file is created with mode 0600. With
// `private_folder` (the default log), the folder the log is in is first made
// private to the agent's user (platform/private_folder.h: created 0700 when
// missing, refused when it belongs to another user or others may write it).
// When the log cannot be used, one line on standard error says why
//   "relaymon: the log PATH is not written: REASON"
// (again after it worked in between); logging never stops the agent.
class FileLog final : public Log {
 public:
  FileLog(std::string path, bool windows_line_end, bool private_folder = false);
  void Write(std::string_view msg, std::string_view svr) override;

 private:
  const std::string path_;
  const bool windows_line_end_;
  const std::string private_folder_;  // the folder to keep private, or empty
  platform::Mutex mu_;  // held from opening the file to closing it
  bool refusal_reported_ GUARDED_BY(mu_) = false;  // the log is off and stderr was told
};

// Formats one log line (without opening anything); exposed for tests.
std::string FormatLogLine(std::string_view msg, std::string_view svr, bool windows_line_end);

// `text` with its control characters escaped as in a log line.
std::string EscapeControlCharacters(std::string_view text);

}  // namespace agent
