/*
 * Turns a hook name into running programs. The search list from candidate_directories is walked
 * once; in each folder the single script comes first, then the entries of the .d folder. A set of
 * keys carries what already ran from folder to folder, so an earlier folder's script shadows later
 * ones of the same name. The environment is built at most once per call and handed to run_script,
 * which waits for the exit status. That status feeds one flag, which profile_blocked reads
 * inverted.
 */
#include "lumaset/hooks.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <optional>
#include <set>

#include <sys/stat.h>
#include <unistd.h>

#include "lumaset/lumaset_exception.h"
#include "platform/command_runner.h"
#include "platform/text.h"

namespace lumaset {

namespace fs = std::filesystem;

namespace {

// lumaset's environment with the metadata variables set over it.
std::vector<std::string> script_environment(const std::vector<std::string>& environment,
                                            const HookMetadata& meta_information) {
  std::vector<std::string> env = environment;
  for (const auto& [key, value] : meta_information) {
    std::string name = "LUMASET_" + platform::AsciiUpper(key);
    std::string entry = name + "=" + value;
    // The character after the name must be "=", so LUMASET_A does not replace LUMASET_AB=1; the
    // size test keeps that index inside the string.
    auto same = std::find_if(env.begin(), env.end(), [&](const std::string& e) {
      return e.size() > name.size() && e.compare(0, name.size(), name) == 0 && e[name.size()] == '=';
    });
    if (same != env.end())
      *same = entry;
    else
      env.push_back(entry);
  }
  return env;
}

bool is_folder(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Runs one script by path; returns its exit status.
int run_script(platform::CommandRunner& runner, const std::string& path, const std::vector<std::string>& env) {
  // What lumaset printed so far comes before what the script prints.
  std::cout.flush();
  std::fflush(stdout);
  platform::RunOptions options;
  options.env = env;
  // A path always holds a "/", so it is never looked up through PATH.
  std::string program = path.find('/') == std::string::npos ? "./" + path : path;
  try {
    return runner.RunAndWait({program}, options);
  } catch (const platform::ProcessError&) {
    // Only a ProcessError becomes a LumasetException; a nonzero exit status goes back to the
    // caller as it is.
    throw LumasetException("Failed to execute user command: " + path);
  }
}

}  // namespace

std::vector<std::string> candidate_directories(const std::optional<std::string>& profile_path_arg,
                                               const StoreEnvironment& env) {
  std::vector<std::string> folders;
  if (profile_path_arg) folders.push_back(*profile_path_arg);
  folders.push_back(profile_path(env));
  std::vector<std::string> system = system_folders(env);
  // system_folders lists the last XDG_CONFIG_DIRS entry first; walking it backwards restores the
  // listed order.
  folders.insert(folders.end(), system.rbegin(), system.rend());
  return folders;
}

bool exec_scripts(const Context& context, const std::optional<std::string>& profile_path_arg,
                  const std::string& script_name, const HookMetadata& meta_information) {
  // Built when the first script runs: most calls (every profile of a
  // listing asks for "block") find none.
  std::optional<std::vector<std::string>> script_env;
  // Single scripts are keyed by hook name and .d entries by "d/" plus file name, so block.d/block
  // can run as well as block.
  std::set<std::string> ran_scripts;
  bool all_ok = true;
  auto run = [&](const std::string& script, const std::string& key) {
    if (!script_env) script_env = script_environment(context.environment, meta_information);
    if (run_script(*context.runner, script, *script_env) == 0) all_ok = false;
    ran_scripts.insert(key);
  };

  for (const auto& folder : candidate_directories(profile_path_arg, context.store)) {
    // A file without execute permission is not recorded, so a later folder can still supply the
    // script.
    if (!ran_scripts.count(script_name)) {
      std::string script = platform::JoinPath(folder, script_name);
      if (access(script.c_str(), X_OK) == 0) run(script, script_name);
    }
    std::string script_folder = platform::JoinPath(folder, script_name + ".d");
    if (access(script_folder.c_str(), R_OK | X_OK) != 0 || !is_folder(script_folder)) continue;
    std::error_code ec;
    std::vector<std::string> names;
    // With the error code overloads a failed listing ends the loop instead of throwing, and the
    // names read so far still run. Collecting them first keeps scripts that change the folder from
    // disturbing the iteration.
    for (fs::directory_iterator it(script_folder, ec), end; !ec && it != end; it.increment(ec))
      names.push_back(it->path().filename().string());
    for (const auto& name : names) {
      std::string key = "d/" + name;
      if (ran_scripts.count(key)) continue;
      std::string script = platform::JoinPath(script_folder, name);
      if (access(script.c_str(), X_OK) == 0) run(script, key);
    }
  }
  return all_ok;
}

bool profile_blocked(const Context& context, const std::string& profile_path_arg,
                     const HookMetadata& meta_information) {
  return !exec_scripts(context, profile_path_arg, "block", meta_information);
}

}  // namespace lumaset
