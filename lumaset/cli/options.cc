#include "lumaset/cli/options.h"

#include <getopt.h>

namespace lumaset {

namespace {

constexpr const char* SHORT_OPTIONS = "+s:r:l:d:cfh";

// Long options get values from 256 on, so getopt reports them through optopt
// when their argument is missing or superfluous.
constexpr int LONG_BASE = 256;

const option LONG_OPTIONS[] = {
    {"batch", no_argument, nullptr, LONG_BASE + 0},
    {"dry-run", no_argument, nullptr, LONG_BASE + 1},
    {"change", no_argument, nullptr, LONG_BASE + 2},
    {"cycle", no_argument, nullptr, LONG_BASE + 3},
    {"default", required_argument, nullptr, LONG_BASE + 4},
    {"save", required_argument, nullptr, LONG_BASE + 5},
    {"remove", required_argument, nullptr, LONG_BASE + 6},
    {"load", required_argument, nullptr, LONG_BASE + 7},
    {"list", no_argument, nullptr, LONG_BASE + 8},
    {"help", no_argument, nullptr, LONG_BASE + 9},
    {"skip-options", required_argument, nullptr, LONG_BASE + 10},
    {"current", no_argument, nullptr, LONG_BASE + 11},
    {"detected", no_argument, nullptr, LONG_BASE + 12},
    {"version", no_argument, nullptr, LONG_BASE + 13},
    {"debug", no_argument, nullptr, LONG_BASE + 14},
    {"fingerprint", no_argument, nullptr, LONG_BASE + 15},
    {"match-edid", no_argument, nullptr, LONG_BASE + 16},
    {"config", no_argument, nullptr, LONG_BASE + 17},
    {"force", no_argument, nullptr, LONG_BASE + 18},
    {nullptr, 0, nullptr, 0},
};

constexpr size_t LONG_COUNT = sizeof LONG_OPTIONS / sizeof LONG_OPTIONS[0] - 1;

// Describes a failed long option from its text as given ("--c", "--x=1").
std::string describe_long_failure(const std::string& given) {
  std::string name = given.substr(2, given.find('=') == std::string::npos
                                         ? std::string::npos
                                         : given.find('=') - 2);
  std::vector<std::string> matches;
  for (size_t i = 0; i < LONG_COUNT; ++i) {
    std::string candidate = LONG_OPTIONS[i].name;
    if (candidate == name) return "option --" + name + " not recognized";
    if (candidate.compare(0, name.size(), name) == 0) matches.push_back(candidate);
  }
  if (matches.size() > 1) {
    std::string list;
    for (const auto& m : matches) list += (list.empty() ? "--" : ", --") + m;
    return "option --" + name + " not a unique prefix (" + list + ")";
  }
  return "option --" + name + " not recognized";
}

}  // namespace

CommandLine parse_command_line(const std::vector<std::string>& argv) {
  std::vector<std::string> storage = argv;
  if (storage.empty()) storage.push_back("lumaset");
  std::vector<char*> args;
  for (auto& a : storage) args.push_back(a.data());
  args.push_back(nullptr);
  int argc = static_cast<int>(storage.size());

  CommandLine result;
  opterr = 0;
  optind = 0;  // full reset of getopt's state
  for (;;) {
    int previous = optind == 0 ? 1 : optind;
    int c = getopt_long(argc, args.data(), SHORT_OPTIONS, LONG_OPTIONS, nullptr);
    if (c == -1) break;
    if (c == '?' || c == ':') {
      if (optopt >= LONG_BASE) {
        const option& o = LONG_OPTIONS[optopt - LONG_BASE];
        if (o.has_arg == required_argument)
          throw OptionError(std::string("option --") + o.name + " requires argument");
        throw OptionError(std::string("option --") + o.name + " must not have an argument");
      }
      if (optopt != 0) {
        std::string letter(1, static_cast<char>(optopt));
        std::string known = "srldcfh";
        if (std::string("srld").find(letter) != std::string::npos)
          throw OptionError("option -" + letter + " requires argument");
        if (known.find(letter) == std::string::npos)
          throw OptionError("option -" + letter + " not recognized");
      }
      // An unrecognized or ambiguous long option: getopt has moved past it.
      std::string given = previous < argc ? storage[static_cast<size_t>(previous)] : "";
      if (given.rfind("--", 0) != 0 && optind - 1 >= 0 && optind - 1 < argc)
        given = storage[static_cast<size_t>(optind - 1)];
      if (given.rfind("--", 0) == 0) throw OptionError(describe_long_failure(given));
      throw OptionError("option " + given + " not recognized");
    }
    std::string value = optarg ? optarg : "";
    if (c >= LONG_BASE)
      result.options["--" + std::string(LONG_OPTIONS[c - LONG_BASE].name)] = value;
    else
      result.options[std::string("-") + static_cast<char>(c)] = value;
  }
  for (int i = optind; i < argc; ++i) result.args.push_back(storage[static_cast<size_t>(i)]);
  return result;
}

}  // namespace lumaset
