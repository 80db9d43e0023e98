// The table of the agent's settings: one row per RELAYMON_<NAME>, naming the
// member of Settings it fills, its default as users read it, the check its
// value must pass and a line of help. The rows drive reading the settings
// (LoadSettings), refusing unusable ones (FindUnusableSetting) and a test that
// compares them with relaymon(8), the settings files of the packages and the
// README. A new setting is one row in settings_table.cc (and its member in
// settings_values.h).
//
// Thread-safe: the table is constant; the checks are pure functions over the
// lookup they are given.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "agent/settings_values.h"

namespace agent {

// The value of RELAYMON_<name>, or nothing when it is unset.
using SettingLookup = std::function<std::optional<std::string>(std::string_view name)>;

// What is wrong with `value`, one setting's text; empty when it can be used.
// `other` reads the settings the value depends on.
using SettingCheck = std::string (*)(const std::string& value, const SettingLookup& other);

// The member a setting fills: its text as given, or a whole number (which
// the row's check makes sure the text is).
using SettingMember = std::variant<std::string Settings::*, int Settings::*, std::size_t Settings::*>;

// A default that LoadSettings works out (from the platform, the user, the
// broker list) rather than a fixed value.
inline constexpr bool kDerived = true;

// A setting's default as users read it.
struct SettingDefault {
  // The built-in value as RELAYMON_<NAME> would give it ("1883"; "" for
  // none): the member's initialiser. For a derived default, a note on what it
  // follows ("the first broker's host").
  const char* text;
  bool derived = false;
};

// Where the documentation shows a setting (flags of SettingRow::docs).
enum SettingDocs : unsigned {
  // relaymon(8)'s ENVIRONMENT section names it in an entry of its own. A
  // setting without this flag is a program or file path: the section's last
  // entry says that each of those is a setting, naming a few as examples.
  kOnManualPage = 1u << 0,
  // The commented line of the packages' settings files shows an example
  // value on purpose, not the default (the broker's address, a file path).
  kExampleInSettingsFiles = 1u << 1,
};

struct SettingRow {
  const char* name;  // without the RELAYMON_ prefix; the member's name
  SettingMember member;
  SettingDefault default_value;
  SettingCheck check;  // nullptr: any text can be used
  const char* help;    // one line
  unsigned docs;       // SettingDocs
};

// Every setting. The settings check goes over the rows in this order and
// names the first unusable setting it meets.
std::span<const SettingRow> SettingRows();

}  // namespace agent
