/*
 * Turns the arguments into a WatchCommandLine with getopt_long. Each row of OPTIONS becomes a
 * getopt entry whose value is LONG_BASE plus the row's index, and that number leads back to the
 * row, both to store a result and to word an error. The first problem ends the parse with a
 * WatchOptionError. When an option is repeated, the last one counts.
 */
#include "lumaset/watch/watch_options.h"

#include <getopt.h>

#include <array>
#include <charconv>

#include "lumaset/option_help.h"

namespace lumaset {

namespace {

// A new row also needs a branch in parse_watch_command_line, which stores by long name; without
// one the option is accepted and has no effect.
constexpr std::array<WatchOptionSpec, 5> OPTIONS = {{
    {0, "default", "<profile>", "load profile <profile> when no stored profile fits"},
    {0, "settle", "<ms>", "wait until the outputs were quiet for <ms>\nmilliseconds (default 500)"},
    {0, "once", nullptr, "handle one change of the connected monitors, then exit"},
    {'h', "help", nullptr, "get this small help"},
    {0, "version", nullptr, "show version information and exit"},
}};

// Lies above every character, so a long option's value cannot be taken for a short letter:
// --settle (row 1) gives 257, -h gives 104.
constexpr int LONG_BASE = 256;

// The whole text has to be a number: "500" passes, while "500ms", "+5", "-1" and "60001" are
// refused.
std::chrono::milliseconds settle_time(const std::string& text) {
  long value = -1;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size() || value < 0 ||
      value > LONGEST_SETTLE.count())
    throw WatchOptionError("option --settle wants milliseconds from 0 to " + std::to_string(LONGEST_SETTLE.count()) +
                           ", not `" + text + "'");
  return std::chrono::milliseconds(value);
}

}  // namespace

std::span<const WatchOptionSpec> watch_option_table() { return OPTIONS; }

std::string watch_help_text() {
  std::string text =
      "Usage: lumaset-watch [options]\n"
      "\n"
      " Watches the X display of this session and, whenever monitors are\n"
      " connected or disconnected, loads the fitting profile as lumaset --change\n"
      " does.\n"
      "\n";
  for (const auto& spec : OPTIONS)
    text += option_help_entry(spec.short_name, spec.long_name, spec.argument, spec.help);
  return text;
}

WatchCommandLine parse_watch_command_line(const std::vector<std::string>& argv) {
  std::vector<std::string> storage = argv;
  if (storage.empty()) storage.push_back("lumaset-watch");
  // These point into `storage`, which must not grow from here on.
  std::vector<char*> args;
  for (auto& a : storage) args.push_back(a.data());
  args.push_back(nullptr);
  const int argc = static_cast<int>(storage.size());

  // The "+" stops getopt at the first word that is no option: "x --once" fails on x.
  std::string short_options = "+";
  std::vector<option> long_options;
  for (size_t row = 0; row < OPTIONS.size(); ++row) {
    if (OPTIONS[row].short_name) short_options += OPTIONS[row].short_name;
    long_options.push_back({OPTIONS[row].long_name, OPTIONS[row].argument ? required_argument : no_argument, nullptr,
                            LONG_BASE + static_cast<int>(row)});
  }
  long_options.push_back({nullptr, 0, nullptr, 0});

  WatchCommandLine result;
  // Silences getopt's own messages; an `optind` of 0 then makes it start afresh, so a second parse
  // works.
  opterr = 0;
  optind = 0;
  for (;;) {
    // Remembered for the error below, since getopt has moved past an unknown long option by the
    // time it reports it.
    const int previous = optind == 0 ? 1 : optind;
    const int c = getopt_long(argc, args.data(), short_options.c_str(), long_options.data(), nullptr);
    if (c == -1) break;
    if (c == '?' || c == ':') {
      // A known long option with a missing or an unwanted argument: `optopt` holds its value, so
      // 257 leads to --settle.
      if (optopt >= LONG_BASE) {
        const WatchOptionSpec& spec = OPTIONS[static_cast<size_t>(optopt - LONG_BASE)];
        throw WatchOptionError(std::string("option --") + spec.long_name +
                               (spec.argument ? " requires argument" : " must not have an argument"));
      }
      if (optopt != 0)
        throw WatchOptionError("option -" + std::string(1, static_cast<char>(optopt)) + " not recognized");
      std::string given = previous < argc ? storage[static_cast<size_t>(previous)] : "";
      // "--foo=3" is reported as "--foo"; without "=" the whole word is kept.
      const size_t eq = given.find('=');
      throw WatchOptionError("option " + given.substr(0, eq) + " not recognized or not a unique prefix");
    }
    // --help (259) and -h both lead to row 3.
    size_t row = 0;
    if (c >= LONG_BASE)
      row = static_cast<size_t>(c - LONG_BASE);
    else
      while (row + 1 < OPTIONS.size() && OPTIONS[row].short_name != c) ++row;
    const std::string name = OPTIONS[row].long_name;
    const std::string value = optarg ? optarg : "";
    if (name == "default")
      result.default_profile = value;
    else if (name == "settle")
      result.settle = settle_time(value);
    else if (name == "once")
      result.once = true;
    else if (name == "help")
      result.help = true;
    else if (name == "version")
      result.version = true;
  }
  if (optind < argc) throw WatchOptionError("unexpected argument `" + storage[static_cast<size_t>(optind)] + "'");
  return result;
}

}  // namespace lumaset
