/*
 * Turns one argument vector into one lumaset run and its exit status. lumaset_main first gives the
 * answers that need no profiles, then fills a Run with options, profiles, aliases and the layout,
 * and hands it by reference to the later steps, which change it in place. The order counts:
 * settings are merged before profile names are checked again, and a layout is read before profiles
 * are compared with it or applied. choose_profile settles on a name, given or found while listing,
 * and load_procedure applies it. Failures leave as a status or as an exception for the caller.
 */
#include "lumaset/cli/front_end.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <optional>
#include <sstream>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include <pwd.h>
#include <unistd.h>

#include "lumaset/apply.h"
#include "lumaset/batch.h"
#include "lumaset/cli/help.h"
#include "lumaset/cli/options.h"
#include "lumaset/detection.h"
#include "lumaset/hooks.h"
#include "lumaset/lumaset_exception.h"
#include "lumaset/profile_name.h"
#include "lumaset/profile_store.h"
#include "lumaset/virtual_profiles.h"
#include "lumaset/x11/layout_reader.h"
#include "lumaset/xrandr_parser.h"
#include "lumaset/xwayland.h"
#include "platform/text.h"

namespace lumaset {

namespace fs = std::filesystem;

namespace {

// A variable's value, or `fallback` when it is unset or empty.
std::string value_or(const std::optional<std::string>& value, const std::string& fallback) {
  return value && !value->empty() ? *value : fallback;
}

std::string lid_state_glob(const Context& context) {
  return value_or(context.lid_state_glob, DEFAULT_LID_STATE_GLOB);
}

// The separator goes between items only: {"a", "b"} with ":" gives "a:b", one item comes back
// unchanged and an empty list gives an empty string.
std::string join(const std::vector<std::string>& items, const std::string& separator) {
  std::string out;
  for (size_t i = 0; i < items.size(); ++i) {
    if (i) out += separator;
    out += items[i];
  }
  return out;
}

std::string rank_suffix(size_t rank) {
  switch (rank) {
    case 1:
      return "st";
    case 2:
      return "nd";
    case 3:
      return "rd";
    default:
      return "th";
  }
}

// Everything one run works with after the profiles are loaded.
struct Run {
  CommandLine options;
  // A reference: the caller's Context must outlive the run, and hooks and xrandr calls go through
  // it.
  Context& context;
  ProfileSet profiles;
  ProfileSymlinks profile_symlinks;
  // The folder in which save and remove find a profile by name, and where the hooks of virtual
  // profiles are looked up.
  std::string profile_path;
  // The layout as read from the display; load_procedure compares its target with this and applies
  // the target relative to it.
  Configuration config;
  ModeTable modes;
  // False when there is no X display: `config` and `modes` are empty and no
  // profile counts as detected or current.
  bool has_layout = true;
};

// Profiles newest first (oldest first for --cycle); load order among equals.
ProfileSet order_profiles(const ProfileSet& profiles, bool oldest_first) {
  // Sorting pointers avoids moving whole profiles around; they point into `profiles`, which stays
  // untouched until the copies are made below.
  std::vector<const ProfileSet::Entry*> entries;
  for (const auto& entry : profiles) entries.push_back(&entry);
  std::stable_sort(entries.begin(), entries.end(), [&](const auto* a, const auto* b) {
    return oldest_first ? a->second.config_mtime < b->second.config_mtime
                        : a->second.config_mtime > b->second.config_mtime;
  });
  // A new set is filled in sorted order, since the order in which entries are inserted is what
  // carries the result to later loops.
  ProfileSet ordered;
  for (const auto* entry : entries) ordered.insert_or_assign(entry->first, entry->second);
  return ordered;
}

std::string user_name_of(uid_t uid) {
  // sysconf answers -1 when the system names no size, in which case a fixed buffer size is used.
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buf(size > 0 ? static_cast<size_t>(size) : 16384);
  passwd pw{};
  passwd* result = nullptr;
  if (getpwuid_r(uid, &pw, buf.data(), buf.size(), &result) == 0 && result != nullptr)
    return pw.pw_name;
  // Reached when the lookup fails and also when the user has no entry: uid 1000 is then shown as
  // "#1000", so the caller always gets a printable name.
  return "#" + std::to_string(uid);
}

// Called before a message goes to standard error, so that earlier standard output, from streams or
// stdio, appears ahead of it when both reach the same place.
void flush_output() {
  std::cout.flush();
  std::fflush(stdout);
}

// Needs options.save to be set and the layout to be read. A reserved name throws, while a layout
// that fails the check before saving is explained on standard output and ends the run with 1.
int save_procedure(Run& run) {
  const std::string name = *run.options.save;
  if (is_virtual_profile(name))
    throw LumasetException("Cannot save current configuration as profile '" + name +
                           "':\nThis configuration name is a reserved virtual configuration.");
  if (auto refusal = check_configuration_pre_save(run.config)) {
    std::cout << "Cannot save current configuration as profile '" << name << "':" << std::endl;
    std::cout << *refusal << std::endl;
    return 1;
  }
  const std::string folder = platform::JoinPath(run.profile_path, name);
  try {
    save_configuration(folder, name, run.config, run.options.force);
    // Runs once the configuration is written but still inside the try block: an exception from the
    // hook makes the run report a failed save although the profile is already there.
    exec_scripts(run.context, folder, "postsave",
                 {{"CURRENT_PROFILE", name},
                  {"PROFILE_FOLDER", folder},
                  {"MONITORS", join(enabled_monitors(run.config, run.context), ":")}});
  } catch (const LumasetException&) {
    // These already carry a message for the user and pass unchanged; anything else is wrapped
    // below with the original exception attached.
    throw;
  } catch (...) {
    throw LumasetException("Failed to save current configuration as profile '" + name + "'",
                           std::current_exception());
  }
  std::cout << "Saved current configuration as profile '" << name << "'" << std::endl;
  return 0;
}

// Deletes a profile's folder only after three hurdles: the name is not reserved, the profile was
// loaded, and the folder holds both files a profile consists of. Files beyond those two need the
// user's consent.
int remove_procedure(Run& run) {
  const std::string name = *run.options.remove;
  if (is_virtual_profile(name))
    throw LumasetException("Cannot remove profile '" + name +
                           "':\nThis configuration name is a reserved virtual configuration.");
  if (!run.profiles.contains(name))
    throw LumasetException("Cannot remove profile '" + name + "':\nThis profile does not exist.");
  const std::string folder = platform::JoinPath(run.profile_path, name);
  try {
    std::vector<std::string> entries;
    for (const auto& entry : fs::directory_iterator(folder))
      entries.push_back(entry.path().filename().string());
    // Both names must be present before anything is deleted, which keeps remove_all away from a
    // folder that is no profile. Each one found is struck from the list, so what remains are the
    // additional files.
    for (const char* required : {"config", "setup"}) {
      auto it = std::find(entries.begin(), entries.end(), required);
      if (it == entries.end())
        throw std::runtime_error(std::string("The profile folder holds no `") + required + "' file");
      entries.erase(it);
    }
    // With no additional files the folder goes without a question.
    bool remove = true;
    if (!entries.empty()) {
      std::cout << "Profile folder '" << name << "' contains the following additional files:\n---\n"
                << join(entries, "\n") << "\n---" << std::endl;
      std::cout << "Do you really want to remove profile '" << name << "'? If so, type 'yes': "
                << std::flush;
      std::string answer;
      // End of input counts as a failure, not as a "no", so a run without a terminal does not end
      // with status 0 while the profile is still there.
      if (!std::getline(std::cin, answer)) throw std::runtime_error("No answer: standard input ended");
      // Blanks around the answer are dropped, but the word must match exactly: " yes " removes,
      // "y" and "YES" do not.
      remove = platform::Trim(answer) == "yes";
    }
    if (remove) {
      fs::remove_all(folder);
      std::cout << "Removed profile '" << name << "'" << std::endl;
    } else {
      std::cout << "Profile '" << name << "' was not removed" << std::endl;
    }
  } catch (...) {
    throw LumasetException("Failed to remove profile '" + name + "'", std::current_exception());
  }
  return 0;
}

// The listing pass: prints the profiles with their state and returns the
// automatically chosen profile, if any.
std::string listing_pass(Run& run, const std::vector<std::string>& detected_profiles) {
  // Collected in a pass of its own because the block hooks called in the main loop are given the
  // complete list of current profiles, even for the first profile checked.
  std::vector<std::string> current_profiles;
  for (const auto& [name, record] : run.profiles)
    if (run.has_layout && is_equal_configuration(run.config, record.config)) current_profiles.push_back(name);

  const HookMetadata block_metadata = {
      {"CURRENT_PROFILE", current_profiles.empty() ? std::string() : current_profiles.front()},
      {"CURRENT_PROFILES", join(current_profiles, ":")}};
  const CommandLine& options = run.options;
  // With these options each line holds just a name, without state or blocked profiles, so that it
  // can be read by a script.
  const bool names_only = options.current || options.detected || options.list;

  // Looked up once per profile: a listing of thousands must not search lists.
  const std::unordered_set<std::string_view> current_set(current_profiles.begin(), current_profiles.end());
  std::unordered_map<std::string_view, size_t> detected_rank;
  // Ranks start at 1. Walking backwards lets the earliest place win if a name occurs twice: for
  // {a, b, a}, a is first set to 3 and then to 1.
  for (size_t i = detected_profiles.size(); i-- > 0;) detected_rank[detected_profiles[i]] = i + 1;

  std::string chosen;
  // Larger than the ranks expected; a profile's rank must be below it to be chosen.
  size_t best_index = 9999;
  for (const auto& [name, record] : run.profiles) {
    // Asked before ranking, so a blocked profile can never be the chosen one, however well it
    // matches.
    if (profile_blocked(run.context, platform::JoinPath(run.profile_path, name), block_metadata)) {
      if (!names_only) std::cout << name << " (blocked)\n";
      continue;
    }
    std::vector<std::string> props;
    const bool is_current = current_set.contains(name);
    const auto found = detected_rank.find(name);
    const bool is_detected = found != detected_rank.end();
    if (is_detected) {
      size_t rank = 1;
      if (detected_profiles.size() == 1) {
        props.push_back("(detected)");
      } else {
        rank = found->second;
        props.push_back("(detected) (" + std::to_string(rank) + rank_suffix(rank) + " match)");
      }
      // The lowest rank wins, wherever the profile stands in the listing. --change may pick the
      // current profile, --cycle alone may not: with a (rank 1, current), b (rank 2) and c (rank
      // 3), --change chooses a and --cycle chooses b. Without either option nothing is chosen and
      // the run only lists.
      if (rank < best_index && (options.change || (options.cycle && !is_current))) {
        chosen = name;
        best_index = rank;
      }
    } else if (options.detected) {
      continue;
    }
    if (is_current)
      props.push_back("(current)");
    else if (options.current)
      continue;

    if (names_only || props.empty())
      std::cout << name << '\n';
    else
      std::cout << name << " " << join(props, " ") << '\n';

    if (options.debug && is_detected && !is_current)
      print_profile_differences(run.config, record.config);
  }
  // One write for the whole listing (a hook script flushes before it runs).
  std::cout.flush();
  // Empty when no profile qualified; choose_profile may then turn to the default.
  return chosen;
}

// Resolves the name to a configuration, completes it with the outputs of the current layout and
// applies it. Returns 0 also when there was nothing to change; an unknown name or a failed step
// throws.
int load_procedure(Run& run, std::string name) {
  const bool debug = run.options.debug;
  const bool dry_run = run.options.dry_run;
  // Followed one step only. The target replaces the name, so hooks and error messages below see
  // the target and not the alias.
  if (const std::string* target = run.profile_symlinks.get(name)) {
    if (debug) std::cout << "'" << name << "' symlinked to '" << *target << "'" << std::endl;
    name = *target;
  }

  Configuration load_config;
  std::string scripts_folder;
  if (is_virtual_profile(name)) {
    // A virtual profile has no stored configuration: it is computed from the current layout and
    // its modes. Its folder matters only for hooks.
    load_config = generate_virtual_profile(run.config, run.modes, name);
    scripts_folder = platform::JoinPath(run.profile_path, name);
  } else {
    const ProfileRecord* record = run.profiles.get(name);
    if (record == nullptr)
      throw LumasetException("Failed to load profile '" + name + "': Profile not found");
    // Works on a copy, because the outputs added and removed below must not alter the loaded
    // profile.
    load_config = record->config;
    scripts_folder = record->path;
    // Comes before the check for an already loaded configuration and before applying, so the time
    // is updated even if the load then stops early. A dry run leaves the file alone.
    if (!dry_run) update_mtime(platform::JoinPath(record->path, "config"));
  }

  // The equality test below must see the target after this call but before
  // remove_irrelevant_outputs; moving either call changes what counts as already loaded.
  add_unused_outputs(run.config, load_config);
  // Counts as success, and no switch hooks run. A forced reload goes on even though both sides are
  // equal.
  if (load_config == run.config && !run.options.reload_forced()) {
    flush_output();
    std::cerr << "Config already loaded" << std::endl;
    return 0;
  }
  if (debug && load_config != run.config) {
    std::cout << "Loading profile '" << name << "'" << std::endl;
    print_profile_differences(run.config, load_config);
  }
  remove_irrelevant_outputs(run.config, load_config);

  try {
    const XrandrInvoker invoker{*run.context.runner};
    if (dry_run) {
      // The `true` asks for a dry run; this path runs no hooks at all.
      apply_configuration(load_config, run.config, run.context.xrandr_version(), true, invoker);
    } else {
      const HookMetadata metadata = {{"CURRENT_PROFILE", name},
                                     {"PROFILE_FOLDER", scripts_folder},
                                     {"MONITORS", join(enabled_monitors(load_config, run.context), ":")}};
      // An exception here prevents the switch. "postswitch" gets the same metadata and runs only
      // if the configuration was applied without an exception.
      exec_scripts(run.context, scripts_folder, "preswitch", metadata);
      if (debug) {
        std::cout << "Going to run:" << std::endl;
        apply_configuration(load_config, run.config, run.context.xrandr_version(), true, invoker);
      }
      apply_configuration(load_config, run.config, run.context.xrandr_version(), false, invoker);
      exec_scripts(run.context, scripts_folder, "postswitch", metadata);
    }
  } catch (const LumasetException& e) {
    // Keeps the inner error's own choice about asking for a bug report; exceptions of other types,
    // handled below, always ask for one.
    throw LumasetException("Failed to apply profile '" + name + "'", std::current_exception(),
                           e.report_bug);
  } catch (...) {
    throw LumasetException("Failed to apply profile '" + name + "'", std::current_exception(), true);
  }

  if (!dry_run && debug) {
    // Reads the layout afresh to compare the outcome with the target. A difference is only
    // printed: the status stays 0.
    Configuration new_config = read_current_layout(run.context, lid_state_glob(run.context)).first;
    if (!is_equal_configuration(new_config, load_config)) {
      std::cout << "The configuration change did not go as expected:" << std::endl;
      print_profile_differences(new_config, load_config);
    }
  }
  return 0;
}


// The batch dispatch's settings from the context's environment. Throws
// LumasetException for a deadline that is no whole number of seconds.
BatchSettings batch_settings(const Context& context) {
  BatchSettings settings;
  settings.proc_root = value_or(context.proc_root, settings.proc_root);
  settings.sessions_root = value_or(context.sessions_root, settings.sessions_root);
  settings.x11_sockets_root = value_or(context.x11_sockets_root, settings.x11_sockets_root);
  // Has no default of its own: an unset PATH becomes an empty search path.
  settings.search_path = context.path.value_or("");
  if (const auto& text = context.batch_timeout) {
    // The length limit keeps std::stol below from overflowing, and the digit test rules out signs
    // and blanks. "30" and "000030" both give 30 seconds; "0", "+5" and "1234567" are refused.
    const bool digits = !text->empty() && text->size() <= 6 &&
                        std::all_of(text->begin(), text->end(), [](char c) { return c >= '0' && c <= '9'; });
    if (!digits || std::stol(*text) == 0)
      throw LumasetException(std::string("Invalid ") + BATCH_TIMEOUT_VARIABLE + " `" + *text +
                             "': expected a whole number of seconds from 1 to 999999");
    settings.child_timeout = std::chrono::seconds(std::stol(*text));
  }
  return settings;
}

// The line refusing the first profile name of `options` that names no
// profile, if any: the value of every option of the table that takes a
// <profile> and, from the command line, the one argument that names the
// profile to load. An empty default is no default, as it always was.
// `from_settings` names the options as settings.ini spells them.
std::optional<std::string> profile_name_refusal(const CommandLine& options, bool from_settings) {
  auto refusal = [](const std::string& name, const std::string& given) -> std::optional<std::string> {
    const auto problem = profile_name_problem(name);
    if (!problem) return std::nullopt;
    return "Invalid profile name '" + shown_profile_name(name) + "' (" + given + "): " + *problem + ".";
  };
  // Driven by the option table, so a new option whose argument is spelled "<profile>" is checked
  // without a change here.
  for (const OptionSpec& spec : option_table()) {
    if (!spec.value || !spec.long_name || !spec.argument || std::string_view(spec.argument) != "<profile>")
      continue;
    const std::optional<std::string>& name = options.*spec.value;
    if (!name || (spec.value == &CommandLine::default_profile && name->empty())) continue;
    const std::string given =
        from_settings ? std::string(spec.long_name) + " in settings.ini" : "--" + std::string(spec.long_name);
    if (auto line = refusal(*name, given)) return line;
  }
  // An argument can only come from the command line, so the check of the settings leaves it out.
  if (!from_settings && options.args.size() == 1) return refusal(options.args.front(), "the profile to load");
  return std::nullopt;
}

// Prints a refusal line on standard error; the run's status.
int refuse(const std::string& line) {
  flush_output();
  std::cerr << line << std::endl;
  return 1;
}

// Why there is no X display to ask, or nothing when DISPLAY names one.
std::optional<std::string> missing_display(const Context& context) {
  if (!context.display) return "DISPLAY is not set";
  if (context.display->empty()) return "DISPLAY is empty";
  return std::nullopt;
}

// Help, version, the option conflict, the profile names given and the batch
// hand-over: the answers that need neither profiles nor the layout.
std::optional<int> answer_without_layout(const CommandLine& options, const std::vector<std::string>& argv,
                                         const Context& context) {
  if (options.help) return exit_help();
  if (options.version) {
    std::cout << "lumaset " << LUMASET_VERSION << std::endl;
    return 0;
  }
  // Ends with the same status as a command line that cannot be parsed.
  if (options.current && options.detected) {
    std::cerr << "--current and --detected are mutually exclusive." << std::endl;
    return 64;
  }
  // Checked ahead of the batch branch, so a bad name is refused once here instead of by every
  // child.
  if (auto line = profile_name_refusal(options, false)) return refuse(*line);
  if (options.batch) {
    // An empty DISPLAY counts as unset here, as it does in missing_display.
    if (context.display.value_or("").empty() && context.uid == 0) {
      std::vector<std::string> child_argv;
      // The children must not see --batch: with it they would end up in this branch again instead
      // of doing the work. Argument zero stays in place.
      for (const auto& arg : argv)
        if (arg != "--batch") child_argv.push_back(arg);
      dispatch_call_to_sessions(child_argv, batch_settings(context));
    } else {
      std::cout << "--batch mode can only be used by root and if $DISPLAY is unset" << std::endl;
    }
    return 0;
  }
  return std::nullopt;
}

// Loads the profiles and settings.
void read_profiles(Run& run) {
  OptionMap settings;
  ProfileFolders folders = search_profile_folders(settings, run.context.store);
  // Must precede the uses of options that settings.ini may supply, such as the default profile.
  run.options.add_settings(settings);
  run.profiles = std::move(folders.profiles);
  run.profile_symlinks = std::move(folders.profile_symlinks);
  run.profile_path = std::move(folders.profile_path);
}

// Runs the "predetect" hook and reads the current layout.
void read_layout(Run& run) {
  // Runs before the layout is read, so that whatever the hook changes about the outputs is already
  // part of it.
  exec_scripts(run.context, std::nullopt, "predetect");

  std::tie(run.config, run.modes) = read_current_layout(run.context, lid_state_glob(run.context));

  // Needs the layout just read, and must be done before profiles are matched against it.
  if (run.options.match_edid) update_profiles_edid(run.profiles, run.config);
}

// Orders the profiles for this run and drops aliases of missing profiles.
void order_profiles_and_aliases(Run& run) {
  run.profiles = order_profiles(run.profiles, run.options.cycle);

  // Virtual profiles are not in run.profiles, so aliases to them are kept explicitly.
  run.profile_symlinks.erase_if([&](const ProfileSymlinks::Entry& link) {
    return !is_virtual_profile(link.second) && !run.profiles.contains(link.second);
  });
}

// "--skip-options": the named options count neither in comparing nor in
// applying.
void ignore_skipped_options(Run& run) {
  std::vector<std::string> ignored;
  std::stringstream pieces(*run.options.skip_options);
  std::string piece;
  while (std::getline(pieces, piece, ',')) {
    // Trimmed before the dashes are looked for, so "--gamma, rate" yields "gamma" and "rate".
    piece = platform::Trim(piece);
    if (piece.starts_with("--")) piece = piece.substr(2);
    ignored.push_back(piece);
  }
  for (auto& [name, record] : run.profiles)
    for (auto& [output_name, output] : record.config) output.set_ignored_options(ignored);
  // The layout gets the same list as the profiles, so that both sides of a comparison leave out
  // the same options.
  for (auto& [output_name, output] : run.config) output.set_ignored_options(ignored);
}

// The profile to load: the one named, else the one the listing pass chose,
// else the default with -c, --change or --cycle; empty for none.
std::string choose_profile(Run& run) {
  // Without a layout nothing is matched, yet the listing below still runs and shows the profiles
  // without a detected or current state.
  const std::vector<std::string> detected_profiles =
      run.has_layout ? find_profiles(run.config, run.profiles) : std::vector<std::string>();
  const CommandLine& options = run.options;
  std::string load_profile;
  if (options.load)
    load_profile = *options.load;
  else if (options.args.size() == 1)
    load_profile = options.args.front();
  else
    load_profile = listing_pass(run, detected_profiles);

  // The default stands in only when nothing was chosen. It passes through load_procedure like any
  // other name, so it may be an alias or a virtual profile.
  if (load_profile.empty() && options.default_profile && (options.change || options.cycle))
    load_profile = *options.default_profile;
  return load_profile;
}

// Saving and every way of loading a profile work on the layout; printing,
// listing and removing do not.
bool saves_or_applies(const CommandLine& options) {
  // A default profile is not listed here because on its own it loads nothing.
  return options.save || options.load || options.args.size() == 1 || options.change || options.cycle;
}

// What cannot be answered without the layout: printing it, the listings of
// detected or current profiles, saving and loading. Listing and removing
// can.
bool needs_layout(const CommandLine& options) {
  return options.fingerprint || options.config || options.current || options.detected || saves_or_applies(options);
}

// On XWayland the layout is the compositor's: no save, no load.
void refuse_xwayland_layout(const Run& run) {
  std::vector<std::string> names;
  for (const auto& [name, output] : run.config) names.push_back(name);
  if (is_xwayland(names, run.context.session)) throw LumasetException(XWAYLAND_REFUSAL);
}

}  // namespace

// Names the outputs whose xrandr options lack "--off"; joined with ":" they become MONITORS for
// the hooks. The xrandr version is asked for only when an output is on, and messages from building
// the options are swallowed by `quiet`.
std::vector<std::string> enabled_monitors(const Configuration& config, Context& context) {
  std::vector<std::string> names;
  for (const auto& [name, output] : config) {
    std::ostringstream quiet;
    // An output that is off keeps its options as they are: its vector needs
    // no version (and holds "--off").
    const std::vector<std::string> argv =
        output.option_vector(output.is_off() ? Version() : context.xrandr_version(), quiet);
    if (std::find(argv.begin(), argv.end(), "--off") == argv.end()) names.push_back(name);
  }
  return names;
}

// Returns 64 for unusable options, 1 for a refusal and 0 for a completed run; LumasetException and
// other failures pass through to the caller, which turns them into a message and status.
int lumaset_main(const std::vector<std::string>& argv, Context& context) {
  CommandLine options;
  try {
    options = parse_command_line(argv);
  } catch (const OptionError& e) {
    std::cerr << "Failed to parse options: " << e.what() << "." << std::endl;
    std::cerr << "Use --help to get usage information." << std::endl;
    return 64;
  }
  if (auto status = answer_without_layout(options, argv, context)) return *status;

  if (context.batch_pid)
    std::cout << "lumaset running as user " << user_name_of(context.uid)
              << " (started from batch instance)" << std::endl;

  // `options` is moved from here on; later code must use run.options. has_layout is not listed and
  // so starts as true.
  Run run{std::move(options), context, {}, {}, {}, {}, {}};
  read_profiles(run);
  // The command line's names passed this check earlier, so a name refused now came from
  // settings.ini.
  if (auto line = profile_name_refusal(run.options, true)) return refuse(*line);
  if (auto missing = missing_display(context)) {
    // Only requests that depend on the layout fail without a display; plain listing and removing
    // go on with a warning.
    if (needs_layout(run.options)) return refuse("Failed to read the display layout: no X display: " + *missing);
    flush_output();
    std::cerr << "Warning: no X display: " << *missing << "; nothing can be detected." << std::endl;
    run.has_layout = false;
  } else {
    read_layout(run);
  }
  order_profiles_and_aliases(run);

  // Printing the layout comes before the XWayland refusal, so it works there too.
  if (run.options.fingerprint) {
    output_setup(run.config, std::cout);
    return 0;
  }
  if (run.options.config) {
    output_configuration(run.config, std::cout);
    return 0;
  }
  if (saves_or_applies(run.options)) refuse_xwayland_layout(run);
  // Has to happen before choose_profile, whose matching compares the profiles with the layout.
  if (run.options.skip_options) ignore_skipped_options(run);

  if (run.options.save) return save_procedure(run);
  if (run.options.remove) return remove_procedure(run);

  const std::string load_profile = choose_profile(run);
  // An empty name means the listing was all there was to do, or that nothing matched and no
  // default applied; both end with 0.
  if (!load_profile.empty()) return load_procedure(run, load_profile);
  return 0;
}

// Copies the arguments including argument zero, which the batch children's argument list relies on
// skipping.
int lumaset_main(int argc, char** argv, Context& context) {
  std::vector<std::string> args;
  for (int i = 0; i < argc; ++i) args.emplace_back(argv[i]);
  return lumaset_main(args, context);
}

}  // namespace lumaset
