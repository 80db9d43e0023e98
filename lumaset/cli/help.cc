/*
 * Builds the help as one string: the usage line, the option lines that options.cc makes from its
 * table, fixed notes, and one or two rows for each virtual profile, so a new profile shows up
 * without a change here.
 */
#include "lumaset/cli/help.h"

#include <cstdio>

#include "lumaset/cli/options.h"
#include "lumaset/virtual_profiles.h"

namespace lumaset {

namespace {

constexpr const char* USAGE = "Usage: lumaset [options]\n\n";

constexpr const char* AFTER_OPTIONS =
    "\n"
    " If no suitable profile can be identified, the current configuration is kept.\n"
    " To change this behaviour and switch to a fallback configuration, specify\n"
    " --default <profile>.\n"
    "\n"
    " lumaset supports a set of per-profile and global hooks. See the documentation\n"
    " for details.\n"
    "\n"
    " The following virtual configurations are available:\n";

// One "  %-15s %s" line.
std::string table_line(std::string_view name, std::string_view description) {
  std::string line = "  " + std::string(name);
  // Padding stops at 15, so a longer name is kept whole and pushes its description to the right.
  if (name.size() < 15) line.append(15 - name.size(), ' ');
  line += ' ';
  line += description;
  line += '\n';
  return line;
}

}  // namespace

std::string help_text() {
  std::string text = std::string(USAGE) + option_help_lines() + AFTER_OPTIONS;
  for (const auto& profile : virtual_profiles) {
    std::string_view description = profile.description;
    // A 61-character description stays on one row; one of 62 gives 60 characters and a "-", then
    // the last two under an empty name.
    if (description.size() > 61) {
      text += table_line(profile.name, std::string(description.substr(0, 60)) + "-");
      text += table_line("", description.substr(60));
    } else {
      text += table_line(profile.name, description);
    }
  }
  return text;
}

int exit_help(std::ostream& out) {
  out << help_text() << std::flush;
  return 0;
}

}  // namespace lumaset
