/*
 * Collects text in `partial_` until its line break arrives and then emits the line, so the time
 * shown is that of the line's end, not of its first piece.
 */
#include "lumaset/watch/timestamped_lines.h"

#include <unistd.h>

#include <cerrno>

#include "platform/local_time.h"

namespace lumaset {

std::string time_prefix() { return platform::LocalTimeText() + " "; }

void TimestampedLines::write(std::string_view text) {
  for (;;) {
    const size_t nl = text.find('\n');
    if (nl == std::string_view::npos) break;
    partial_.append(text.substr(0, nl));
    emit(partial_);
    partial_.clear();
    text.remove_prefix(nl + 1);
  }
  partial_.append(text);
}

void TimestampedLines::finish() {
  if (partial_.empty()) return;
  emit(partial_);
  partial_.clear();
}

// An unfinished end goes out first, so the two do not run together.
void TimestampedLines::line(std::string_view text) {
  finish();
  emit(text);
}

// Builds the line whole, to go out in one write where possible; the loop continues after a short
// one.
void TimestampedLines::emit(std::string_view line) {
  std::string whole = time_prefix();
  whole.append(line);
  whole += '\n';
  for (size_t done = 0; done < whole.size();) {
    const ssize_t w = ::write(fd_, whole.data() + done, whole.size() - done);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return;  // our own output is gone: the line is dropped
    done += static_cast<size_t>(w);
  }
}

}  // namespace lumaset
