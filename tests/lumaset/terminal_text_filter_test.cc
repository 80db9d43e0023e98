// Other users' output made safe for root's terminal: what is removed, what
// passes, and that a sequence split across chunks is removed all the same.
#include "lumaset/terminal_text_filter.h"

#include <gtest/gtest.h>

#include <random>

#include <fcntl.h>
#include <pty.h>
#include <unistd.h>

namespace lumaset {
namespace {

using namespace std::string_literals;

// Feeds escape sequences, control characters and damaged UTF-8 to TerminalTextFilter and compares
// what it lets through. One table of inputs and expected texts serves two tests: the first filters
// an input in one call, the second hands it over in chunks to one filter object, which has to
// remember an unfinished sequence between calls. Random inputs are then checked against rules
// instead of expected texts, and the last test shows that text_for_descriptor filters for a
// terminal but not for a pipe.
struct Case {
  const char* name;
  std::string input;
  std::string shown;
};

const std::vector<Case>& Cases() {
  // Some literals are split because a hex escape takes in every hex digit after it: \x07 directly
  // before "after" would swallow the a. Stray bytes go only if they lie in 0x80..0x9F, so of ED A0
  // 80 the last is dropped and two stay. A lead byte still waiting for its character at the end,
  // like the final E2, is not shown.
  static const std::vector<Case> cases = {
      {"plain text", "docked\tlaptop\n", "docked\tlaptop\n"},
      {"colours", "\x1b[1;31mred\x1b[0m\n", "red\n"},
      {"cursor moves and erasing", "\x1b[2J\x1b[H\x1b[10;20Hx\x1b[?25l\x1b[K", "x"},
      {"window title ended by BEL", "\x1b]0;root@host\x07" "after", "after"},
      {"window title ended by ESC \\", "\x1b]2;title\x1b\\after", "after"},
      {"string sequence ended by the line end", "\x1b]0;title\nnext\n", "\nnext\n"},
      {"device control string", "\x1bPq#0;2;0;0;0\x1b\\ok", "ok"},
      {"character set and screen alignment", "\x1b(0a\x1b#8b", "ab"},
      {"other escapes", "\x1b""7\x1b""cx\x1b=", "x"},
      {"C0 controls and DEL", "a\rb\bc\x07""d"s + '\0' + "e\x7f\x0e", "abcde"},
      {"CRLF line end", "line\r\n", "line\n"},
      {"lone ESC at the end", "text\x1b", "text"},
      {"ESC cut short by a line end", "a\x1b\nb", "a\nb"},
      {"control sequence cut short by a line end", "\x1b[31\nx", "\nx"},
      {"UTF-8 text", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80 \xe2\x80\x9b",
       "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80 \xe2\x80\x9b"},
      {"C1 control in UTF-8", "a\xc2\x9b""31mb\xc2\x85", "a31mb"},
      {"C1 control as a byte", "a\x9b""31mb\x9d", "a31mb"},
      {"Latin-1 text", "caf\xe9!", "caf\xe9!"},
      {"character cut short", "\xe2\x82x\xe2", "\xe2x"},
      {"overlong and surrogate forms", "\xc0\x9b\xed\xa0\x80", "\xc0\xed\xa0"},
  };
  return cases;
}

TEST(TerminalTextFilter, RemovesControlsAndKeepsText) {
  for (const auto& c : Cases()) {
    SCOPED_TRACE(c.name);
    // A new filter for each case, as an input ending in a lone ESC leaves a sequence open that
    // could eat into the next case.
    EXPECT_EQ(TerminalTextFilter().filter(c.input), c.shown);
  }
}

// Output arrives in reads of any size: cut anywhere, or byte by byte, the
// same is shown.
TEST(TerminalTextFilter, SequencesSplitAcrossChunksAreRemovedAllTheSame) {
  for (const auto& c : Cases()) {
    SCOPED_TRACE(c.name);
    // Cutting at 0 and at the full size gives one empty chunk, which must not disturb the result
    // either.
    for (size_t cut = 0; cut <= c.input.size(); ++cut) {
      TerminalTextFilter filter;
      std::string shown = filter.filter(c.input.substr(0, cut));
      shown += filter.filter(c.input.substr(cut));
      EXPECT_EQ(shown, c.shown) << "cut at " << cut;
    }
    TerminalTextFilter filter;
    std::string shown;
    for (char byte : c.input) shown += filter.filter(std::string(1, byte));
    EXPECT_EQ(shown, c.shown) << "byte by byte";
  }
}

// Whatever arrives, no control reaches the terminal: no C0 control other
// than line feed and tab, no DEL, and bytes 0x80..0x9F only inside valid
// UTF-8 characters other than U+0080..U+009F.
TEST(TerminalTextFilter, NoControlPassesWhateverArrives) {
  const std::string alphabet = "\x1b[]P\\;0m\x07\n\r\t\x18\x9b\x9d\x9c\x80\xbf\xc2\xc3\xe2\xed\xf0\xf4\xff a"s + '\0';
  // The fixed seed repeats the same inputs on the next run, so a failure can be reproduced.
  std::mt19937 random(20261215);
  std::uniform_int_distribution<size_t> pick(0, alphabet.size() - 1), size(0, 24);
  for (int round = 0; round < 20000; ++round) {
    std::string input;
    for (size_t n = size(random); n > 0; --n) input += alphabet[pick(random)];
    TerminalTextFilter filter;
    const size_t cut = input.size() / 2;
    const std::string shown = filter.filter(input.substr(0, cut)) + filter.filter(input.substr(cut));
    for (size_t i = 0; i < shown.size();) {
      const auto byte = static_cast<unsigned char>(shown[i]);
      ASSERT_FALSE((byte < 0x20 && byte != '\n' && byte != '\t') || byte == 0x7f)
          << "control " << int(byte) << " from " << testing::PrintToString(input);
      // C0, C1 and F5..FF begin no valid UTF-8 character, so they count as single bytes.
      const size_t length = byte >= 0xf0 && byte <= 0xf4   ? 4
                            : byte >= 0xe0 && byte <= 0xef ? 3
                            : byte >= 0xc2 && byte <= 0xdf ? 2
                                                           : 1;
      bool whole = length > 1 && i + length <= shown.size();
      for (size_t k = 1; whole && k < length; ++k) whole = (static_cast<unsigned char>(shown[i + k]) & 0xc0) == 0x80;
      if (whole) {
        ASSERT_FALSE(byte == 0xc2 && static_cast<unsigned char>(shown[i + 1]) <= 0x9f)
            << "C1 control in UTF-8 from " << testing::PrintToString(input);
        // Steps over the whole character, so that a continuation byte such as the 9B in E2 80 9B
        // is not taken for a C1 control below.
        i += length;
        continue;
      }
      ASSERT_FALSE(byte >= 0x80 && byte <= 0x9f) << "C1 byte from " << testing::PrintToString(input);
      ++i;
    }
  }
}

TEST(TerminalTextFilter, OnlyATerminalGetsFilteredText) {
  const std::string text = "\x1b[31mred\x1b[0m\n";
  int master = -1, slave = -1;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(text_for_descriptor(slave, text), "red\n");
  close(master);
  close(slave);
  int ends[2];
  // A pipe is no terminal, so the escapes must come through unchanged.
  ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
  EXPECT_EQ(text_for_descriptor(ends[1], text), text);
  close(ends[0]);
  close(ends[1]);
}

}  // namespace
}  // namespace lumaset
