// A profile's `config` and `setup` files and a `settings.ini` through the
// profile store as lumaset loads them (search_profile_folders over a private
// folder tree in /dev/shm), then what is done with a loaded profile: writing
// its files, searching the fitting profiles and planning its application
// (dry run, no program is started).
//
// Input: the config text, a NUL byte, the setup text, a NUL byte, the
// settings.ini text.
//
// The store reports every failure as LumasetException ("Failed to load
// profiles" with its cause). Planning and writing report values they cannot
// read (a position that is not two integers, say) as std::invalid_argument,
// and the search an EDID pattern with two "*" as
// std::runtime_error. Anything else escaping, or a sanitizer report, is a fault.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <string>

#include "fuzz/fuzz_input.h"
#include "lumaset/apply.h"
#include "lumaset/detection.h"
#include "lumaset/lumaset_exception.h"
#include "lumaset/profile_store.h"
#include "lumaset/xrandr_version.h"
#include "tests/support/recording_runner.h"

namespace fs = std::filesystem;

namespace {

std::string g_root;

void Write(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

void RemoveRoot() {
  std::error_code ec;
  if (!g_root.empty()) fs::remove_all(g_root, ec);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  std::cerr.rdbuf(nullptr);
  std::cout.rdbuf(nullptr);
  fuzz_support::SilenceStdout();
  char pattern[] = "/dev/shm/lumaset-store-fuzz-XXXXXX";
  if (!::mkdtemp(pattern)) std::abort();
  g_root = pattern;
  fs::create_directories(g_root + "/home/.config/lumaset/profile");
  fs::create_directories(g_root + "/sys");
  std::atexit(RemoveRoot);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto parts = fuzz_support::SplitParts(data, size, 3);
  const std::string folder = g_root + "/home/.config/lumaset";
  Write(folder + "/profile/config", parts[0]);
  Write(folder + "/profile/setup", parts[1]);
  Write(folder + "/settings.ini", parts[2]);

  lumaset::StoreEnvironment env;
  env.home = g_root + "/home";
  env.xdg_config_home = g_root + "/home/.config";
  env.xdg_config_dirs = g_root + "/sys";
  lumaset::OptionMap options;
  lumaset::ProfileFolders folders;
  try {
    folders = lumaset::search_profile_folders(options, env);
  } catch (const lumaset::LumasetException& e) {
    (void)e.text();
    return 0;
  }

  testing_support::RecordingRunner runner;
  lumaset::XrandrInvoker invoker{runner, std::chrono::milliseconds(0)};
  // The version lumaset falls back to when xrandr tells none: from 1.3 on
  // the plan holds the resets and every default.
  const lumaset::Version version("1.3.0");
  for (const auto& [name, record] : folders.profiles) {
    std::ostringstream config_file, setup_file;
    try {
      lumaset::output_configuration(record.config, config_file);  // orders outputs by position
    } catch (const std::invalid_argument&) {
    }
    lumaset::output_setup(record.config, setup_file);
    try {
      (void)lumaset::find_profiles(record.config, folders.profiles);
    } catch (const std::runtime_error&) {
    }
    lumaset::Configuration target = record.config;
    lumaset::Configuration current = record.config;
    lumaset::add_unused_outputs(current, target);
    lumaset::remove_irrelevant_outputs(current, target);
    try {
      lumaset::apply_configuration(target, current, version, /*dry_run=*/true, invoker);
    } catch (const lumaset::LumasetException& e) {
      (void)e.text();
    } catch (const std::invalid_argument&) {
    }
  }
  return 0;
}
