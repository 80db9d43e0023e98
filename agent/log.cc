#include "agent/log.h"

#include <ctime>

#include "platform/append_file.h"

namespace agent {

std::string FormatLogLine(std::string_view msg, std::string_view svr, bool windows_line_end) {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
  std::string line = stamp;
  line += " | ";
  line += svr;
  line += " | ";
  line += msg;
  line += windows_line_end ? "\r\n" : "\n";
  return line;
}

void FileLog::Write(std::string_view msg, std::string_view svr) {
  std::string line = FormatLogLine(msg, svr, windows_line_end_);
  platform::MutexLock lock(mu_);
  platform::AppendToFile(path_.c_str(), line);
}

}  // namespace agent
