/*
 * Wraps compiling and matching with PCRE2 and turns its error codes into exceptions. The
 * constructor compiles the pattern and tries to add machine code; match() then runs it with fresh
 * match data and hands that data to a PcreMatch, which reads offsets and named groups from it. A
 * PcreMatch points back to its pattern and views the subject text, so both must outlive it.
 */
#include "lumaset/pcre_pattern.h"

namespace lumaset {
namespace {

std::string error_text(int code) {
  PCRE2_UCHAR buffer[256];
  // A negative result means the library gave no usable message for the code, so the bare number is
  // shown.
  if (pcre2_get_error_message(code, buffer, sizeof buffer) < 0) return "error " + std::to_string(code);
  return reinterpret_cast<const char*>(buffer);
}

// One JIT stack per thread, big enough for the long repeated groups of the
// output pattern (the built-in 32 KiB is not).
struct JitResources {
  pcre2_match_context* context = nullptr;
  pcre2_jit_stack* stack = nullptr;
  JitResources() {
    context = pcre2_match_context_create(nullptr);
    stack = pcre2_jit_stack_create(64 * 1024, 8 * 1024 * 1024, nullptr);
    // If either allocation failed, matching goes on without this stack: a null context means
    // PCRE2's defaults.
    if (context && stack) pcre2_jit_stack_assign(context, nullptr, stack);
  }
  ~JitResources() {
    if (stack) pcre2_jit_stack_free(stack);
    if (context) pcre2_match_context_free(context);
  }
};

pcre2_match_context* thread_match_context() {
  thread_local JitResources resources;
  return resources.context;
}

}  // namespace

PcrePattern::PcrePattern(const std::string& pattern, uint32_t options, JitFor jit_for) {
  int error = 0;
  PCRE2_SIZE offset = 0;
  code_ = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(), options,
                        &error, &offset, nullptr);
  if (!code_) {
    throw PatternError("pattern error at offset " + std::to_string(offset) + ": " + error_text(error));
  }
  const uint32_t jit_options =
      PCRE2_JIT_COMPLETE | (jit_for == JitFor::kPartialMatchesToo ? PCRE2_JIT_PARTIAL_SOFT : 0);
  // A nonzero result is no error: without machine code pcre2_match falls back to the interpreter.
  jit_ = pcre2_jit_compile(code_, jit_options) == 0;
}

PcrePattern::~PcrePattern() { pcre2_code_free(code_); }

std::optional<PcreMatch> PcrePattern::match(std::string_view subject, size_t offset,
                                            uint32_t options) const {
  pcre2_match_data* data = pcre2_match_data_create_from_pattern(code_, nullptr);
  if (!data) throw PatternError("out of memory");
  const int rc = pcre2_match(code_, reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(),
                             offset, options, data, thread_match_context());
  // A partial match also counts as none here, even when the caller passed a partial option;
  // matches_partially is the call that accepts it.
  if (rc == PCRE2_ERROR_NOMATCH || rc == PCRE2_ERROR_PARTIAL) {
    pcre2_match_data_free(data);
    return std::nullopt;
  }
  if (rc < 0) {
    pcre2_match_data_free(data);
    throw PatternError(error_text(rc));
  }
  // From here the PcreMatch owns the match data; its shared pointer frees it with the last copy.
  return PcreMatch(*this, subject, data);
}

bool PcrePattern::matches_partially(std::string_view subject) const {
  pcre2_match_data* data = pcre2_match_data_create_from_pattern(code_, nullptr);
  if (!data) throw PatternError("out of memory");
  const int rc = pcre2_match(code_, reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(), 0,
                             PCRE2_PARTIAL_SOFT, data, thread_match_context());
  pcre2_match_data_free(data);
  return rc >= 0 || rc == PCRE2_ERROR_PARTIAL;
}

PcreMatch::PcreMatch(const PcrePattern& pattern, std::string_view subject, pcre2_match_data* data)
    : pattern_(&pattern), subject_(subject), data_(data, pcre2_match_data_free) {
  const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(data);
  start_ = ovector[0];
  end_ = ovector[1];
}

std::optional<std::string_view> PcreMatch::group(const char* name) const {
  const int number = pcre2_substring_number_from_name(pattern_->code(),
                                                      reinterpret_cast<PCRE2_SPTR>(name));
  // An unknown name gives a negative number and so reads like a group that took no part.
  if (number < 0) return std::nullopt;
  const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(data_.get());
  const uint32_t pairs = pcre2_get_ovector_count(data_.get());
  if (static_cast<uint32_t>(number) >= pairs) return std::nullopt;
  // Offsets come in pairs, with pair 0 for the whole match: group 3 lies in slots 6 and 7.
  const PCRE2_SIZE s = ovector[2 * number];
  const PCRE2_SIZE e = ovector[2 * number + 1];
  if (s == PCRE2_UNSET || e == PCRE2_UNSET) return std::nullopt;
  return subject_.substr(s, e - s);
}

std::string PcreMatch::group_or(const char* name, const std::string& fallback) const {
  auto g = group(name);
  return g ? std::string(*g) : fallback;
}

}  // namespace lumaset
