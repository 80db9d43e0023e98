#include "agent/log.h"

#include <cstdio>
#include <ctime>

#include "platform/append_file.h"

namespace agent {

namespace {

// The log lives in a folder others may write to (/tmp by default): never
// follow a link planted there, never write to another user's file.
const platform::AppendPolicy kLogPolicy{/*follow_links=*/false, /*own_file_only=*/true, 0600};

}  // namespace

std::string EscapeControlCharacters(std::string_view text) {
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(text.size());
  for (char ch : text) {
    auto c = static_cast<unsigned char>(ch);
    if (c >= 0x20 && c != 0x7f) {
      out += ch;
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else {
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 0xf];
    }
  }
  return out;
}

std::string FormatLogLine(std::string_view msg, std::string_view svr, bool windows_line_end) {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
  std::string line = stamp;
  line += " | ";
  line += EscapeControlCharacters(svr);
  line += " | ";
  line += EscapeControlCharacters(msg);
  line += windows_line_end ? "\r\n" : "\n";
  return line;
}

void FileLog::Write(std::string_view msg, std::string_view svr) {
  std::string line = FormatLogLine(msg, svr, windows_line_end_);
  platform::MutexLock lock(mu_);
  platform::AppendResult r = platform::AppendToFile(path_.c_str(), line, kLogPolicy);
  if (r.ok()) {
    refusal_reported_ = false;
  } else if (!refusal_reported_) {
    refusal_reported_ = true;
    std::fprintf(stderr, "relaymon: the log %s is not written: %s\n", EscapeControlCharacters(path_).c_str(),
                 r.error.c_str());
    std::fflush(stderr);
  }
}

}  // namespace agent
