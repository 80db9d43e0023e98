#include "lumaset/cli/help.h"

#include <cstdio>

#include "lumaset/virtual_profiles.h"

namespace lumaset {

namespace {

constexpr const char* FIXED_HELP =
    "Usage: lumaset [options]\n"
    "\n"
    "-h, --help              get this small help\n"
    "-c, --change            automatically load the first detected profile\n"
    "-d, --default <profile> make profile <profile> the default profile\n"
    "-l, --load <profile>    load profile <profile>\n"
    "-s, --save <profile>    save your current setup to profile <profile>\n"
    "-r, --remove <profile>  remove profile <profile>\n"
    "--batch                 run lumaset for all users with active X11 sessions\n"
    "--current               only list current (active) configuration(s)\n"
    "--config                dump your current xrandr setup\n"
    "--cycle                 automatically load the next detected profile\n"
    "--debug                 enable verbose output\n"
    "--detected              only list detected (available) configuration(s)\n"
    "--dry-run               don't change anything, only print the xrandr commands\n"
    "--fingerprint           fingerprint your current hardware setup\n"
    "--match-edid            match diplays based on edid instead of name\n"
    "--force                 force (re)loading of a profile / overwrite exiting files\n"
    "--list                  list configurations\n"
    "--skip-options <option> comma separated list of xrandr arguments (e.g. \"gamma\")\n"
    "                        to skip both in detecting changes and applying a profile\n"
    "--version               show version information and exit\n"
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
  if (name.size() < 15) line.append(15 - name.size(), ' ');
  line += ' ';
  line += description;
  line += '\n';
  return line;
}

}  // namespace

std::string help_text() {
  std::string text = FIXED_HELP;
  for (const auto& profile : virtual_profiles) {
    std::string_view description = profile.description;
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
