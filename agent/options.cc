#include "agent/options.h"

#include <getopt.h>

#include <string_view>

namespace agent {

namespace {

enum LongOnly { kCommand = 256, kHelp, kOutput, kSettingsFile, kVerify, kVersion };

// getopt_long takes any unique prefix of a name: a new name must leave every
// prefix that works today meaning what it means ("--c" is --command, "--h"
// --help, "--o" --output).
const option kLongOptions[] = {
    {"command", required_argument, nullptr, kCommand},
    {"help", no_argument, nullptr, kHelp},
    {"output", required_argument, nullptr, kOutput},
    {"settings-file", required_argument, nullptr, kSettingsFile},
    {"verify", no_argument, nullptr, kVerify},
    {"version", no_argument, nullptr, kVersion},
    {nullptr, 0, nullptr, 0},
};

// The parser's description of the error just met, in getopt's own words.
std::string DescribeError(const char* program, int bad, const char* word) {
  std::string p = program;
  if (bad == 'm' || bad == 't')
    return p + ": option requires an argument -- '" + static_cast<char>(bad) + "'";
  if (bad > 0 && bad < 256)
    return p + ": invalid option -- '" + static_cast<char>(bad) + "'";
  for (const option* o = kLongOptions; o->name != nullptr; ++o) {
    if (o->val != bad) continue;
    std::string name = std::string("--") + o->name;
    if (o->has_arg == no_argument) return p + ": option '" + name + "' doesn't allow an argument";
    return p + ": option '" + name + "' requires an argument";
  }
  std::string w = word != nullptr ? word : "";
  if (auto eq = w.find('='); eq != std::string::npos) w.resize(eq);
  // A prefix of several names (getopt leaves the option unnamed then).
  std::string possibilities;
  int matches = 0;
  if (w.size() > 2 && w.rfind("--", 0) == 0)
    for (const option* o = kLongOptions; o->name != nullptr; ++o)
      if (std::string_view(o->name).starts_with(std::string_view(w).substr(2))) {
        possibilities += std::string(" '--") + o->name + "'";
        ++matches;
      }
  if (matches > 1) return p + ": option '" + w + "' is ambiguous; possibilities:" + possibilities;
  return p + ": unrecognized option '" + w + "'";
}

}  // namespace

std::vector<std::string> LongOptionNames() {
  std::vector<std::string> names;
  for (const option* o = kLongOptions; o->name != nullptr; ++o) names.emplace_back(o->name);
  return names;
}

AgentOptions ParseOptions(int argc, char** argv) {
  AgentOptions out;
  const char* program = argc > 0 && argv[0] != nullptr ? argv[0] : "relaymon";
  optind = 0;  // full re-initialisation, so the parser can run more than once
  opterr = 0;  // the description is printed by the caller, on standard output
  int c;
  // "+": stop at the first word that is not an option, whatever the environment says.
  while ((c = getopt_long(argc, argv, "+Sspm:t:", kLongOptions, nullptr)) != -1) {
    switch (c) {
      case 'p': out.publish = true; break;
      case 'm': out.message = optarg; break;
      case 't': out.topic = optarg; break;
      case kVersion: out.version = true; break;
      case 'S':
        out.set_variable = true;
        if (argc > 3) out.variable.emplace(argv[2], argv[3]);
        break;
      case kVerify: out.verify = true; break;
      case kSettingsFile: out.settings_file = optarg; break;
      case '?':
        out.error = DescribeError(program, optopt, optind > 0 && optind <= argc ? argv[optind - 1] : nullptr);
        return out;
      default: break;  // -s, --command, --help, --output: accepted, no effect
    }
  }
  return out;
}

}  // namespace agent
