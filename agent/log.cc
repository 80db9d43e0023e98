#include "agent/log.h"

#include <cstdio>

#include "platform/append_file.h"
#include "platform/local_time.h"
#include "platform/private_folder.h"

namespace agent {

namespace {

// LOG_PATH may name a folder others may write to (/tmp, say): never follow a
// link planted there, never write to another user's file.
const platform::AppendPolicy kLogPolicy{/*follow_links=*/false, /*own_file_only=*/true, 0600};

std::string FolderOf(const std::string& path) {
  auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

FileLog::FileLog(std::string path, bool windows_line_end, bool private_folder)
    : path_(std::move(path)),
      windows_line_end_(windows_line_end),
      private_folder_(private_folder ? FolderOf(path_) : "") {}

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
  std::string line = platform::LocalTimeText();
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
  platform::AppendResult r;
  // Checked for every line: the folder may go or change while we run.
  if (!private_folder_.empty()) r.error = platform::PreparePrivateFolder(private_folder_);
  if (r.ok()) r = platform::AppendToFile(path_.c_str(), line, kLogPolicy);
  if (r.ok()) {
    refusal_reported_ = false;
  } else if (!refusal_reported_) {
    refusal_reported_ = true;
    // The reason may name the path again: the whole line is escaped.
    std::fprintf(stderr, "%s\n", EscapeControlCharacters("relaymon: the log " + path_ + " is not written: " + r.error).c_str());
    std::fflush(stderr);
  }
}

}  // namespace agent
