// Text that other users' programs wrote, made safe to show on root's
// terminal: nothing in it can move the cursor, clear or retitle the window,
// change colours, switch character sets, answer back or take over the
// terminal. What is removed:
// - escape sequences: CSI (ESC [ parameters, intermediates, final byte),
//   the string sequences OSC, DCS, SOS, PM and APC (ESC ] P X ^ _ up to BEL or
//   ESC \; a line end, CAN or SUB ends them too, so an unterminated one does
//   not swallow the rest of the output), and every other ESC with its
//   intermediate and final bytes;
// - the C0 controls other than line feed and tab (carriage return and
//   backspace included, which could overwrite what was printed), and DEL;
// - the C1 controls: as the code points U+0080..U+009F written in UTF-8, and
//   as single bytes 0x80..0x9F that are not part of a valid UTF-8 character.
// Valid UTF-8 text passes unchanged. Other bytes that are not valid UTF-8
// (0xA0..0xFF, such as Latin-1 text) pass as well: they are printable in the
// 8-bit character sets and shown as replacement characters in UTF-8. A
// terminal in an 8-bit mode that takes the bytes 0x80..0x9F inside UTF-8
// characters as controls is not provided for.
//
// The input comes in chunks (each read of a pipe): a sequence or a UTF-8
// character split across chunks is held back until its end is known and then
// removed or passed whole. What is still held when the stream ends is dropped.
//
// Not thread-safe: one filter per stream.
#pragma once

#include <string>
#include <string_view>

namespace lumaset {

class TerminalTextFilter {
 public:
  // What of the next chunk may be shown.
  std::string filter(std::string_view chunk);

 private:
  enum class State {
    Text,                // plain text
    Escape,              // after ESC
    EscapeIntermediate,  // ESC, then bytes 0x20..0x2F
    ControlSequence,     // ESC [ ...
    ControlString,       // ESC ] / P / X / ^ / _ ... up to its end
  };

  // One byte in the state Text.
  void text_byte(unsigned char byte, std::string& out);
  // Within an escape that still takes bytes in [lo, hi] and ends with one in
  // [end_lo, 0x7e]: consumes `byte`; any other byte cuts the escape short
  // (ESC starts a new one, anything else is text again).
  void sequence_byte(unsigned char byte, unsigned char lo, unsigned char hi, unsigned char end_lo, std::string& out);
  // The bytes of an unfinished UTF-8 character that turned out invalid.
  void drop_partial_character(std::string& out);

  State state_ = State::Text;
  std::string partial_character_;  // lead byte and continuation bytes so far
  size_t character_length_ = 0;    // the bytes the partial character needs
};

// `text` as it may be written to descriptor `fd`: filtered when `fd` is a
// terminal, unchanged otherwise (a pipe or file keeps every byte).
std::string text_for_descriptor(int fd, std::string_view text);

}  // namespace lumaset
