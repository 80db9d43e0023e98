// PcrePattern: a compiled PCRE2 pattern (8-bit, byte subjects) with
// JIT compilation when available, and the match results that the xrandr
// parser reads by group name.
//
// Thread-safety: a compiled pattern is immutable and may be shared; every
// match uses its own match data and a thread-local JIT stack.
#pragma once

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace lumaset {

// The engine rejected a pattern, or failed while matching (a resource limit).
class PatternError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class PcreMatch;

class PcrePattern {
 public:
  // Which matches get machine code: complete matches only, or partial ones
  // too. Building the code for partial matching doubles the compile time, so
  // only patterns matched partially again and again ask for it; a partial
  // match of a pattern without it runs in the interpreter.
  enum class JitFor { kCompleteMatches, kPartialMatchesToo };

  // Throws PatternError when the pattern does not compile.
  PcrePattern(const std::string& pattern, uint32_t options,
              JitFor jit_for = JitFor::kCompleteMatches);
  ~PcrePattern();
  PcrePattern(const PcrePattern&) = delete;
  PcrePattern& operator=(const PcrePattern&) = delete;

  // Matches `subject` starting at `offset` with the given match options
  // (PCRE2_ANCHORED, PCRE2_PARTIAL_SOFT, ...). Returns nothing when there is
  // no match; throws PatternError when the engine fails.
  std::optional<PcreMatch> match(std::string_view subject, size_t offset = 0,
                                 uint32_t options = 0) const;

  // True when the pattern matches `subject` fully or partially (soft).
  bool matches_partially(std::string_view subject) const;

  pcre2_code* code() const { return code_; }

 private:
  pcre2_code* code_ = nullptr;
  bool jit_ = false;
};

class PcreMatch {
 public:
  PcreMatch(const PcrePattern& pattern, std::string_view subject, pcre2_match_data* data);

  size_t start() const { return start_; }
  size_t end() const { return end_; }

  // The text a named group captured, or nothing when it took no part.
  std::optional<std::string_view> group(const char* name) const;
  std::string group_or(const char* name, const std::string& fallback) const;

 private:
  const PcrePattern* pattern_;
  std::string_view subject_;
  std::shared_ptr<pcre2_match_data> data_;
  size_t start_ = 0;
  size_t end_ = 0;
};

}  // namespace lumaset
