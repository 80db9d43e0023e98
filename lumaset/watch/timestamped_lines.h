// A descriptor that takes text in pieces and writes it line by line, each
// line prefixed with the local time ("2026-12-15 21:30:01 "): what
// lumaset-watch prints, and what the lumaset runs it starts print, carry the
// moment they happened.
//
// Not thread-safe: one thread writes to an instance.
#pragma once

#include <string>
#include <string_view>

namespace lumaset {

// The prefix for now.
std::string time_prefix();

class TimestampedLines {
 public:
  explicit TimestampedLines(int fd) : fd_(fd) {}

  // Writes every complete line of `text` (with what earlier calls left of
  // an unfinished line); keeps an unfinished end for later.
  void write(std::string_view text);
  // Writes an unfinished end as a line of its own.
  void finish();
  // One whole line (without its line break).
  void line(std::string_view text);

 private:
  void emit(std::string_view line);
  int fd_;
  std::string partial_;
};

}  // namespace lumaset
