// The command-line parser and the help text.
#include "lumaset/cli/options.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "lumaset/cli/help.h"
#include "tests/support/temp_dir.h"

namespace lumaset {
namespace {

// A record with the given changes made.
CommandLine With(void (*change)(CommandLine&)) {
  // The record starts from its defaults, so an expected value built here also states that the
  // fields not changed keep theirs.
  CommandLine line;
  change(line);
  return line;
}

// Each case compares the complete record with the expected one, so an option set by mistake fails
// as surely as one left out. In "-cd home" the letter c is a flag, so the group goes on to d,
// which takes the next word as its argument.
TEST(CommandLineParser, AcceptsThePosixForms) {
  struct Case {
    const char* name;
    std::vector<std::string> argv;
    CommandLine expected;
  };
  // The first word of each list is the program name, which must not turn up in args. After "--"
  // the separator itself is dropped too: "-- -c" leaves args holding just "-c", and change stays
  // unset.
  const std::vector<Case> cases = {
      {"grouped short options", {"lumaset", "-cf"}, With([](CommandLine& l) { l.change = l.reload = true; })},
      {"attached short argument", {"lumaset", "-sdocked"}, With([](CommandLine& l) { l.save = "docked"; })},
      {"separate short argument", {"lumaset", "-s", "docked"}, With([](CommandLine& l) { l.save = "docked"; })},
      {"group ending in an option with argument", {"lumaset", "-cd", "home"},
       With([](CommandLine& l) { l.change = true; l.default_profile = "home"; })},
      {"long argument after =", {"lumaset", "--save=docked"}, With([](CommandLine& l) { l.save = "docked"; })},
      {"long argument separate", {"lumaset", "--load", "docked"}, With([](CommandLine& l) { l.load = "docked"; })},
      {"unique prefix", {"lumaset", "--deb", "--fing"},
       With([](CommandLine& l) { l.debug = l.fingerprint = true; })},
      {"later occurrence wins", {"lumaset", "-l", "a", "-l", "b"}, With([](CommandLine& l) { l.load = "b"; })},
      {"short form wins over long form after it", {"lumaset", "-l", "a", "--load", "b"},
       With([](CommandLine& l) { l.load = "a"; })},
      {"short form wins over long form before it", {"lumaset", "--remove=b", "-r", "a"},
       With([](CommandLine& l) { l.remove = "a"; })},
      {"-f reloads, --force also overwrites", {"lumaset", "-f"}, With([](CommandLine& l) { l.reload = true; })},
      {"stops at the first non-option", {"lumaset", "--debug", "docked", "--list"},
       With([](CommandLine& l) { l.debug = true; l.args = {"docked", "--list"}; })},
      {"stops at --", {"lumaset", "--", "-c"}, With([](CommandLine& l) { l.args = {"-c"}; })},
      {"exact name that is also a prefix", {"lumaset", "--config"}, With([](CommandLine& l) { l.config = true; })},
      {"skip-options list", {"lumaset", "--skip-options", "gamma,--crtc"},
       With([](CommandLine& l) { l.skip_options = "gamma,--crtc"; })},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // On failure the trace names the case, but nothing shows which field differs.
    EXPECT_TRUE(parse_command_line(c.argv) == c.expected);
  }
  // Either spelling makes reload_forced() true, so code that wants to know whether a reload was
  // asked for has to call it. Testing reload or force alone would not do: -f leaves force unset.
  EXPECT_TRUE(parse_command_line({"lumaset", "-f"}).reload_forced());
  EXPECT_TRUE(parse_command_line({"lumaset", "--force"}).reload_forced());
  EXPECT_FALSE(parse_command_line({"lumaset", "-f"}).force);
}

// Settings are added after parsing, to a record that already holds what the user typed; that is
// how "given" survives the "--load" entry while the unset default profile takes its value from the
// map. The "--unknown" entry is passed over without an exception, unlike an unknown option on the
// command line.
TEST(CommandLineParser, SettingsFillOnlyWhatTheCommandLineLeftUnset) {
  // The keys carry the leading dashes of the long options. "--c" would be an ambiguous prefix on
  // the command line, but here it has to match nothing and raise nothing.
  const std::map<std::string, std::string> settings = {
      {"--default", "from-settings"}, {"--load", "from-settings"}, {"--debug", "0"},
      {"--c", "1"}, {"--unknown", "x"}};
  CommandLine line = parse_command_line({"lumaset", "-l", "given"});
  line.add_settings(settings);
  EXPECT_EQ(line.load, "given");
  EXPECT_EQ(line.default_profile, "from-settings");
  EXPECT_TRUE(line.debug) << "a flag is set by its presence, whatever its value";
  EXPECT_FALSE(line.change) << "a setting names the long option in full";
}

// The texts are compared in full, because what() is the message itself and a change of wording
// counts as a change of behaviour.
TEST(CommandLineParser, DescribesWhatCannotBeParsed) {
  struct Case {
    const char* name;
    std::vector<std::string> argv;
    std::string description;
  };
  // The candidates of an ambiguous prefix come in a fixed order, which is not that of the help
  // text: there --cycle stands after --config. Within a group such as "-cx" the message names the
  // one letter that failed, not the whole word.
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
      // Reached when no exception came; without it a case that parses by mistake would pass
      // unnoticed.
      ADD_FAILURE() << "parsed";
    } catch (const OptionError& e) {
      EXPECT_EQ(std::string(e.what()), c.description);
    }
  }
}

// The text is written out here by hand instead of being built from the option table, so spacing,
// line breaks and the order of the options are all pinned. Whoever adds or rewords an option has
// to edit this copy as well.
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


// Every spelling of every option in the table ("-h", "--help", "-f", ...).
std::set<std::string> TableSpellings(bool (*keep)(const OptionSpec&)) {
  // A set drops duplicates and ignores order, so the comparisons below depend on which names exist
  // and not on where they are listed.
  std::set<std::string> names;
  for (const auto& spec : option_table()) {
    if (!keep(spec)) continue;
    // An option may have just one spelling. A zero short_name or a null long_name marks the absent
    // one, and building a string from the null pointer would be undefined behaviour.
    if (spec.short_name) names.insert(std::string("-") + spec.short_name);
    if (spec.long_name) names.insert(std::string("--") + spec.long_name);
  }
  return names;
}

// Collects the words of a text that look like options. From "-d|--default" it takes "-d" and
// "--default"; the "-edid" inside "--match-edid" is not taken separately, since a letter stands
// before it.
std::set<std::string> OptionWords(const std::string& text) {
  // Group 1 consumes the character before a name, and group 2, the name, stops ahead of the next
  // separator. That leaves the separator for the following match, so names joined by a single "|"
  // are all found.
  static const std::regex word(R"((^|[\s|"])(--?[a-z][a-z-]*))");
  std::set<std::string> names;
  for (std::sregex_iterator it(text.begin(), text.end(), word), end; it != end; ++it) names.insert((*it)[2]);
  return names;
}

// The path leads from the fixtures folder two levels up to the packaging folder, so the test
// depends on how these two lie to each other.
std::string Packaging(const std::string& path) {
  return testing_support::ReadFile(std::string(RELAYMON_TEST_FIXTURES) + "/../../packaging/" + path);
}

// The completion's option list, and the options after which it offers
// profile names, are those of the table; so are the manual page's options.
TEST(OptionTable, CompletionAndManualPageListExactlyItsOptions) {
  const auto all = [](const OptionSpec&) { return true; };
  // A flag has a null argument, so the pointer is tested before a string is made from it. The
  // placeholder must be exactly "<profile>"; options with another kind of argument stay out.
  const auto takes_profile = [](const OptionSpec& s) {
    return s.argument != nullptr && std::string(s.argument) == "<profile>";
  };

  const std::string completion = Packaging("bash-completion/lumaset");
  std::smatch m;
  // The match refers into the searched string, which is why completion is a named variable that
  // outlives it. The check has to be an ASSERT, as the next line reads group 1.
  ASSERT_TRUE(std::regex_search(completion, m, std::regex(R"re(local opts="([^"]*)")re")));
  EXPECT_EQ(OptionWords(m[1]), TableSpellings(all));
  // Finds the case label whose next line completes from _lumaset_profiles. The label may hold just
  // lower-case letters, "|" and "-", so a space between its names would make the search fail.
  ASSERT_TRUE(std::regex_search(completion, m, std::regex(R"re(\n\s*(-[a-z|-]+)\)\s*\n\s*COMPREPLY=\(\$\(compgen -W "\$\(_lumaset_profiles)re")));
  EXPECT_EQ(OptionWords(m[1]), TableSpellings(takes_profile));

  // The manual page: the lines that follow ".TP" in the OPTIONS section.
  std::string manual = Packaging("man/lumaset.1");
  // The page writes its dashes as "\-", which OptionWords does not recognise; "\-\-save" has to
  // become "--save" first.
  manual = std::regex_replace(manual, std::regex(R"(\\-)"), "-");
  const size_t begin = manual.find(".SH OPTIONS");
  ASSERT_NE(begin, std::string::npos);
  // The search for the next section starts one character on, or it would find the OPTIONS heading
  // again. If no section follows, find returns npos and substr cuts the oversized length at the
  // end of the text.
  const std::string section = manual.substr(begin, manual.find(".SH ", begin + 1) - begin);
  // Each heading is added with a line break, which gives OptionWords the white space it needs
  // before the first name of the next one.
  std::string headings;
  // Taking just the line after ".TP" keeps options that are merely mentioned in a description out
  // of the comparison.
  const std::regex heading(R"(\.TP\n([^\n]*))");
  for (std::sregex_iterator it(section.begin(), section.end(), heading), end; it != end; ++it)
    headings += (*it)[1].str() + "\n";
  EXPECT_EQ(OptionWords(headings), TableSpellings(all));
}

}  // namespace
}  // namespace lumaset
