/*
 * Cuts a line into views in a single pass, so the line's storage must outlive the result; blanks
 * at either end add no field.
 */
#include "platform/text_fields.h"

namespace platform {

std::vector<std::string_view> BlankSeparatedFields(std::string_view line) {
  std::vector<std::string_view> out;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    size_t start = i;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
    if (i > start) out.push_back(line.substr(start, i - start));
  }
  return out;
}

}  // namespace platform
