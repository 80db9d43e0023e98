/*
 * Turns an argument vector into a CommandLine through getopt_long, with one constexpr table behind
 * parsing, help and settings. getopt_tables() derives getopt's inputs from the rows; the code
 * getopt returns leads back to a row, whose member pointer tells which field to write. Option
 * arguments are gathered per row and stored only after the loop. A failed option ends in an
 * OptionError worded here. add_settings() belongs after parsing, since it fills only values still
 * unset.
 */
#include "lumaset/cli/options.h"

#include <getopt.h>

#include <algorithm>
#include <array>

#include "lumaset/option_help.h"

namespace lumaset {

namespace {

using C = CommandLine;

// The help lists the rows in this order; -f has no line of its own.
constexpr std::array<OptionSpec, 20> OPTIONS = {{
    {'h', "help", nullptr, "get this small help", &C::help, nullptr, 9},
    {'c', "change", nullptr, "automatically load the first detected profile", &C::change, nullptr, 2},
    {'d', "default", "<profile>", "make profile <profile> the default profile", nullptr, &C::default_profile, 4},
    {'l', "load", "<profile>", "load profile <profile>", nullptr, &C::load, 7},
    {'s', "save", "<profile>", "save your current setup to profile <profile>", nullptr, &C::save, 5},
    {'r', "remove", "<profile>", "remove profile <profile>", nullptr, &C::remove, 6},
    {'f', nullptr, nullptr, nullptr, &C::reload, nullptr, 0},
    {0, "batch", nullptr, "run lumaset for all users with active X11 sessions", &C::batch, nullptr, 0},
    {0, "current", nullptr, "only list current (active) configuration(s)", &C::current, nullptr, 11},
    {0, "config", nullptr, "dump your current xrandr setup", &C::config, nullptr, 17},
    {0, "cycle", nullptr, "automatically load the next detected profile", &C::cycle, nullptr, 3},
    {0, "debug", nullptr, "enable verbose output", &C::debug, nullptr, 14},
    {0, "detected", nullptr, "only list detected (available) configuration(s)", &C::detected, nullptr, 12},
    {0, "dry-run", nullptr, "don't change anything, only print the xrandr commands", &C::dry_run, nullptr, 1},
    {0, "fingerprint", nullptr, "fingerprint your current hardware setup", &C::fingerprint, nullptr, 15},
    {0, "match-edid", nullptr, "match diplays based on edid instead of name", &C::match_edid, nullptr, 16},
    {0, "force", nullptr, "force (re)loading of a profile / overwrite exiting files", &C::force, nullptr, 18},
    {0, "list", nullptr, "list configurations", &C::list, nullptr, 8},
    {0, "skip-options", "<option>",
     "comma separated list of xrandr arguments (e.g. \"gamma\")\n"
     "to skip both in detecting changes and applying a profile",
     nullptr, &C::skip_options, 10},
    {0, "version", nullptr, "show version information and exit", &C::version, nullptr, 13},
}};

// Width of the help's left column ("-d, --default <profile> ").

// getopt reports a long option as LONG_BASE + its row, so that optopt tells
// which long option lacks or must not have an argument.
constexpr int LONG_BASE = 256;

struct GetoptTables {
  std::string short_options = "+";  // stop at the first non-option
  std::vector<option> long_options;
};

// For the present table the short string comes out as "+hcd:l:s:r:f", a colon marking a letter
// that takes an argument.
GetoptTables getopt_tables() {
  GetoptTables tables;
  for (size_t row = 0; row < OPTIONS.size(); ++row) {
    const OptionSpec& spec = OPTIONS[row];
    if (spec.short_name) {
      tables.short_options += spec.short_name;
      if (spec.argument) tables.short_options += ':';
    }
    // -f has no long name and is skipped, so positions in long_options drift from table rows; the
    // returned value therefore carries the row itself, such as 256 + 7 = 263 for --batch.
    if (spec.long_name)
      tables.long_options.push_back({spec.long_name, spec.argument ? required_argument : no_argument,
                                     nullptr, LONG_BASE + static_cast<int>(row)});
  }
  tables.long_options.push_back({nullptr, 0, nullptr, 0});
  return tables;
}

// The result points into OPTIONS, which parse_command_line() relies on to work out the row by
// subtraction.
const OptionSpec* row_of_short(int letter) {
  for (const auto& spec : OPTIONS)
    if (spec.short_name && spec.short_name == letter) return &spec;
  return nullptr;
}

// Describes a failed long option from its text as given ("--c", "--x=1").
std::string describe_long_failure(const std::string& given) {
  // For "--x=1" the "=" is at index 3, so the name is the 3 - 2 = 1 character after the dashes;
  // without "=" it is all the rest.
  const size_t eq = given.find('=');
  const std::string name = given.substr(2, eq == std::string::npos ? std::string::npos : eq - 2);
  std::vector<const OptionSpec*> matches;
  for (const auto& spec : OPTIONS) {
    if (!spec.long_name) continue;
    const std::string candidate = spec.long_name;
    if (candidate == name) return "option --" + name + " not recognized";
    if (candidate.compare(0, name.size(), name) == 0) matches.push_back(&spec);
  }
  if (matches.size() > 1) {
    // For "--c" the ranks give --change (2), --cycle (3), --current (11), --config (17), though
    // the table has --current and --config before --cycle.
    std::stable_sort(matches.begin(), matches.end(),
                     [](const auto* a, const auto* b) { return a->prefix_rank < b->prefix_rank; });
    std::string list;
    for (const auto* m : matches) list += (list.empty() ? "--" : ", --") + std::string(m->long_name);
    return "option --" + name + " not a unique prefix (" + list + ")";
  }
  return "option --" + name + " not recognized";
}

}  // namespace

std::span<const OptionSpec> option_table() { return OPTIONS; }

std::string option_help_lines() {
  std::string text;
  for (const auto& spec : OPTIONS) {
    if (!spec.help) continue;
    text += option_help_entry(spec.short_name, spec.long_name, spec.argument, spec.help);
  }
  return text;
}

// Settings are looked up by full name, dashes included, so an abbreviation that the command line
// would accept is ignored here. A flag's text is not read: "--dry-run" set to "false" still turns
// it on.
void CommandLine::add_settings(const std::map<std::string, std::string>& settings) {
  for (const auto& spec : OPTIONS) {
    if (!spec.long_name) continue;
    auto it = settings.find(std::string("--") + spec.long_name);
    if (it == settings.end()) continue;
    if (spec.flag)
      this->*spec.flag = true;
    else if (!(this->*spec.value))
      this->*spec.value = it->second;
  }
}

CommandLine parse_command_line(const std::vector<std::string>& argv) {
  // getopt wants writable char pointers, so they point into this copy. It must not grow once args
  // is filled, hence the fallback program name goes in first.
  std::vector<std::string> storage = argv;
  if (storage.empty()) storage.push_back("lumaset");
  std::vector<char*> args;
  for (auto& a : storage) args.push_back(a.data());
  args.push_back(nullptr);
  const int argc = static_cast<int>(storage.size());
  const GetoptTables tables = getopt_tables();

  // The arguments given in short and in long form, per row.
  std::array<std::optional<std::string>, OPTIONS.size()> short_given, long_given;
  CommandLine result;
  opterr = 0;
  // Setting 1 would not be enough after a throw in the middle of a group such as "-hx", because
  // glibc remembers its place inside the group.
  optind = 0;  // full reset of getopt's state
  for (;;) {
    // The element getopt is about to read, noted for the error text because the call moves optind
    // on. An optind of 0 starts at element 1.
    const int previous = optind == 0 ? 1 : optind;
    const int c = getopt_long(argc, args.data(), tables.short_options.c_str(), tables.long_options.data(),
                              nullptr);
    if (c == -1) break;
    if (c == '?' || c == ':') {
      // Letters are below 256, so a larger optopt stands for a long option's row. One that takes
      // an argument can only have lacked it ("--load" as the last word); a flag can only have been
      // given one ("--list=1").
      if (optopt >= LONG_BASE) {
        const OptionSpec& spec = OPTIONS[static_cast<size_t>(optopt - LONG_BASE)];
        if (spec.argument) throw OptionError(std::string("option --") + spec.long_name + " requires argument");
        throw OptionError(std::string("option --") + spec.long_name + " must not have an argument");
      }
      if (optopt != 0) {
        const std::string letter(1, static_cast<char>(optopt));
        const OptionSpec* spec = row_of_short(optopt);
        if (spec == nullptr) throw OptionError("option -" + letter + " not recognized");
        if (spec->argument) throw OptionError("option -" + letter + " requires argument");
      }
      // An unrecognized or ambiguous long option: getopt has moved past it.
      std::string given = previous < argc ? storage[static_cast<size_t>(previous)] : "";
      if (given.rfind("--", 0) != 0 && optind - 1 >= 0 && optind - 1 < argc)
        given = storage[static_cast<size_t>(optind - 1)];
      if (given.rfind("--", 0) == 0) throw OptionError(describe_long_failure(given));
      throw OptionError("option " + given + " not recognized");
    }
    const bool is_long = c >= LONG_BASE;
    const OptionSpec* spec = is_long ? &OPTIONS[static_cast<size_t>(c - LONG_BASE)] : row_of_short(c);
    if (spec == nullptr) continue;
    if (spec->flag) {
      result.*spec->flag = true;
      continue;
    }
    const size_t row = static_cast<size_t>(spec - OPTIONS.data());
    (is_long ? long_given : short_given)[row] = optarg ? optarg : "";
  }
  // Choosing after the loop makes the order of the two forms irrelevant: "--default b -d a" and
  // "-d a --default b" both give "a".
  for (size_t row = 0; row < OPTIONS.size(); ++row)
    if (OPTIONS[row].value) result.*OPTIONS[row].value = short_given[row] ? short_given[row] : long_given[row];
  // The leading "+" keeps getopt from reordering args, so its indices hold for storage as well.
  for (int i = optind; i < argc; ++i) result.args.push_back(storage[static_cast<size_t>(i)]);
  return result;
}

}  // namespace lumaset
