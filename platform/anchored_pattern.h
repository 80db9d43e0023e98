// AnchoredPattern: a regular expression that a whole text must match, in
// the common part of the PCRE2, Python and JavaScript syntaxes, so that one
// pattern means the same to the agent and to a home-automation controller
// that checks a value against it before sending it. Matching takes time
// linear in the text (an automaton, never backtracking), so a text from the
// network cannot make it run long, and it uses no recursion.
//
// The syntax taken: literal characters; "." (any byte but a line feed);
// escapes \d \D \w \W \s \S, \n \r \t, and "\" before any character that is
// not a letter or a digit; classes "[...]" and "[^...]" with ranges and
// those escapes ("]" first stands for itself, "-" first or last too);
// groups "(...)" and "(?:...)"; "|"; the quantifiers *, +, ?, {n}, {n,} and
// {n,m} (n, m up to 1000), each optionally lazy ("?" after it), which
// changes nothing for a whole match. "^" as the first and "$" as the last
// character are allowed and change nothing either. Everything else (other
// escapes, look-arounds, back-references, POSIX classes, possessive
// quantifiers, a "{" or "}" or "]" that is not part of one of the above) is
// refused, as is a pattern whose automaton would grow too large. Bytes are
// matched one by one, as PCRE2 does without its UTF mode.
//
// Thread-safe: a compiled pattern is immutable; Matches may run on several
// threads at once.
#pragma once

#include <bitset>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

class PatternSyntaxError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class AnchoredPattern {
 public:
  // Throws PatternSyntaxError, naming the problem, for a pattern outside the
  // syntax above.
  explicit AnchoredPattern(std::string_view pattern);

  // True when the whole of `text` matches.
  bool Matches(std::string_view text) const;

  const std::string& text() const { return text_; }

 private:
  enum class Op { kByte, kSplit, kJump, kMatch };
  struct Instruction {
    Op op;
    int x = 0;    // kByte: the byte set; kSplit, kJump: a target
    int y = 0;    // kSplit: the second target
  };
  friend class PatternCompiler;

  std::string text_;
  std::vector<Instruction> program_;
  std::vector<std::bitset<256>> sets_;
};

}  // namespace platform
