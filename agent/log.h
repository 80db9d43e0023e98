// Log: the agent log, one line per event. The daemon's sink appends to
// LOG_PATH as
//   "%Y-%m-%d %H:%M:%S | LEVEL | message" + line end
// (CR LF on Windows, LF elsewhere); tests use a recording sink.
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

// The log file: opened, written in one write and closed for every line. A
// log that cannot be opened or written is skipped silently: logging never
// stops the agent.
class FileLog final : public Log {
 public:
  FileLog(std::string path, bool windows_line_end)
      : path_(std::move(path)), windows_line_end_(windows_line_end) {}
  void Write(std::string_view msg, std::string_view svr) override;

 private:
  const std::string path_;
  const bool windows_line_end_;
  platform::Mutex mu_;  // held from opening the file to closing it
};

// Formats one log line (without opening anything); exposed for tests.
std::string FormatLogLine(std::string_view msg, std::string_view svr, bool windows_line_end);

}  // namespace agent
