#include "lumaset/profile_store.h"

#include "lumaset/lumaset_exception.h"
#include "platform/env.h"
#include "platform/file_time.h"

namespace lumaset {

StoreEnvironment StoreEnvironment::FromProcess() {
  return {platform::GetEnv("HOME"), platform::GetEnv("XDG_CONFIG_DIRS"), platform::GetEnv("XDG_CONFIG_HOME")};
}

std::string expand_user(const std::string& path, const StoreEnvironment&) { return path; }
std::vector<std::string> system_folders(const StoreEnvironment&) { return {}; }
std::string profile_path(const StoreEnvironment&) { return ""; }
ProfileFolders search_profile_folders(OptionMap&, const StoreEnvironment&) { return {}; }
ProfileSet load_profiles(const std::string&) { return {}; }
ProfileSymlinks get_symlinks(const std::string&) { return {}; }
void read_config(OptionMap&, const std::string&) {}
SetupMap parse_setup(const std::string&) { return {}; }
XrandrOutput from_config_file(const SetupMap&, const std::string&) {
  throw LumasetException("not built yet");
}
std::optional<std::string> check_configuration_pre_save(const Configuration&) { return std::nullopt; }
void output_configuration(const Configuration&, std::ostream&) {}
void output_setup(const Configuration&, std::ostream&) {}
void save_configuration(const std::string&, const std::string&, const Configuration&, bool) {}
bool update_mtime(const std::string& path) { return platform::TouchNow(path); }

}  // namespace lumaset
