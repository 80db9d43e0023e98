// The documentation of the settings against the settings table: relaymon(8),
// the settings files the packages install and the table of docs/settings.md.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "agent/settings_check.h"
#include "agent/settings_table.h"
#include "tests/support/temp_dir.h"

namespace {

using agent::SettingRow;
using agent::SettingRows;

std::string Source(const std::string& path) {
  const std::string text = testing_support::ReadFile(std::string(RELAYMON_TEST_FIXTURES) + "/../../" + path);
  EXPECT_FALSE(text.empty()) << path;
  return text;
}

const SettingRow* RowNamed(const std::string& name) {
  for (const auto& row : SettingRows())
    if (row.name == name) return &row;
  return nullptr;
}

std::set<std::string> RowNames(unsigned with_docs, unsigned without_docs) {
  std::set<std::string> names;
  for (const auto& row : SettingRows())
    if ((row.docs & with_docs) == with_docs && (row.docs & without_docs) == 0) names.insert(row.name);
  return names;
}

// The NAME of every RELAYMON_NAME in `text` (not a build-time @RELAYMON_...@
// placeholder).
std::set<std::string> SettingNamesIn(const std::string& text) {
  static const std::regex name(R"((^|[^@A-Za-z0-9_])RELAYMON_([A-Z][A-Z0-9_]*))");
  std::set<std::string> names;
  for (std::sregex_iterator it(text.begin(), text.end(), name), end; it != end; ++it) names.insert((*it)[2]);
  return names;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// relaymon(8) names no setting that is not a row. Its ENVIRONMENT section
// gives an entry to each row marked kOnManualPage, showing the default
// (a fixed one, in parentheses); its last entry says that every program and
// file path is a setting too, and names a few of the other rows as examples.
TEST(SettingsDocs, ManualPageNamesTheRowsItMust) {
  std::string page = Source("packaging/man/relaymon.8");
  page = std::regex_replace(page, std::regex(R"(\\-)"), "-");
  for (const auto& name : SettingNamesIn(page)) EXPECT_NE(RowNamed(name), nullptr) << "RELAYMON_" << name;

  const size_t begin = page.find("\n.SH ENVIRONMENT\n");
  ASSERT_NE(begin, std::string::npos);
  const size_t end = page.find("\n.SH ", begin + 1);
  const std::string section = page.substr(begin, end - begin);
  std::set<std::string> entry_names, example_names;
  std::vector<std::string> entries;
  for (size_t at = section.find("\n.TP\n"); at != std::string::npos;) {
    const size_t next = section.find("\n.TP\n", at + 1);
    entries.push_back(section.substr(at + 5, next == std::string::npos ? std::string::npos : next - at - 5));
    at = next;
  }
  ASSERT_FALSE(entries.empty());
  for (const auto& entry : entries) {
    const std::string heading = entry.substr(0, entry.find('\n'));
    SCOPED_TRACE(heading);
    const bool examples = heading.size() >= 3 && heading.compare(heading.size() - 3, 3, "...") == 0;
    if (examples) {
      EXPECT_EQ(&entry, &entries.back()) << "the entry of examples comes last";
    }
    std::string text = std::regex_replace(entry, std::regex(R"(\s+)"), " ");
    for (const auto& name : SettingNamesIn(heading)) {
      EXPECT_TRUE((examples ? example_names : entry_names).insert(name).second) << name << " twice";
      const SettingRow* row = RowNamed(name);
      if (examples || row == nullptr || row->default_value.derived || *row->default_value.text == '\0') continue;
      EXPECT_NE(text.find(std::string("(") + row->default_value.text + ")"), std::string::npos)
          << "the entry of RELAYMON_" << name << " shows its default (" << row->default_value.text << ")";
    }
  }
  EXPECT_EQ(entry_names, RowNames(agent::kOnManualPage, 0));
  EXPECT_FALSE(example_names.empty());
  for (const auto& name : example_names)
    EXPECT_TRUE(RowNames(0, agent::kOnManualPage).count(name)) << name << " is a program or path without an entry";
}

// The settings files that the packages install: every RELAYMON_ line is a
// row's; a commented one shows the row's default, except for the rows marked
// kExampleInSettingsFiles, each of which shows an example in one of the
// files at least. Every value can be used: uncommenting all lines at once
// leaves a file whose settings pass the check.
TEST(SettingsDocs, SettingsFilesShowTheDefaults) {
  const char* const files[] = {
      "packaging/systemd/relaymon.env",
      "packaging/router/entware/relaymon.env",
      "packaging/router/openwrt/relaymon.env",
  };
  static const std::regex setting_line(R"((#?)RELAYMON_([A-Z][A-Z0-9_]*)=(.*))");
  std::set<std::string> shown_as_example;
  for (const char* file : files) {
    SCOPED_TRACE(file);
    std::map<std::string, std::string> values;
    for (const auto& line : Lines(Source(file))) {
      if (line.rfind("RELAYMON_", 0) != 0 && line.rfind("#RELAYMON_", 0) != 0) continue;
      SCOPED_TRACE(line);
      std::smatch m;
      ASSERT_TRUE(std::regex_match(line, m, setting_line)) << "not RELAYMON_<NAME>=value";
      const SettingRow* row = RowNamed(m[2]);
      ASSERT_NE(row, nullptr) << "no such setting";
      EXPECT_TRUE(values.emplace(m[2], m[3]).second) << "set twice";
      if (m[1] != "#") continue;  // a setting the file makes
      if (row->docs & agent::kExampleInSettingsFiles)
        shown_as_example.insert(row->name);
      else
        EXPECT_EQ(m[3].str(), std::string(row->default_value.text)) << "the default of RELAYMON_" << row->name;
    }
    const auto unusable = agent::FindUnusableSetting([&values](std::string_view name) -> std::optional<std::string> {
      auto it = values.find(std::string(name));
      if (it == values.end()) return std::nullopt;
      return it->second;
    });
    EXPECT_EQ(unusable, std::nullopt);
  }
  EXPECT_EQ(shown_as_example, RowNames(agent::kExampleInSettingsFiles, 0));
}

// The settings page's table names every row, and nothing else.
TEST(SettingsDocs, SettingsPageTableNamesEveryRow) {
  const std::string page = Source("docs/settings.md");
  const size_t begin = page.find("\n| setting | default | meaning |\n");
  ASSERT_NE(begin, std::string::npos);
  const size_t end = page.find("\n\n", begin + 1);
  std::set<std::string> names;
  static const std::regex quoted("`([A-Z][A-Z0-9_]*)`");
  for (const auto& line : Lines(page.substr(begin, end - begin))) {
    if (line.rfind("| `", 0) != 0) continue;
    const std::string first_cell = line.substr(0, line.find(" |", 1));
    for (std::sregex_iterator it(first_cell.begin(), first_cell.end(), quoted), stop; it != stop; ++it)
      EXPECT_TRUE(names.insert((*it)[1]).second) << (*it)[1] << " twice";
  }
  EXPECT_EQ(names, RowNames(0, 0));
}

// The router packages' settings reader takes only the names of the table:
// its list (relaymon_setting_names) holds every row, and nothing else.
TEST(SettingsDocs, RouterSettingsReaderKnowsExactlyTheRows) {
  const std::string reader = Source("packaging/router/relaymon-settings.sh");
  const std::string start = "\nrelaymon_setting_names='";
  const size_t begin = reader.find(start);
  ASSERT_NE(begin, std::string::npos);
  const size_t end = reader.find('\'', begin + start.size());
  ASSERT_NE(end, std::string::npos);
  std::istringstream words(reader.substr(begin + start.size(), end - begin - start.size()));
  std::set<std::string> listed;
  for (std::string word; words >> word;) EXPECT_TRUE(listed.insert(word).second) << word << " twice";
  EXPECT_EQ(listed, RowNames(0, 0));
}

}  // namespace
