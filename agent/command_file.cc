/*
 * Reads the command file into checked entries and later builds the argument vector of one of them.
 * ParseCommandFile takes each section's keys in turn, splits run with SplitRunWords, then checks
 * the keys against each other. Any fault throws CommandFileError and no entries are returned.
 * ArgumentVector relies on those checks and does none itself.
 */
#include "agent/command_file.h"

#include "platform/ini_file.h"

namespace agent {

namespace {

constexpr std::string_view kPlaceholder = "{}";

// Names reach topics, templates and log lines: letters, digits, "-", "_"
// and "." only.
bool IsEntryName(const std::string& name) {
  if (name.empty() || name.size() > 64) return false;
  for (char c : name)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
          c == '.'))
      return false;
  return true;
}

bool IsAbsolute(const std::string& path, bool windows) {
  // "C:tool.exe" is refused: without the slash, Windows resolves it against the current directory
  // of that drive.
  if (windows) return path.size() > 2 && path[1] == ':' && (path[2] == '\\' || path[2] == '/');
  return !path.empty() && path[0] == '/';
}

}  // namespace

std::optional<std::vector<std::string>> SplitRunWords(std::string_view run) {
  std::vector<std::string> words;
  std::string word;
  // in_word is kept apart from word because a pair of quotes with nothing between them is a word
  // too, an empty one.
  bool in_word = false, quoted = false;
  for (char c : run) {
    if (c == '"') {
      // Quotes may open and close inside a word: a"b c"d gives the single word "ab cd".
      quoted = !quoted;
      in_word = true;
    } else if (!quoted && (c == ' ' || c == '\t' || c == '\n')) {
      if (in_word) words.push_back(std::move(word));
      // A moved-from string has an unspecified value, so it is cleared before the next word is
      // collected.
      word.clear();
      in_word = false;
    } else {
      word += c;
      in_word = true;
    }
  }
  if (quoted) return std::nullopt;
  if (in_word) words.push_back(std::move(word));
  return words;
}

std::vector<NamedCommand> ParseCommandFile(const std::string& text, const std::string& source,
                                           const AccountLookup& accounts, bool windows) {
  platform::IniFile ini;
  try {
    ini = platform::IniFile::Parse(text, source);
  } catch (const platform::IniError& e) {
    // Rethrown as this module's own error, so that callers have one type to catch.
    throw CommandFileError(e.what());
  }
  std::vector<NamedCommand> out;
  for (const std::string& name : ini.sections()) {
    const std::string where = source + ": [" + name + "]: ";
    if (!IsEntryName(name))
      throw CommandFileError(where + "an entry's name has 1 to 64 letters, digits, \"-\", \"_\" or \".\"");
    platform::OrderedMap<std::string> items;
    try {
      items = ini.items(name);
    } catch (const platform::IniError& e) {
      throw CommandFileError(e.what());
    }
    NamedCommand entry;
    entry.name = name;
    for (const auto& [key, value] : items) {
      if (key == "run") {
        auto words = SplitRunWords(value);
        if (!words) throw CommandFileError(where + "run has a double quote that is not closed");
        entry.words = std::move(*words);
      } else if (key == "argument") {
        if (value.empty()) throw CommandFileError(where + "argument is empty");
        if (value.size() > kMaxArgumentPattern)
          throw CommandFileError(where + "argument is longer than " + std::to_string(kMaxArgumentPattern) + " bytes");
        try {
          // Compiled once here, so a bad pattern shows when the file is read and not at the first
          // message.
          entry.argument = std::make_shared<const platform::AnchoredPattern>(value);
        } catch (const platform::PatternSyntaxError& e) {
          throw CommandFileError(where + "argument is not a usable pattern: " + e.what());
        }
      } else if (key == "user") {
        if (windows) throw CommandFileError(where + "user is not available on Windows");
        entry.user = accounts(value);
        if (!entry.user) throw CommandFileError(where + "there is no user " + value);
      } else {
        throw CommandFileError(where + "unknown key " + key + " (run, argument, user)");
      }
    }
    if (entry.words.empty()) throw CommandFileError(where + "run is missing or empty");
    // Keeps the choice of program with the file: a target can fill arguments but never pick what
    // runs.
    if (entry.words.front().find(kPlaceholder) != std::string::npos)
      throw CommandFileError(where + "the program's own word cannot hold {}");
    bool placeholder = false;
    // These checks wait until the loop has seen all keys, since argument may stand before run in
    // the file.
    for (const auto& w : entry.words) placeholder = placeholder || w.find(kPlaceholder) != std::string::npos;
    if (entry.argument && !placeholder) throw CommandFileError(where + "argument is given but run holds no {}");
    if (!entry.argument && placeholder) throw CommandFileError(where + "run holds {} but no argument is given");
    if (entry.user && !IsAbsolute(entry.words.front(), windows))
      throw CommandFileError(where + "an entry with a user names its program by an absolute path");
    out.push_back(std::move(entry));
  }
  return out;
}

platform::Argv ArgumentVector(const NamedCommand& entry, const std::string& target) {
  platform::Argv argv;
  for (const auto& word : entry.words) {
    if (!entry.argument) {
      argv.push_back(word);
      continue;
    }
    std::string arg;
    size_t from = 0;
    // The search goes on in word, not in arg, so a "{}" inside the target is not replaced again.
    // For "{}-{}" and target 7, the passes add "7" and "-7", and the rest after the loop is empty.
    for (size_t at; (at = word.find(kPlaceholder, from)) != std::string::npos; from = at + kPlaceholder.size())
      arg += word.substr(from, at - from) + target;
    arg += word.substr(from);
    argv.push_back(std::move(arg));
  }
  return argv;
}

}  // namespace agent
