#include "lumaset/terminal_text_filter.h"

#include <unistd.h>

namespace lumaset {

namespace {

constexpr unsigned char ESC = 0x1b;
constexpr unsigned char BEL = 0x07;
constexpr unsigned char CAN = 0x18;
constexpr unsigned char SUB = 0x1a;

bool between(unsigned char byte, unsigned char low, unsigned char high) { return byte >= low && byte <= high; }

// The length of the UTF-8 character that `lead` begins, or 0 when it begins
// none (a continuation byte, an overlong or out-of-range lead).
size_t character_length(unsigned char lead) {
  if (between(lead, 0xc2, 0xdf)) return 2;
  if (between(lead, 0xe0, 0xef)) return 3;
  if (between(lead, 0xf0, 0xf4)) return 4;
  return 0;
}

// Whether `byte` may follow `lead` as its first continuation byte: the
// ranges that leave out overlong forms, surrogates and code points above
// U+10FFFF.
bool valid_second_byte(unsigned char lead, unsigned char byte) {
  switch (lead) {
    case 0xe0: return between(byte, 0xa0, 0xbf);
    case 0xed: return between(byte, 0x80, 0x9f);
    case 0xf0: return between(byte, 0x90, 0xbf);
    case 0xf4: return between(byte, 0x80, 0x8f);
    default: return between(byte, 0x80, 0xbf);
  }
}

// A byte that is not part of a valid UTF-8 character: kept when it is
// printable in the 8-bit character sets, dropped when it is a C1 control.
void stray_byte(unsigned char byte, std::string& out) {
  if (byte >= 0xa0) out.push_back(static_cast<char>(byte));
}

}  // namespace

void TerminalTextFilter::drop_partial_character(std::string& out) {
  for (unsigned char byte : partial_character_) stray_byte(byte, out);
  partial_character_.clear();
}

void TerminalTextFilter::sequence_byte(unsigned char byte, unsigned char lo, unsigned char hi, unsigned char end_lo,
                                       std::string& out) {
  if (between(byte, lo, hi)) return;
  if (between(byte, end_lo, 0x7e)) {
    state_ = State::Text;  // the final byte
  } else if (byte == ESC) {
    state_ = State::Escape;
  } else {
    state_ = State::Text;
    text_byte(byte, out);
  }
}

void TerminalTextFilter::text_byte(unsigned char byte, std::string& out) {
  if (!partial_character_.empty()) {
    const auto lead = static_cast<unsigned char>(partial_character_[0]);
    const bool continues = partial_character_.size() == 1 ? valid_second_byte(lead, byte)
                                                          : between(byte, 0x80, 0xbf);
    if (continues) {
      partial_character_.push_back(static_cast<char>(byte));
      if (partial_character_.size() < character_length_) return;
      // U+0080..U+009F: the C1 controls, which terminals act on in UTF-8 too.
      const bool c1_control = lead == 0xc2 && byte <= 0x9f;
      if (!c1_control) out += partial_character_;
      partial_character_.clear();
      return;
    }
    drop_partial_character(out);
  }
  if (byte == ESC) {
    state_ = State::Escape;
  } else if (byte == '\n' || byte == '\t' || between(byte, 0x20, 0x7e)) {
    out.push_back(static_cast<char>(byte));
  } else if (byte >= 0x80) {
    character_length_ = character_length(byte);
    if (character_length_ == 0)
      stray_byte(byte, out);
    else
      partial_character_.push_back(static_cast<char>(byte));
  }
  // Other C0 controls and DEL are dropped.
}

std::string TerminalTextFilter::filter(std::string_view chunk) {
  std::string out;
  out.reserve(chunk.size());
  for (char c : chunk) {
    const auto byte = static_cast<unsigned char>(c);
    switch (state_) {
      case State::Text:
        text_byte(byte, out);
        break;
      case State::Escape:
        if (byte == '[') {
          state_ = State::ControlSequence;
        } else if (byte == ']' || byte == 'P' || byte == 'X' || byte == '^' || byte == '_') {
          state_ = State::ControlString;
        } else if (between(byte, 0x20, 0x2f)) {
          state_ = State::EscapeIntermediate;
        } else if (between(byte, 0x30, 0x7e)) {
          state_ = State::Text;
        } else if (byte != ESC) {
          state_ = State::Text;  // a control or non-ASCII byte cuts the escape short
          text_byte(byte, out);
        }
        break;
      case State::EscapeIntermediate:
        sequence_byte(byte, 0x20, 0x2f, 0x30, out);
        break;
      case State::ControlSequence:
        sequence_byte(byte, 0x20, 0x3f, 0x40, out);  // parameter and intermediate bytes, then the final one
        break;
      case State::ControlString:
        if (byte == BEL || byte == CAN || byte == SUB) {
          state_ = State::Text;
        } else if (byte == ESC) {
          state_ = State::Escape;  // ESC \ ends the string and is dropped as an escape
        } else if (byte == '\n') {
          state_ = State::Text;
          out.push_back('\n');
        }
        break;
    }
  }
  return out;
}

std::string text_for_descriptor(int fd, std::string_view text) {
  if (isatty(fd) != 1) return std::string(text);
  return TerminalTextFilter().filter(text);
}

}  // namespace lumaset
