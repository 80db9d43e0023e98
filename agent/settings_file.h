// The agent's reader of a settings file of NAME=value lines, as the
// service's unit reads it with systemd's EnvironmentFile= (systemd.exec(5)):
//
//   - blank lines, and lines whose first character after blanks is "#" or
//     ";", are comments; a line without "=" is skipped;
//   - blanks around the name and around an unquoted value are dropped, blanks
//     inside the value are kept; an unquoted value keeps its quotes after its
//     first character; a backslash keeps the character after it, and a
//     backslash at the end of a line joins the next line to the value;
//   - a value in single quotes is taken as it is, over several lines if need
//     be; in double quotes a backslash keeps one of " \ ` $ after it, joins
//     the next line when it ends one, and is kept with any other character;
//     text right after the closing quote is part of the value;
//   - a carriage return ends a line as a line feed does;
//   - a later line for the same name replaces the earlier one.
//
// The router packages' service scripts read the same files with a shell
// reader of their own that takes the value after "=" as it is written: the
// two agree on every line of the form RELAYMON_<NAME>=value whose value
// holds no quote, backslash or blank at either end.
//
// Every line that the unit would skip or read in a surprising way is named
// in one problem line ("line 4: ..."), so nothing is lost without a word.
// Text that is not UTF-8, or a NUL byte, makes the whole file unusable: the
// unit refuses such a file, or reads nothing after a NUL.
//
// Thread-safe: pure functions, and one read of the file.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace agent {

struct SettingsFileContents {
  std::map<std::string, std::string> values;  // name -> value, the last line for a name
  std::vector<std::string> problems;          // "line N: ..." in the order of the file
  // Set when the file cannot be used at all: one line naming the line and why.
  std::optional<std::string> refusal;
};

// Reads the text of a settings file.
SettingsFileContents ParseSettingsText(std::string_view text);

// The file could not be read; what() names it and the system's reason.
class SettingsFileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Reads and parses the file at `path`. Throws SettingsFileError when it
// cannot be read.
SettingsFileContents ReadSettingsFile(const std::string& path);

// The settings files of the packaged services, in the order they are looked
// for: the Debian unit's and OpenWrt's, then Entware's.
inline constexpr const char* kServiceSettingsFiles[] = {"/etc/relaymon/relaymon.env",
                                                        "/opt/etc/relaymon/relaymon.env"};

// The hint a hand-run gives when it was started without the service's
// settings (RELAYMON_MQTT_HOST unset, no --settings-file) and no broker
// answered: "(the service reads FILE: run relaymon --settings-file FILE)",
// naming the first file of kServiceSettingsFiles for which `exists` is true;
// "" when none exists.
std::string ServiceSettingsHint(const std::function<bool(const std::string& path)>& exists);

}  // namespace agent
