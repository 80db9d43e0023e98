// The profile store: where lumaset looks for profile folders, the `config`
// and `setup` file formats, loading profiles and aliases, the settings.ini
// defaults for command-line options, and saving the current layout.
//
// Thread-safety: functions over values and the file system; no shared state.
#pragma once

#include <sys/types.h>

#include <iostream>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lumaset/configuration.h"
#include "lumaset/ordered_map.h"

namespace lumaset {

struct ProfileRecord {
  Configuration config;  // outputs with an EDID, in the config file's order
  std::string path;      // the profile folder
  double config_mtime = 0;  // modification time of `config`, seconds since the epoch
};

// Profile name -> record; merging replaces in place, appends new names.
using ProfileSet = OrderedMap<ProfileRecord>;

// Alias name -> the symbolic link's stored target text.
using ProfileSymlinks = OrderedMap<std::string>;

// The front end's options: name as on the command line ("--default") ->
// value text.
using OptionMap = std::map<std::string, std::string>;

// Output name -> EDID text, in order of first appearance in `setup`.
using SetupMap = OrderedMap<std::string>;

// The environment that decides the folders (lumaset's Context carries the
// process's). Unset and empty count alike.
struct StoreEnvironment {
  std::optional<std::string> home;             // HOME
  std::optional<std::string> xdg_config_dirs;  // XDG_CONFIG_DIRS
  std::optional<std::string> xdg_config_home;  // XDG_CONFIG_HOME
  // The user whose home in the user database stands in for an unset HOME
  // (none: no stand-in).
  std::optional<uid_t> uid;
};

// "~" and "~/..." expanded with HOME, else the user database's home of
// `env.uid`; unchanged when neither is known.
std::string expand_user(const std::string& path, const StoreEnvironment& env);

// The system folders in search order (the last XDG_CONFIG_DIRS entry first).
std::vector<std::string> system_folders(const StoreEnvironment& env);

// The user folder, profile_path: "~/.lumaset" when that is a directory, else
// $XDG_CONFIG_HOME/lumaset (~/.config/lumaset).
std::string profile_path(const StoreEnvironment& env);

struct ProfileFolders {
  ProfileSet profiles;
  ProfileSymlinks profile_symlinks;
  std::string profile_path;
};

// Loads profiles, aliases and settings from the system folders and then the
// user folder, adding settings to `options`. Any failure becomes the
// LumasetException "Failed to load profiles" with the failure as its cause.
ProfileFolders search_profile_folders(OptionMap& options, const StoreEnvironment& env);

// The profiles directly in `folder`, in directory-listing order. Throws on
// unreadable folders and malformed files.
ProfileSet load_profiles(const std::string& folder);

// The symbolic links directly in `folder`, name -> stored target.
ProfileSymlinks get_symlinks(const std::string& folder);

// Adds the "config" section of folder/settings.ini to `options` (as
// "--" + key) where the option is not set yet. Throws std::runtime_error for
// a malformed file; a missing or unreadable file counts as empty.
void read_config(OptionMap& options, const std::string& folder);

// Reads the `setup` text. Throws LumasetException for a line that is not
// exactly two words.
SetupMap parse_setup(std::string_view setup_text);

// One output from one block of a `config` file. Throws LumasetException when
// an output that is not off has no EDID in `setup`, exact or fuzzy.
XrandrOutput from_config_file(const SetupMap& setup, std::string_view block);

// The refusal message when `config` must not be saved, else nothing.
std::optional<std::string> check_configuration_pre_save(const Configuration& config);

void output_configuration(const Configuration& config, std::ostream& out);
void output_setup(const Configuration& config, std::ostream& out);

// Writes folder/config and folder/setup, creating the folder. Throws
// LumasetException when a file exists and `force` is false (nothing is
// written), and the system error when writing fails.
void save_configuration(const std::string& profile_folder, const std::string& profile_name,
                        const Configuration& config, bool force = false);

// Sets the file's times to now; false on any failure.
bool update_mtime(const std::string& path);

}  // namespace lumaset
