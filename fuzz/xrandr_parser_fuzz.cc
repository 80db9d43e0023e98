// A whole "xrandr -q --verbose" text through the parser, and what the front
// end does next with a parsed layout: its profile files, its call order, the
// fitting-profile search, the comparison with itself and every virtual
// profile built from it.
//
// The parser reports bad text as LumasetException; a gamma part that is zero
// or not a number is reported as std::invalid_argument / std::domain_error,
// and comparing an EDID holding more than one "*" as std::runtime_error.
// Anything else escaping, or a sanitizer report, is a fault.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <tuple>

#include "lumaset/configuration.h"
#include "lumaset/detection.h"
#include "lumaset/lumaset_exception.h"
#include "lumaset/profile_store.h"
#include "lumaset/virtual_profiles.h"
#include "lumaset/xrandr_parser.h"

namespace {
// No lid state file: the parser must not look at the machine's own lid.
const char* const kNoLid = "/nonexistent-lumaset-fuzz/lid/*/state";
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  std::cerr.rdbuf(nullptr);  // warnings are expected; keep the fuzzer's report readable
  std::cout.rdbuf(nullptr);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  lumaset::Configuration config;
  lumaset::ModeTable modes;
  try {
    std::tie(config, modes) = lumaset::parse_xrandr_output(text, kNoLid);
  } catch (const lumaset::LumasetException& e) {
    (void)e.text();
    return 0;
  } catch (const std::invalid_argument&) {
    return 0;
  } catch (const std::domain_error&) {
    return 0;
  }
  std::ostringstream config_file, setup_file;
  lumaset::output_configuration(config, config_file);
  lumaset::output_setup(config, setup_file);
  (void)lumaset::check_configuration_pre_save(config);
  for (const auto& [name, output] : config) (void)output.option_string();
  (void)lumaset::names_by_sort_key(config);
  (void)lumaset::find_profiles(config, lumaset::ProfileSet{});
  try {
    // EDIDs compare as patterns; one with more than one "*" is refused.
    if (!lumaset::is_equal_configuration(config, config)) std::abort();
    std::ostringstream diff;
    lumaset::print_profile_differences(config, config, diff);
  } catch (const std::runtime_error&) {
  }
  // Every virtual profile from the parsed layout and modes; one that cannot
  // be built (no listed mode, no common size) says so as LumasetException.
  for (const auto& profile : lumaset::virtual_profiles) {
    try {
      const lumaset::Configuration built =
          lumaset::generate_virtual_profile(config, modes, std::string(profile.name));
      for (const auto& [name, output] : built) (void)output.option_string();
    } catch (const lumaset::LumasetException& e) {
      (void)e.text();
    }
  }
  return 0;
}
