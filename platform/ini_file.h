// IniFile: the reader of lumaset's settings.ini and of relaymon's command
// file. Sections in square brackets; "key = value" or "key: value" with blanks trimmed; keys folded to
// lower case; "#" and ";" comment lines; the keys of section "DEFAULT" count
// in every section; "%%" stands for "%" and "%(key)s" for another key's
// value. A file without a section header, a line without a separator, a
// repeated key or section, and any other "%" are malformed.
//
// Thread-safety: plain value.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

#include "platform/ordered_map.h"

namespace platform {

class IniError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class IniFile {
 public:
  // Throws IniError for a malformed text; `source` names it in messages.
  static IniFile Parse(const std::string& text, const std::string& source);

  bool has_section(const std::string& section) const;

  // The sections in the order of the file (DEFAULT is none of them).
  std::vector<std::string> sections() const { return sections_.keys(); }

  // The keys of `section` (its own, then DEFAULT's) with their values
  // interpolated. Throws IniError for a malformed value.
  OrderedMap<std::string> items(const std::string& section) const;

 private:
  std::string interpolate(const std::string& section, const std::string& key,
                          const std::string& value, int depth) const;
  const std::string* raw_value(const std::string& section, const std::string& key) const;

  std::string source_;
  OrderedMap<OrderedMap<std::string>> sections_;
  OrderedMap<std::string> defaults_;
};

}  // namespace platform
