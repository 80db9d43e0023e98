// LineSplitter: the lines of a text read with universal line ends, as views
// into it. The INI reader of both programs and lumaset's profile files and
// xrandr parser read their lines with it.
//
// Thread-safe: a splitter belongs to the one caller that reads with it.
#pragma once

#include <cstddef>
#include <string_view>

namespace platform {

// The lines of a text, read with universal line ends: "\n", "\r\n" and a
// lone "\r" each end a line (profile files saved by any editor read alike).
// A text ending in a line end has an empty last line, and an empty text is
// one empty line. Each byte is looked at a bounded number of times.
class LineSplitter {
 public:
  explicit LineSplitter(std::string_view text)
      : text_(text), lf_(text.find('\n')), cr_(text.find('\r')) {}

  // Where the next line begins (text.size() once the last line is taken or
  // when nothing follows the last line end).
  size_t start() const { return start_; }
  // True once the last line has been taken.
  bool done() const { return done_; }

  // The next line without its end. REQUIRES: !done().
  std::string_view Next() {
    if (lf_ < start_) lf_ = text_.find('\n', start_);
    if (cr_ < start_) cr_ = text_.find('\r', start_);
    const size_t end = lf_ < cr_ ? lf_ : cr_;
    if (end == std::string_view::npos) {
      done_ = true;
      const std::string_view line = text_.substr(start_);
      start_ = text_.size();
      return line;
    }
    const std::string_view line = text_.substr(start_, end - start_);
    start_ = end + (end == cr_ && end + 1 == lf_ ? 2 : 1);
    return line;
  }

 private:
  std::string_view text_;
  size_t lf_;  // the first "\n" at or after start_, or npos
  size_t cr_;  // the first "\r" at or after start_, or npos
  size_t start_ = 0;
  bool done_ = false;
};

}  // namespace platform
