/*
 * Turns the text of a settings file into name and value pairs, problem lines and, for unusable
 * text, a refusal. ReadSettingsFile loads the bytes and hands them to a fresh Parser, whose Run
 * feeds Step one character at a time. The states gather a name in key_ and a value in value_, and
 * Push checks and stores the pair once the value ends. Finish settles what the end of the text
 * leaves open. Line numbers saved on the way let a problem name the line where a name or quote
 * began.
 */
#include "agent/settings_file.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>


namespace agent {

namespace {

constexpr std::string_view kNewline = "\n\r";  // a carriage return ends a line too
constexpr std::string_view kWhitespace = " \t\n\r";
constexpr std::string_view kComment = "#;";
constexpr std::string_view kDoubleQuoteEscapes = "\"\\`$";

bool In(std::string_view set, char c) { return set.find(c) != std::string_view::npos; }

// A whole scalar value of UTF-8 at `p`; its length, or 0 when the bytes are
// not one (overlong, a surrogate, beyond U+10FFFF, a noncharacter).
size_t ScalarLength(std::string_view s, size_t p) {
  const auto b = static_cast<unsigned char>(s[p]);
  if (b < 0x80) return 1;
  size_t n = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 0;
  if (n == 0 || b > 0xF4 || p + n > s.size()) return 0;
  // The shift leaves the payload bits of the lead byte, 0x0F for n = 3. So E2 82 AC gives 2, then
  // 0x82, then 0x20AC.
  unsigned long cp = b & (0x7F >> n);
  for (size_t i = 1; i < n; ++i) {
    const auto c = static_cast<unsigned char>(s[p + i]);
    if ((c & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (c & 0x3F);
  }
  // A form longer than needed shows in its value: C0 AF decodes to 0x2F, below 0x80, the smallest
  // for two bytes.
  static const unsigned long kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
  if (cp < kSmallest[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  // The mask catches the last two code points of a plane, such as U+FFFE and U+1FFFF.
  if ((cp >= 0xFDD0 && cp <= 0xFDEF) || (cp & 0xFFFE) == 0xFFFE) return 0;
  return n;
}

bool ValidUtf8(std::string_view s) {
  for (size_t p = 0; p < s.size();) {
    size_t n = ScalarLength(s, p);
    if (n == 0) return false;
    p += n;
  }
  return true;
}

// What systemd takes as a variable name.
bool VariableName(std::string_view name) {
  if (name.empty() || (name[0] >= '0' && name[0] <= '9')) return false;
  for (char c : name)
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')) return false;
  return true;
}

std::string Line(int n) { return "line " + std::to_string(n); }

// A name for a message: quoted, its control characters as \xNN, so that a
// carriage return or an escape sequence cannot garble the terminal.
std::string QuotedName(std::string_view name) {
  std::string out = "\"";
  for (char c : name) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b == 0x7f) {
      static const char* hex = "0123456789abcdef";
      out += "\\x";
      out += hex[b >> 4];
      out += hex[b & 15];
    } else {
      out += c;
    }
  }
  return out + "\"";
}

// A line without "=" is not shown: it may be a password pasted on a line of
// its own.
constexpr const char* kNoEquals = " skipped: it has no \"=\" (a setting is NAME=value)";

// One parser reads one text: Run moves the result out and resets nothing.
class Parser {
 public:
  SettingsFileContents Run(std::string_view text) {
    // Searched before any parsing, so values on the lines above the NUL are not returned either.
    if (auto nul = text.find('\0'); nul != std::string_view::npos) {
      out_.refusal = Line(LineOf(text, nul)) + " holds a NUL byte: systemd reads nothing after it";
      return std::move(out_);
    }
    for (char c : text) {
      Step(c);
      // Counted after Step, so a problem found at the line feed names the line it ends. Only "\n"
      // counts: in "\r\n" the carriage return ends the line and the line feed is a blank before
      // the next name.
      if (c == '\n') ++line_;
      if (out_.refusal) return std::move(out_);
    }
    Finish();
    return std::move(out_);
  }

 private:
  enum class State { kPreKey, kKey, kPreValue, kValue, kValueEscape, kSingle, kDouble, kDoubleEscape, kComment,
                     kCommentEscape };

  static int LineOf(std::string_view text, size_t pos) {
    int n = 1;
    for (size_t i = 0; i < pos; ++i) n += text[i] == '\n';
    return n;
  }

  void Problem(int line, const std::string& what) { out_.problems.push_back(Line(line) + what); }

  void Push() {
    // Only the blanks at the end go: "A B =x" leaves the name "A B", which VariableName then
    // refuses.
    if (key_ws_ != std::string::npos) key_.resize(key_ws_);
    if (!ValidUtf8(key_) || !ValidUtf8(value_)) {
      // Run stops at the refusal, but values stored before it stay in the result, so a caller has
      // to look at the refusal first.
      out_.refusal = Line(key_line_) + " is not UTF-8 text: systemd refuses the whole file";
      return;
    }
    if (!VariableName(key_)) {
      const bool bom = key_.rfind("\xEF\xBB\xBF", 0) == 0;
      Problem(key_line_, bom ? " skipped: the file begins with a byte order mark; save it without one"
                             : " skipped: " + QuotedName(key_) + " is not a variable name");
    } else {
      // Reported and still stored: this problem is a notice, not a reason to drop the line.
      if (key_.rfind("RELAYMON_", 0) != 0)
        Problem(key_line_, ": " + key_ + " is not a relaymon setting (those begin with RELAYMON_); "
                           "the router's service skips it");
      out_.values[key_] = value_;
    }
    key_.clear();
    value_.clear();
  }

  void Step(char c) {
    switch (state_) {
      case State::kPreKey:
        // A comment can begin only here, ahead of a name; in A=1 # x the value is "1 # x".
        if (In(kComment, c)) {
          state_ = State::kComment;
        } else if (!In(kWhitespace, c)) {
          state_ = State::kKey;
          key_.assign(1, c);
          key_ws_ = std::string::npos;
          key_line_ = line_;
        }
        break;
      case State::kKey:
        if (In(kNewline, c)) {
          Problem(key_line_, kNoEquals);
          key_.clear();
          state_ = State::kPreKey;
        } else if (c == '=') {
          state_ = State::kPreValue;
          value_.clear();
          value_ws_ = std::string::npos;
        } else {
          if (!In(kWhitespace, c))
            key_ws_ = std::string::npos;
          else if (key_ws_ == std::string::npos)
            key_ws_ = key_.size();
          key_ += c;
        }
        break;
      case State::kPreValue:
        if (In(kNewline, c)) {
          Push();
          state_ = State::kPreKey;
        } else if (c == '\'') {
          state_ = State::kSingle;
          quote_line_ = line_;
        } else if (c == '"') {
          state_ = State::kDouble;
          quote_line_ = line_;
        } else if (c == '\\') {
          state_ = State::kValueEscape;
        } else if (!In(kWhitespace, c)) {
          state_ = State::kValue;
          value_ += c;
        }
        break;
      case State::kValue:
        if (In(kNewline, c)) {
          if (value_ws_ != std::string::npos) value_.resize(value_ws_);
          Push();
          state_ = State::kPreKey;
        } else if (c == '\\') {
          state_ = State::kValueEscape;
          // The blanks before a backslash, and one kept by it, are no longer trailing, so the cut
          // position is forgotten.
          value_ws_ = std::string::npos;
        } else {
          // For "a b  " the position is set to 1, forgotten at b and set again to 3, so the value
          // is cut to "a b".
          if (!In(kWhitespace, c))
            value_ws_ = std::string::npos;
          else if (value_ws_ == std::string::npos)
            value_ws_ = value_.size();
          value_ += c;
        }
        break;
      case State::kValueEscape:
        state_ = State::kValue;
        if (!In(kNewline, c)) value_ += c;  // a backslash at the end of a line joins the next
        break;
      case State::kSingle:
        // Back to kPreValue, not kValue: blanks after the closing quote are dropped and another
        // quoted piece may follow, so 'a' "b" gives ab.
        if (c == '\'')
          state_ = State::kPreValue;
        else
          value_ += c;
        break;
      case State::kDouble:
        if (c == '"')
          state_ = State::kPreValue;
        else if (c == '\\')
          state_ = State::kDoubleEscape;
        else
          value_ += c;
        break;
      case State::kDoubleEscape:
        state_ = State::kDouble;
        // Inside double quotes \$ gives $, while \d keeps both characters.
        if (In(kDoubleQuoteEscapes, c)) {
          value_ += c;
        } else if (c != '\n') {
          value_ += '\\';
          value_ += c;
        }
        break;
      case State::kComment:
        if (c == '\\')
          state_ = State::kCommentEscape;
        else if (In(kNewline, c))
          state_ = State::kPreKey;
        break;
      case State::kCommentEscape:
        // systemd before version 254 takes the next line into the comment;
        // later versions, and the shell, end the comment here.
        if (In(kNewline, c)) {
          Problem(line_, ": the comment ends in a backslash, and systemd before version 254 takes the next line "
                         "into the comment: remove the backslash");
          state_ = State::kPreKey;
        } else {
          // The escaped character is passed over, so a comment ending in two backslashes ends
          // without a problem line.
          state_ = State::kComment;
        }
        break;
    }
  }

  void Finish() {
    // The text need not end in a line feed: an open name or value is settled here much as a line
    // end would settle it.
    switch (state_) {
      case State::kKey:
        Problem(key_line_, kNoEquals);
        break;
      case State::kValue:
        if (value_ws_ != std::string::npos) value_.resize(value_ws_);
        Push();
        break;
      case State::kSingle:
      case State::kDouble:
      case State::kDoubleEscape:
        Problem(quote_line_, ": the quote opened here is not closed, so the value takes the rest of the file");
        // The value is stored even though its quote was reported as open.
        Push();
        break;
      case State::kPreValue:
      case State::kValueEscape:
        Push();
        break;
      default: break;
    }
  }

  SettingsFileContents out_;
  State state_ = State::kPreKey;
  int line_ = 1;
  int key_line_ = 1;
  int quote_line_ = 1;
  std::string key_, value_;
  size_t key_ws_ = std::string::npos;    // where the blanks at the key's end begin
  size_t value_ws_ = std::string::npos;  // where the blanks at the value's end begin
};

}  // namespace

SettingsFileContents ParseSettingsText(std::string_view text) { return Parser().Run(text); }

SettingsFileContents ReadSettingsFile(const std::string& path) {
  // Binary mode brings carriage returns to the parser as they are in the file, on Windows too.
  std::ifstream in(path, std::ios::binary);
  if (!in) throw SettingsFileError("cannot read the settings file " + path + ": " + std::strerror(errno));
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) throw SettingsFileError("cannot read the settings file " + path + ": " + std::strerror(errno));
  return ParseSettingsText(text.str());
}

// Asks only `exists`; when both files are there, the order of kServiceSettingsFiles decides.
std::string ServiceSettingsHint(const std::function<bool(const std::string& path)>& exists) {
  for (const char* path : kServiceSettingsFiles)
    if (exists(path))
      return std::string("(the service reads ") + path + ": run relaymon --settings-file " + path + ")";
  return "";
}

}  // namespace agent
