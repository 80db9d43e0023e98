// XrandrOutput: one display output as lumaset sees it: its name, its EDID
// (the monitor's identity) and the xrandr options that put it into its
// state. The same record describes the layout read from xrandr and the
// layout stored in a profile.
//
// Thread-safety: plain value. It starts no process: the functions that
// depend on the xrandr version take it from the caller.
#pragma once

#include <iostream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "lumaset/xrandr_version.h"

namespace lumaset {

// Option key -> value; an absent value is a flag option ("primary", "off").
using OptionValue = std::optional<std::string>;
using Options = std::map<std::string, OptionValue>;

class XrandrOutput {
 public:
  static const Options XRANDR_13_DEFAULTS;
  static const Options XRANDR_12_DEFAULTS;
  static const Options XRANDR_DEFAULTS;
  static const std::string EDID_UNAVAILABLE;  // "--CONNECTED-BUT-EDID-UNAVAILABLE-"

  // The query parser's patterns (verbose syntax); see xrandr_parser.h.
  static const std::string XRANDR_PROPERTIES_REGEXP;
  static const std::string XRANDR_OUTPUT_REGEXP;
  static const std::string XRANDR_OUTPUT_MODES_REGEXP;

  // Default values are removed at once; an "off" output keeps only "off".
  XrandrOutput(std::string output, std::optional<std::string> edid, Options options);

  // First and last five characters of the EDID joined by "..", or "".
  std::string short_edid() const;

  // The options over the defaults of xrandr `version`, without ignored keys;
  // an "off" output's options unchanged.
  Options options_with_defaults(const Version& version) const;

  // `options` without the keys in `ignored_options`.
  Options filtered_options() const;

  // The xrandr arguments for this output, for xrandr `version`. Unknown
  // "x-prop-"/"x-" keys are skipped with a "Warning: ..." line on `warnings`.
  std::vector<std::string> option_vector(const Version& version, std::ostream& warnings = std::cerr) const;

  // This output's block of a profile's config file (no trailing newline).
  std::string option_string() const;

  // The place of this output in xrandr call order. Throws
  // std::invalid_argument for a "pos" that is not two numbers joined by "x".
  double sort_key() const;

  void set_ignored_options(const std::vector<std::string>& keys) { ignored_options = keys; }

  void remove_default_option_values();

  // EDID comparison accepting legacy MD5 digests and "*" patterns. Throws
  // std::runtime_error for a pattern with more than one "*".
  bool edid_equals(const XrandrOutput& other) const;

  // How `other` (the new state) differs from this output (the current one).
  std::vector<std::string> verbose_diff(const XrandrOutput& other) const;

  bool is_off() const { return options.contains("off"); }
  // Whether the output has a non-empty EDID (a connected monitor that told
  // who it is).
  bool has_edid() const { return edid && !edid->empty(); }

  friend bool operator==(const XrandrOutput& a, const XrandrOutput& b);
  friend bool operator!=(const XrandrOutput& a, const XrandrOutput& b) { return !(a == b); }

  std::string output;
  std::optional<std::string> edid;
  Options options;
  std::vector<std::string> ignored_options;
};

// MD5 of the bytes written as hexadecimal text, as 32 lower-case hex digits.
// Throws std::invalid_argument when `hex` is not hexadecimal text of an even
// length.
std::string md5_of_hex(const std::string& hex);

}  // namespace lumaset
