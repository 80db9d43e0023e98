// The command-line parser and the help text.
#include "lumaset/cli/options.h"

#include <gtest/gtest.h>

#include "lumaset/cli/help.h"

namespace lumaset {
namespace {

TEST(CommandLineParser, AcceptsThePosixForms) {
  struct Case {
    const char* name;
    std::vector<std::string> argv;
    std::map<std::string, std::string> options;
    std::vector<std::string> args;
  };
  const std::vector<Case> cases = {
      {"grouped short options", {"lumaset", "-cf"}, {{"-c", ""}, {"-f", ""}}, {}},
      {"attached short argument", {"lumaset", "-sdocked"}, {{"-s", "docked"}}, {}},
      {"separate short argument", {"lumaset", "-s", "docked"}, {{"-s", "docked"}}, {}},
      {"group ending in an option with argument", {"lumaset", "-cd", "home"}, {{"-c", ""}, {"-d", "home"}}, {}},
      {"long argument after =", {"lumaset", "--save=docked"}, {{"--save", "docked"}}, {}},
      {"long argument separate", {"lumaset", "--load", "docked"}, {{"--load", "docked"}}, {}},
      {"unique prefix", {"lumaset", "--deb", "--fing"}, {{"--debug", ""}, {"--fingerprint", ""}}, {}},
      {"later occurrence wins", {"lumaset", "-l", "a", "-l", "b"}, {{"-l", "b"}}, {}},
      {"stops at the first non-option", {"lumaset", "--debug", "docked", "--list"}, {{"--debug", ""}},
       {"docked", "--list"}},
      {"stops at --", {"lumaset", "--", "-c"}, {}, {"-c"}},
      {"exact name that is also a prefix", {"lumaset", "--config"}, {{"--config", ""}}, {}},
      {"skip-options list", {"lumaset", "--skip-options", "gamma,--crtc"}, {{"--skip-options", "gamma,--crtc"}}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CommandLine line = parse_command_line(c.argv);
    EXPECT_EQ(line.options, c.options);
    EXPECT_EQ(line.args, c.args);
  }
}

TEST(CommandLineParser, DescribesWhatCannotBeParsed) {
  struct Case {
    const char* name;
    std::vector<std::string> argv;
    std::string description;
  };
  const std::vector<Case> cases = {
      {"ambiguous prefix", {"lumaset", "--c"}, "option --c not a unique prefix (--change, --cycle, --current, --config)"},
      {"unknown long option", {"lumaset", "--bogus"}, "option --bogus not recognized"},
      {"unknown short option", {"lumaset", "-x"}, "option -x not recognized"},
      {"unknown short option inside a group", {"lumaset", "-cx"}, "option -x not recognized"},
      {"missing short argument", {"lumaset", "-s"}, "option -s requires argument"},
      {"missing long argument", {"lumaset", "--load"}, "option --load requires argument"},
      {"argument to a flag", {"lumaset", "--list=yes"}, "option --list must not have an argument"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      parse_command_line(c.argv);
      ADD_FAILURE() << "parsed";
    } catch (const OptionError& e) {
      EXPECT_EQ(std::string(e.what()), c.description);
    }
  }
}

TEST(HelpText, IsPrintedExactly) {
  const std::string expected =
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
      " The following virtual configurations are available:\n"
      "  off             Disable all outputs\n"
      "  common          Clone all connected outputs at the largest common resolution\n"
      "  clone-largest   Clone all connected outputs with the largest resolution (sca-\n"
      "                  led down if necessary)\n"
      "  horizontal      Stack all connected outputs horizontally at their largest re-\n"
      "                  solution\n"
      "  vertical        Stack all connected outputs vertically at their largest reso-\n"
      "                  lution\n";
  EXPECT_EQ(help_text(), expected);
}

}  // namespace
}  // namespace lumaset
