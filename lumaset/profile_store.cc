/*
 * Reads stored profiles from disk and writes them back. Loading goes through
 * search_profile_folders, which visits the system folders and then the user's; for each one
 * load_profiles parses the setup text into a name-to-EDID map first, because from_config_file
 * needs that map to give a config block its EDID. Saving takes the reverse path:
 * output_configuration and output_setup produce the two texts, and save_configuration puts them in
 * the files that load_profiles looks for. The folders are derived from the StoreEnvironment passed
 * in.
 */
#include "lumaset/profile_store.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

#include "platform/ini_file.h"
#include "lumaset/lumaset_exception.h"
#include "lumaset/text_words.h"
#include "platform/file_time.h"
#include "platform/text.h"

namespace fs = std::filesystem;

namespace lumaset {
namespace {

[[noreturn]] void throw_read_error(int err, const std::string& path) {
  throw std::system_error(err, std::generic_category(), "Cannot read `" + path + "'");
}

// Reads a regular file whole with as few system calls as possible (they
// dominate the loading of large profile folders). Returns nothing when the
// path is not a regular file; throws std::system_error when a regular file
// cannot be read. `mtime`, when given, receives its modification time.
std::optional<std::string> read_regular_file(const std::string& path, double* mtime = nullptr) {
  // O_NONBLOCK keeps the open from hanging on a FIFO that has no writer; the fstat below then
  // rejects it.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    // errno is saved before stat can overwrite it. The stat tells a file that is there but will
    // not open, which is an error, from one that is absent.
    const int err = errno;
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) throw_read_error(err, path);
    return std::nullopt;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return std::nullopt;
  }
  if (mtime) *mtime = static_cast<double>(st.st_mtim.tv_sec) + static_cast<double>(st.st_mtim.tv_nsec) / 1e9;
  // One byte more than the size: a short read then means the end was reached.
  std::string text(static_cast<size_t>(st.st_size) + 1, '\0');
  size_t got = 0;
  while (true) {
    // The buffer is full only if the file holds more than fstat reported, so room is made before
    // reading on.
    if (got == text.size()) text.resize(text.size() * 2);
    const ssize_t n = ::read(fd, text.data() + got, text.size() - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int err = errno;
      ::close(fd);
      throw_read_error(err, path);
    }
    got += static_cast<size_t>(n);
    // A 100-byte file gets a 101-byte buffer; the read returns 100, which is less than 101, and
    // the loop ends after one call.
    if (n == 0 || got < text.size()) break;
  }
  ::close(fd);
  text.resize(got);
  return text;
}

std::string read_file(const std::string& path) {
  auto text = read_regular_file(path);
  if (!text) throw_read_error(EINVAL, path);
  return *text;
}

bool is_directory(const std::string& path) {
  std::error_code ec;
  return fs::is_directory(path, ec);
}

bool is_regular_file(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool has_value(const std::optional<std::string>& v) { return v && !v->empty(); }

// Where the next character of `name` that matching keeps is, from `i` on:
// "card<digits>" and "-" are skipped, for names that drivers spell
// differently (HDMI1 / HDMI-1, card0-DP-1 / DP1).
size_t next_kept(std::string_view name, size_t i) {
  while (i < name.size()) {
    // A digit must follow "card", so a name such as "cardX" is kept whole. In "card0-DP-1" this
    // skips "card0" and the code below drops both dashes, leaving "DP1".
    if (name[i] == 'c' && name.compare(i, 4, "card") == 0 && i + 4 < name.size() &&
        std::isdigit(static_cast<unsigned char>(name[i + 4]))) {
      i += 4;
      while (i < name.size() && std::isdigit(static_cast<unsigned char>(name[i]))) ++i;
      continue;
    }
    if (name[i] != '-') return i;
    ++i;
  }
  return i;
}

// Whether two output names are the same once reduced as above.
bool same_reduced_name(std::string_view a, std::string_view b) {
  size_t i = next_kept(a, 0), j = next_kept(b, 0);
  while (i < a.size() && j < b.size()) {
    if (a[i] != b[j]) return false;
    i = next_kept(a, i + 1);
    j = next_kept(b, j + 1);
  }
  // Both names must run out together, so "DP1" does not equal "DP10".
  return i == a.size() && j == b.size();
}

void write_file(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) throw std::system_error(errno, std::generic_category(), "Cannot write `" + path + "'");
  out << text;
  // Bytes still buffered are pushed out now, so a full disk shows in the stream state tested next;
  // the destructor would drop such an error silently.
  out.flush();
  if (!out) throw std::system_error(errno, std::generic_category(), "Cannot write `" + path + "'");
}

}  // namespace

std::string expand_user(const std::string& path, const StoreEnvironment& env) {
  // "~name/x" is left as it is: only the current user's folder is expanded.
  if (path != "~" && !path.starts_with("~/")) return path;
  std::string home;
  if (env.home && !env.home->empty()) {
    home = *env.home;
  } else if (const passwd* pw = env.uid ? getpwuid(*env.uid) : nullptr; pw && pw->pw_dir) {
    home = pw->pw_dir;
  } else {
    return path;
  }
  return home + path.substr(1);
}

std::vector<std::string> system_folders(const StoreEnvironment& env) {
  std::string dirs = env.xdg_config_dirs.value_or("");
  if (dirs.empty()) dirs = "/etc/xdg";
  std::vector<std::string> folders;
  size_t start = 0;
  while (start <= dirs.size()) {
    size_t colon = dirs.find(':', start);
    if (colon == std::string::npos) colon = dirs.size();
    const std::string entry = dirs.substr(start, colon - start);
    // An empty entry would name a folder relative to wherever lumaset runs.
    if (!entry.empty()) folders.push_back(platform::JoinPath(expand_user(entry, env), "lumaset"));
    start = colon + 1;
  }
  // "/a:/b" yields "/b/lumaset", "/a/lumaset", so search_profile_folders visits the first listed
  // folder last among the system folders.
  return {folders.rbegin(), folders.rend()};
}

std::string profile_path(const StoreEnvironment& env) {
  // An existing ~/.lumaset wins over the XDG location, whatever XDG_CONFIG_HOME says.
  const std::string legacy = expand_user("~/.lumaset", env);
  if (is_directory(legacy)) return legacy;
  std::string base = env.xdg_config_home.value_or("");
  if (base.empty()) base = "~/.config";
  return platform::JoinPath(expand_user(base, env), "lumaset");
}

ProfileFolders search_profile_folders(OptionMap& options, const StoreEnvironment& env) {
  ProfileFolders result;
  try {
    auto visit = [&](const std::string& folder) {
      // Absent folders are skipped here because the directory iterators in load_profiles and
      // get_symlinks throw on them.
      if (!is_directory(folder)) return;
      result.profiles.merge_from(load_profiles(folder));
      result.profile_symlinks.merge_from(get_symlinks(folder));
      read_config(options, folder);
    };
    for (const auto& folder : system_folders(env)) visit(folder);
    result.profile_path = profile_path(env);
    visit(result.profile_path);
  } catch (const std::exception&) {
    // The original error goes along as the cause, so its message still shows up in the text form.
    throw LumasetException("Failed to load profiles", std::current_exception());
  }
  return result;
}

SetupMap parse_setup(std::string_view setup_text) {
  SetupMap setup;
  ForEachLine(setup_text, [&](std::string_view raw) {
    const std::string_view line = TrimSpace(raw);
    if (line.empty() || line[0] == '#') return;
    const auto words = SplitWhitespace(line);
    // Exactly two words are required, so neither an output name nor an EDID can hold white space.
    if (words.size() != 2) {
      throw LumasetException("Invalid line `" + std::string(line) +
                             "' in setup file, expected an output name and an EDID");
    }
    // A name listed twice keeps its last EDID.
    setup.insert_or_assign(std::string(words[0]), std::string(words[1]));
  });
  return setup;
}

XrandrOutput from_config_file(const SetupMap& setup, std::string_view block) {
  Options options;
  std::string name;  // the value of the last "output" line
  ForEachLine(block, [&](std::string_view line) {
    if (line.empty()) return;
    size_t i = 0;
    while (i < line.size() && IsSpace(line[i])) ++i;
    // Only a truly empty line is skipped as blank; one made of spaces or tabs is refused.
    if (i == line.size()) {
      throw LumasetException("Invalid line `" + std::string(line) + "' in config file: it holds only white space");
    }
    size_t key_end = i;
    while (key_end < line.size() && !IsSpace(line[key_end])) ++key_end;
    const std::string_view key = line.substr(i, key_end - i);
    if (key.starts_with('#')) return;
    size_t v = key_end;
    while (v < line.size() && IsSpace(line[v])) ++v;
    OptionValue value;
    // "mode 1920x1080" gives key "mode" with a value, while a lone "off" gets none. The value runs
    // to the end of the line, trailing spaces included.
    if (v < line.size()) value.emplace(line.substr(v));
    if (key == "output")
      name = value.value_or("");
    else
      options.insert_or_assign(std::string(key), std::move(value));
  });
  if (name.empty()) {
    throw LumasetException("Invalid block in config file, it does not begin with an `output' line:\n" +
                           std::string(block));
  }

  std::optional<std::string> edid;
  // The exact name is tried first, so that a setup holding both HDMI1 and HDMI-1 gives each its
  // own EDID; only then does the first name equal after reduction count.
  if (const std::string* exact = setup.get(name)) {
    edid = *exact;
  } else {
    for (const auto& [setup_name, setup_edid] : setup) {
      if (same_reduced_name(setup_name, name)) {
        edid = setup_edid;
        break;
      }
    }
  }
  // An output that is off may lack an EDID; load_profiles drops it later.
  if (!edid && !options.contains("off")) {
    throw LumasetException("Failed to find an EDID for output `" + name + "' in setup file, required as `" +
                           name + "' is not off in config file.");
  }
  return XrandrOutput(std::move(name), std::move(edid), std::move(options));
}

ProfileSet load_profiles(const std::string& folder) {
  ProfileSet profiles;
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    const std::string path = platform::JoinPath(folder, name);
    const std::string config_path = platform::JoinPath(path, "config");
    const std::string setup_path = platform::JoinPath(path, "setup");
    ProfileRecord record;
    const auto config_text = read_regular_file(config_path, &record.config_mtime);
    // A folder lacking either file is no profile and is passed over, whereas a malformed one
    // throws and ends the load.
    if (!config_text) continue;
    const auto setup_text = read_regular_file(setup_path);
    if (!setup_text) continue;
    const SetupMap setup = parse_setup(*setup_text);
    record.path = path;

    // A block runs from one line that starts with "output" to the next.
    const std::string_view config_lines = *config_text;
    size_t block_start = 0;
    auto complete = [&](size_t block_end) {
      const std::string_view block = config_lines.substr(block_start, block_end - block_start);
      // Keyed by the last word of the block's first line.
      const std::string_view first_line = TrimSpace(FirstLine(block));
      size_t last_word = first_line.size();
      while (last_word > 0 && !IsSpace(first_line[last_word - 1])) --last_word;
      XrandrOutput output = from_config_file(setup, block);
      record.config.insert_or_assign(first_line.empty() ? output.output : std::string(first_line.substr(last_word)),
                                     std::move(output));
      block_start = block_end;
    };
    for (LineSplitter lines(config_lines); lines.start() < config_lines.size(); lines.Next()) {
      const size_t start = lines.start();
      // An "output" line at offset 0 equals block_start and so closes no empty block. Text ahead
      // of the first "output" line becomes a block of its own. An indented "output" starts no
      // block.
      if (config_lines.compare(start, 6, "output") == 0 && start > block_start) complete(start);
    }
    if (block_start < config_lines.size()) complete(config_lines.size());

    // What goes here is off and without an EDID, since from_config_file refuses any other output
    // that lacks one.
    record.config.erase_if([](const auto& e) { return !e.second.edid.has_value(); });
    profiles.append(name, std::move(record));  // directory entries are unique
  }
  return profiles;
}

ProfileSymlinks get_symlinks(const std::string& folder) {
  ProfileSymlinks links;
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (!entry.is_symlink()) continue;
    // The target is kept as the link stores it, possibly relative and without a check that it
    // exists.
    links.insert_or_assign(entry.path().filename().string(), fs::read_symlink(entry.path()).string());
  }
  return links;
}

void read_config(OptionMap& options, const std::string& folder) {
  const std::string path = platform::JoinPath(folder, "settings.ini");
  std::string text;
  try {
    text = read_file(path);
  } catch (const std::system_error&) {
    return;  // a missing or unreadable file counts as empty
  }
  const platform::IniFile ini = platform::IniFile::Parse(text, path);
  if (!ini.has_section("config")) return;
  for (const auto& [key, value] : ini.items("config")) {
    // try_emplace leaves an option that is already in the map as it is.
    options.try_emplace("--" + key, value);
  }
}

std::optional<std::string> check_configuration_pre_save(const Configuration& config) {
  for (const auto& name : names_by_sort_key(config)) {
    const XrandrOutput& output = config.at(name);
    // An EDID that is present but empty counts as missing, here as in output_setup.
    if (output.is_off() || has_value(output.edid)) continue;
    const std::string& o = output.output;
    return "`" + o + "' is not off (has a mode configured) but is disconnected (does not have an EDID).\n"
           "This typically means that it has been recently unplugged and then not properly disabled\n"
           "by the user. Please disable it (e.g. using `xrandr --output " + o + " --off`) and then rerun\n"
           "this command.";
  }
  return std::nullopt;
}

void output_configuration(const Configuration& config, std::ostream& out) {
  for (const auto& name : names_by_sort_key(config)) out << config.at(name).option_string() << "\n";
}

void output_setup(const Configuration& config, std::ostream& out) {
  // Sorting by name keeps the setup text the same however the map is ordered. An output without an
  // EDID gets no line, because parse_setup would reject a single word.
  std::vector<std::string> names = config.keys();
  std::sort(names.begin(), names.end());
  for (const auto& name : names) {
    const XrandrOutput& output = config.at(name);
    if (has_value(output.edid)) out << name << " " << *output.edid << "\n";
  }
}

void save_configuration(const std::string& profile_folder, const std::string& profile_name,
                        const Configuration& config, bool force) {
  if (!is_directory(profile_folder)) fs::create_directories(profile_folder);
  const std::string config_path = platform::JoinPath(profile_folder, "config");
  const std::string setup_path = platform::JoinPath(profile_folder, "setup");
  // Both files are checked before either is written, so a refusal leaves the profile as it was.
  for (const auto& path : {config_path, setup_path}) {
    if (is_regular_file(path) && !force) {
      throw LumasetException("Refusing to overwrite config \"" + profile_name + "\" without passing \"--force\"!");
    }
  }
  // Both texts are finished in memory before write_file truncates a file, so an error while
  // formatting costs no stored data.
  std::ostringstream config_text;
  output_configuration(config, config_text);
  std::ostringstream setup_text;
  output_setup(config, setup_text);
  write_file(config_path, config_text.str());
  write_file(setup_path, setup_text.str());
}

bool update_mtime(const std::string& path) { return platform::TouchNow(path); }

}  // namespace lumaset
