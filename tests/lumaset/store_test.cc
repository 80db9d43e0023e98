// The profile store: folder search and precedence, the config and setup
// formats, settings.ini, saving, and the failures of loading.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>

#include "lumaset/lumaset_exception.h"
#include "lumaset/profile_store.h"
#include "platform/file_time.h"
#include "tests/support/temp_dir.h"

namespace lumaset {
namespace {

using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;

// The two values only have to differ, since the tests compare EDIDs as text; neither is a full
// 128-byte block.
const std::string kEdidA = "00ffffffffffff00aaaa";
const std::string kEdidB = "00ffffffffffff00bbbb";

// Writes a profile folder whose single output DP-1 carries `mode`.
void WriteProfile(const std::string& folder, const std::string& mode = "1920x1080") {
  // Both files must name the same output: the block is active, and an active output without an
  // EDID in the setup file fails the load.
  WriteFile(folder + "/config", "output DP-1\nmode " + mode + "\npos 0x0\n");
  WriteFile(folder + "/setup", "DP-1 " + kEdidA + "\n");
}

// A whole search environment inside one temporary folder, so no test reads the real user's
// profiles. sysA stands before sysB in the XDG list, and the accessors give the lumaset folder
// below each entry.
struct Home {
  TempDir dir;
  StoreEnvironment env;
  Home() {
    env.home = dir.path();
    env.xdg_config_dirs = dir.Sub("sysA") + ":" + dir.Sub("sysB");
    env.xdg_config_home = dir.Sub("config");
  }
  std::string sys_a() const { return dir.Sub("sysA/lumaset"); }
  std::string sys_b() const { return dir.Sub("sysB/lumaset"); }
  std::string user() const { return dir.Sub("config/lumaset"); }
};

TEST(ProfileStoreFolders, SystemFoldersAndUserFolder) {
  StoreEnvironment env;
  env.home = "/home/u";
  EXPECT_EQ(system_folders(env), (std::vector<std::string>{"/etc/xdg/lumaset"}));
  EXPECT_EQ(profile_path(env), "/home/u/.config/lumaset");
  env.xdg_config_dirs = "/a:/b:";
  env.xdg_config_home = "~/cfg";
  // The list comes back reversed, the lowest precedence first, so that a later folder can replace
  // the profiles of an earlier one. The empty entry after the last colon gives no folder.
  EXPECT_EQ(system_folders(env), (std::vector<std::string>{"/b/lumaset", "/a/lumaset"}));
  EXPECT_EQ(profile_path(env), "/home/u/cfg/lumaset");
  // A variable that is set but empty counts as unset and brings the defaults back.
  env.xdg_config_dirs = "";
  env.xdg_config_home = "";
  EXPECT_EQ(system_folders(env), (std::vector<std::string>{"/etc/xdg/lumaset"}));
  EXPECT_EQ(profile_path(env), "/home/u/.config/lumaset");
}

// Without HOME (unset or empty) "~" is the user database's home of the
// environment's user; without a user it stays as written.
TEST(ProfileStoreFolders, HomeWithoutHomeVariable) {
  // getpwuid returns an entry that later lookups may overwrite; the only user this test puts into
  // the environment is the same uid 0.
  const passwd* root = getpwuid(0);
  ASSERT_NE(root, nullptr);
  StoreEnvironment env;
  env.uid = 0;
  EXPECT_EQ(expand_user("~/cfg", env), std::string(root->pw_dir) + "/cfg");
  env.home = "";
  EXPECT_EQ(expand_user("~", env), root->pw_dir);
  env.uid.reset();
  EXPECT_EQ(expand_user("~/cfg", env), "~/cfg");
  env.home = "/home/u";
  // HOME is now set together with a user, and HOME wins.
  env.uid = 0;
  EXPECT_EQ(expand_user("~", env), "/home/u");
}

// The folders are searched in the order sysB, sysA, user. Profiles and aliases of a later folder
// replace earlier ones, while a setting keeps the first value found. Each folder gives "shared"
// another mode, so the mode that comes out tells which record won.
TEST(ProfileStoreFolders, UserProfilesAndAliasesWinSettingsDoNot) {
  Home h;
  WriteProfile(h.sys_b() + "/shared", "800x600");
  WriteProfile(h.sys_a() + "/shared", "1024x768");
  WriteProfile(h.sys_a() + "/a_only");
  WriteProfile(h.user() + "/shared", "1280x720");
  WriteProfile(h.user() + "/u_only");
  // The targets are relative and resolve next to the link. There is no a_only in sysB, so this
  // alias leads nowhere, while the user's "work" below reaches u_only and takes over the name.
  std::filesystem::create_directory_symlink("a_only", h.sys_b() + "/work");
  std::filesystem::create_directory_symlink("u_only", h.user() + "/work");
  std::filesystem::create_directory_symlink("nowhere", h.sys_a() + "/dangling");
  WriteFile(h.sys_b() + "/settings.ini", "[config]\ndefault = from-b\nskip-options = gamma\n");
  WriteFile(h.sys_a() + "/settings.ini", "[config]\ndefault = from-a\nforce = no\n");
  // The odd case of Skip-Options matters: it has to fold to the same key as sysB's skip-options,
  // or both values would end up in the options.
  WriteFile(h.user() + "/settings.ini", "[config]\ndefault = from-user\nSkip-Options = crtc\ndebug = 1\n");

  OptionMap options;
  ProfileFolders found = search_profile_folders(options, h.env);
  EXPECT_EQ(found.profile_path, h.user());

  // "shared" keeps the place where sysB listed it; the user's record wins.
  ASSERT_GE(found.profiles.size(), 4u);
  EXPECT_EQ(found.profiles.begin()->first, "shared");
  EXPECT_EQ(found.profiles.at("shared").path, h.user() + "/shared");
  EXPECT_EQ(*found.profiles.at("shared").config.at("DP-1").options.at("mode"), "1280x720");
  // The alias of the user folder is loaded as a profile too.
  ASSERT_TRUE(found.profiles.contains("work"));
  EXPECT_EQ(found.profiles.at("work").path, h.user() + "/work");
  EXPECT_EQ(found.profile_symlinks.at("work"), "u_only");
  // A link is recorded as an alias even when its target does not exist.
  EXPECT_EQ(found.profile_symlinks.at("dangling"), "nowhere");

  // sysB is read first and fixes default and skip-options. sysA can then add only force, and the
  // user file only debug.
  EXPECT_EQ(options, (OptionMap{{"--default", "from-b"},
                                {"--skip-options", "gamma"},
                                {"--force", "no"},
                                {"--debug", "1"}}));

  // The command line wins over every settings file.
  OptionMap given{{"--default", "cli"}};
  search_profile_folders(given, h.env);
  EXPECT_EQ(given.at("--default"), "cli");
}

// sysA comes first in the variable and so is searched last, which lets its "p" replace the one
// from sysB.
TEST(ProfileStoreFolders, FirstXdgConfigDirWinsForProfiles) {
  Home h;
  WriteProfile(h.sys_b() + "/p", "800x600");
  WriteProfile(h.sys_a() + "/p", "1024x768");
  OptionMap options;
  ProfileFolders found = search_profile_folders(options, h.env);
  EXPECT_EQ(found.profiles.at("p").path, h.sys_a() + "/p");
}

// Once .lumaset exists in the home, the user's XDG folder is not looked at: its profile, its alias
// and its settings must all be absent. The system folders hold nothing here, so whatever is found
// comes from .lumaset.
TEST(ProfileStoreFolders, DotFolderHidesTheXdgFolder) {
  Home h;
  WriteProfile(h.user() + "/xdg_profile");
  WriteFile(h.user() + "/settings.ini", "[config]\ndefault = xdg\n");
  std::filesystem::create_directory_symlink("xdg_profile", h.user() + "/alias");
  WriteProfile(h.dir.Sub(".lumaset/dot_profile"));

  OptionMap options;
  ProfileFolders found = search_profile_folders(options, h.env);
  EXPECT_EQ(found.profile_path, h.dir.Sub(".lumaset"));
  EXPECT_EQ(found.profiles.keys(), (std::vector<std::string>{"dot_profile"}));
  EXPECT_TRUE(found.profile_symlinks.empty());
  EXPECT_TRUE(options.empty());
}

// Each entry beside "good" misses one condition: no setup, no config, a setup that is a folder, or
// an entry that is no folder at all. They are passed over without an exception and do not keep
// "good" from loading.
TEST(ProfileStoreLoad, FoldersWithoutBothFilesAreSkipped) {
  TempDir dir;
  WriteProfile(dir.Sub("good"));
  WriteFile(dir.Sub("no_setup/config"), "output DP-1\nmode 1x1\n");
  WriteFile(dir.Sub("no_config/setup"), "DP-1 " + kEdidA + "\n");
  std::filesystem::create_directories(dir.Sub("setup_is_folder/setup"));
  WriteFile(dir.Sub("setup_is_folder/config"), "output DP-1\nmode 1x1\n");
  WriteFile(dir.Sub("plain_file"), "x");
  ProfileSet set = load_profiles(dir.path());
  EXPECT_EQ(set.keys(), (std::vector<std::string>{"good"}));
  EXPECT_EQ(set.at("good").config_mtime, platform::ModificationTime(dir.Sub("good/config")));
  // The comparison above would also hold if both times were 0; this rules that out.
  EXPECT_GT(set.at("good").config_mtime, 0);
}

TEST(ProfileStoreLoad, ConfigBlocksAndSetupLines) {
  TempDir dir;
  // Covers the block rules together: comments and blank lines inside a block are ignored, a second
  // mode replaces the first, and a tab followed by a blank separates pos from its value.
  WriteFile(dir.Sub("p/config"),
            "output HDMI1\nmode 1920x1080 \n# a comment\n#mode 1x1\n\nrotate normal\nprimary\n"
            "output DP-2\noff\n"
            "output card0-DP-1\nmode 800x600\npos 1920x0\nmode 1024x768\n"
            "output DP-1-1\nmode 640x480\npos\t -1x0\n");
  // None of these names is spelled as in the config file, so each EDID is found through the
  // reduced name, without hyphens and card prefix: DP11 serves DP-1-1, for example. Unlike the
  // config file, this one may begin with a comment or a blank line.
  WriteFile(dir.Sub("p/setup"),
            "  # fingerprint\n\nHDMI-1 " + kEdidA + "  \nDP1 " + kEdidB + "\nDP11 dead\nDP1 " + kEdidA + "\n");
  ProfileSet set = load_profiles(dir.path());
  const Configuration& c = set.at("p").config;
  // DP-2 is off and has no EDID: dropped.
  EXPECT_EQ(c.keys(), (std::vector<std::string>{"HDMI1", "card0-DP-1", "DP-1-1"}));
  EXPECT_EQ(c.at("HDMI1").edid, kEdidA);
  // "rotate normal" leaves no entry, and "primary", a word without a value, is kept as a key with
  // nullopt.
  EXPECT_EQ(c.at("HDMI1").options,
            (Options{{"mode", "1920x1080 "}, {"primary", std::nullopt}}));  // trailing blank kept
  EXPECT_EQ(c.at("card0-DP-1").edid, kEdidA);  // the last DP1 line wins
  EXPECT_EQ(c.at("card0-DP-1").options, (Options{{"mode", "1024x768"}, {"pos", "1920x0"}}));
  EXPECT_EQ(c.at("DP-1-1").edid, "dead");
  EXPECT_EQ(c.at("DP-1-1").options.at("pos"), "-1x0");
}

// The exact name is tried first, then a form without hyphens and without a "card" prefix that has
// digits. card0-DP-1 becomes DP1 and gets e2, but card1-DP-1 is itself a key in the setup and
// keeps e4.
TEST(ProfileStoreLoad, FromConfigFileFuzzyNames) {
  SetupMap setup;
  setup.insert_or_assign("HDMI-1", "e1");
  setup.insert_or_assign("DP1", "e2");
  setup.insert_or_assign("DP11", "e3");
  setup.insert_or_assign("card1-DP-1", "e4");
  struct Case {
    const char* name;
    std::optional<std::string> edid;
  } cases[] = {{"HDMI1", "e1"}, {"HDMI-1", "e1"}, {"card0-DP-1", "e2"}, {"DP-1-1", "e3"}, {"card1-DP-1", "e4"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // These blocks carry a mode, so a name that found no EDID would throw here rather than give
    // nullopt.
    EXPECT_EQ(from_config_file(setup, std::string("output ") + c.name + "\nmode 1x1\n").edid, c.edid);
  }
  // Off outputs may have no EDID: where the reduced names end, and what
  // "card" without digits keeps.
  const Case off_cases[] = {{"card12-DP-1", "e2"}, {"D-P-1-", "e2"}, {"DP", std::nullopt},
                            {"DP111", std::nullopt}, {"cardDP1", std::nullopt}, {"card", std::nullopt},
                            {"VGA-1", std::nullopt}};
  // card12-DP-1 and D-P-1- both reduce to DP1. DP and DP111 show that the whole reduced name must
  // match, not a part of it, and cardDP1 keeps its prefix because no digits follow "card".
  for (const auto& c : off_cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(from_config_file(setup, std::string("output ") + c.name + "\noff\n").edid, c.edid);
  }
  try {
    from_config_file(setup, "output VGA-1\nmode 1x1\n");
    FAIL() << "loaded an active output without EDID";
  } catch (const LumasetException& e) {
    EXPECT_EQ(e.message,
              "Failed to find an EDID for output `VGA-1' in setup file, required as `VGA-1' is not off in config "
              "file.");
  }
}

// Each case starts from a valid profile and replaces or adds one file, so that file alone can
// cause the failure. The search reports a fixed message and keeps the real cause in
// original_exception, which is where the text of each case is looked for. "Default: b" counts as a
// repeat of "default" because keys ignore case and a colon separates like an equals sign.
TEST(ProfileStoreLoad, MalformedFilesFailTheSearch) {
  struct Case {
    const char* label;
    std::string file;
    std::string text;
    std::string cause;  // part of the cause's text
  } cases[] = {
      {"comment before the first output", "p/config", "# header\noutput DP-1\nmode 1x1\n", "output"},
      {"blank line before the first output", "p/config", "\noutput DP-1\nmode 1x1\n", "output"},
      {"line of white space in a block", "p/config", "output DP-1\n   \nmode 1x1\n", "white space"},
      {"active output without EDID", "p/config", "output DP-9\nmode 1x1\n", "Failed to find an EDID for output `DP-9'"},
      {"setup line of three words", "p/setup", "DP-1 " + kEdidA + " extra\n", "DP-1 " + kEdidA + " extra"},
      {"settings without a section header", "settings.ini", "default = x\n", "no section headers"},
      {"settings line without separator", "settings.ini", "[config]\ndefault\n", "parsing errors"},
      {"settings key given twice", "settings.ini", "[config]\ndefault = a\nDefault: b\n", "option 'default'"},
      {"settings section given twice", "settings.ini", "[config]\na = 1\n[config]\nb = 2\n", "section 'config'"},
      {"settings with a stray percent sign", "settings.ini", "[config]\ndefault = 50%\n", "'%'"},
      {"settings referring to a missing key", "settings.ini", "[config]\ndefault = %(nope)s\n", "nope"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // A new home for each case, so a bad file from one case cannot fail the next.
    Home h;
    WriteProfile(h.user() + "/p");
    WriteFile(h.user() + "/" + c.file, c.text);
    OptionMap options;
    try {
      search_profile_folders(options, h.env);
      // ADD_FAILURE records the failure and goes on, where FAIL would leave the test and skip the
      // remaining cases.
      ADD_FAILURE() << "loaded";
    } catch (const LumasetException& e) {
      EXPECT_EQ(e.message, "Failed to load profiles");
      // An assertion, because the next check reads the text of this exception and needs one to be
      // there.
      ASSERT_TRUE(e.original_exception);
      EXPECT_NE(exception_text(e.original_exception).find(c.cause), std::string::npos)
          << exception_text(e.original_exception);
      EXPECT_NE(e.text().find("Failed to load profiles"), std::string::npos);
    }
  }
}

TEST(ProfileStoreLoad, UnreadableFolderFailsTheSearch) {
  if (geteuid() == 0) {
    // Root reads every folder; a folder that is a dangling path stands in.
    Home h;
    // The parent has to exist before the link can be created in it; the link's own target must
    // not.
    std::filesystem::create_directories(h.dir.Sub("config"));
    std::filesystem::create_directory_symlink(h.dir.Sub("gone"), h.user());
    OptionMap options;
    EXPECT_NO_THROW(search_profile_folders(options, h.env));  // not a directory: skipped
    return;
  }
  Home h;
  WriteProfile(h.user() + "/p");
  // Without any permission bits the folder can be neither listed nor entered by a user other than
  // root, and the search must report that instead of finding no profiles.
  chmod(h.user().c_str(), 0);
  OptionMap options;
  EXPECT_THROW(search_profile_folders(options, h.env), LumasetException);
  // Gives the access back so that the temporary folder can be emptied. EXPECT_THROW does not end
  // the test when it fails, so this line is reached either way.
  chmod(h.user().c_str(), 0755);
}

TEST(ProfileStoreSettings, IniRules) {
  TempDir dir;
  // Only [config] and the defaults count: the stray percent sign in [other] would be an error in
  // [config] but is not looked at here. Chain needs two steps, since hooks first becomes
  // /opt/hooks and chain then /opt/hooks/x.
  WriteFile(dir.Sub("settings.ini"),
            "# comment\n; another\n[DEFAULT]\nbase = /opt\n\n[other]\nignored = %x\n"
            "[config]\n  Skip-Options : gamma  \nhooks = %(base)s/hooks\npercent = 100%%\nempty =\n"
            "chain = %(hooks)s/x\n");
  // An option already given is left alone, so the 100%% in the file does not show in the result.
  OptionMap options{{"--percent", "given"}};
  read_config(options, dir.path());
  // base appears as an option of its own, because entries of [DEFAULT] belong to every section. An
  // empty value is kept as an empty string, not dropped.
  EXPECT_EQ(options, (OptionMap{{"--skip-options", "gamma"},
                                {"--hooks", "/opt/hooks"},
                                {"--percent", "given"},
                                {"--empty", ""},
                                {"--chain", "/opt/hooks/x"},
                                {"--base", "/opt"}}));

  TempDir none;
  OptionMap untouched;
  // A folder without settings.ini is no error and leaves the options as they were; so does a file
  // that has no [config] section, below.
  read_config(untouched, none.path());
  EXPECT_TRUE(untouched.empty());

  TempDir other;
  WriteFile(other.Sub("settings.ini"), "[something]\nkey = v\n");
  read_config(untouched, other.path());
  EXPECT_TRUE(untouched.empty());
}

// The INI dialect people write: a comment after a section header, and
// values continued on more deeply indented lines.
TEST(ProfileStoreSettings, HeaderCommentsAndContinuationLines) {
  // A line continues a value when it is indented more deeply than the option's own line. After "
  // a = 1", a line with four blanks continues it, while one with two starts a new option.
  // Continued lines lose their indentation and are joined with a line feed. A blank line inside a
  // value stays as an empty line, a comment line vanishes, and blank lines at the end are cut,
  // which gives "a", an empty line and "b".
  struct Case {
    const char* name;
    std::string text;
    OptionMap expected;
  };
  const std::vector<Case> cases = {
      {"comment after the header", "[config] ; defaults for every run\ndefault = docked\n",
       {{"--default", "docked"}}},
      {"anything after the header's last bracket", "[config]  # here\nlist = 1\n", {{"--list", "1"}}},
      {"continuation line", "[config]\nskip-options = gamma,\n    crtc\ndebug = 1\n",
       {{"--skip-options", "gamma,\ncrtc"}, {"--debug", "1"}}},
      {"blank and comment lines inside a value", "[config]\nx = a\n\n  ; note\n  b\n\ny = c\n",
       {{"--x", "a\n\nb"}, {"--y", "c"}}},
      {"indented options after a header are options", "[config]\n  a = 1\n  b = 2\n", {{"--a", "1"}, {"--b", "2"}}},
      {"continuation of an indented option", "  [config]\n  a = 1\n    more\n  b = 2\n",
       {{"--a", "1\nmore"}, {"--b", "2"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    WriteFile(dir.Sub("settings.ini"), c.text);
    OptionMap options;
    read_config(options, dir.path());
    EXPECT_EQ(options, c.expected);
  }
}

// Files saved by an editor that ends lines with "\r\n" or "\r" read like
// their "\n" twins: the same outputs, names, EDIDs, options and settings.
TEST(ProfileStoreLoad, AnyLineEndReadsLikeTheLineFeedTwin) {
  // The text holds the spots where a leftover carriage return would show: a value with a trailing
  // blank, an empty line, words without a value such as primary and off, and a name at the end of
  // its line.
  const std::string config =
      "output HDMI1\nmode 1920x1080 \n# a comment\n\nrotate normal\nprimary\n"
      "output DP-2\noff\n"
      "output DUMMY0\nmode 800x600\npos 1920x0\n";
  const std::string setup = "  # fingerprint\n\nHDMI-1 " + kEdidA + "  \nDUMMY0 " + kEdidB + "\n";
  // The continued value and the empty line after it depend on where lines end, so they are part of
  // the comparison too.
  const std::string settings = "[config]\ndefault = docked\nskip-options = gamma,\n    crtc\n\ndebug = 1\n";
  auto with_ends = [](const std::string& text, const std::string& end) {
    std::string out;
    for (char c : text) out += c == '\n' ? end : std::string(1, c);
    return out;
  };
  // Writes the three files with the given line end and reads them back. The results are returned
  // by value, since the temporary folder is gone when the lambda returns.
  auto load = [&](const std::string& end) {
    TempDir dir;
    WriteFile(dir.Sub("p/config"), with_ends(config, end));
    WriteFile(dir.Sub("p/setup"), with_ends(setup, end));
    WriteFile(dir.Sub("settings.ini"), with_ends(settings, end));
    OptionMap options;
    read_config(options, dir.path());
    return std::make_pair(load_profiles(dir.path()).at("p").config, options);
  };
  const auto [lf_config, lf_options] = load("\n");
  // The line feed result is checked against fixed values first; otherwise three equally wrong or
  // empty results would pass as equal.
  ASSERT_EQ(lf_config.keys(), (std::vector<std::string>{"HDMI1", "DUMMY0"}));
  EXPECT_EQ(lf_config.at("DUMMY0").output, "DUMMY0");
  EXPECT_EQ(lf_options, (OptionMap{{"--default", "docked"}, {"--skip-options", "gamma,\ncrtc"}, {"--debug", "1"}}));
  for (const char* end : {"\r\n", "\r"}) {
    // PrintToString writes the line end as an escape sequence, so a failure message shows which
    // one was in use.
    SCOPED_TRACE(::testing::PrintToString(std::string(end)));
    const auto [config_read, options_read] = load(end);
    EXPECT_EQ(config_read, lf_config);
    // An assertion, since the loop looks up every name of the line feed result in this one.
    ASSERT_EQ(config_read.keys(), lf_config.keys());
    for (const auto& name : lf_config.keys()) {
      // A carriage return left at the end of a name, an EDID or an option value would make one of
      // these three differ.
      EXPECT_EQ(config_read.at(name).output, name);
      EXPECT_EQ(config_read.at(name).edid, lf_config.at(name).edid);
      EXPECT_EQ(config_read.at(name).options, lf_config.at(name).options) << name;
    }
    EXPECT_EQ(options_read, lf_options);
  }
}

// One output of each kind that saving treats differently: active with an EDID, off with an EDID,
// and off without one. The active one also carries "rotate normal", which is not written to the
// config file.
Configuration LaptopAndMonitor() {
  Configuration c;
  c.insert_or_assign("eDP-1", XrandrOutput("eDP-1", kEdidA,
                                           {{"mode", "1920x1080"}, {"pos", "0x0"}, {"primary", std::nullopt},
                                            {"rate", "60.00"}, {"crtc", "0"}, {"rotate", "normal"}}));
  c.insert_or_assign("HDMI-1", XrandrOutput("HDMI-1", kEdidB, {{"off", std::nullopt}}));
  c.insert_or_assign("DP-1", XrandrOutput("DP-1", std::nullopt, {{"off", std::nullopt}}));
  return c;
}

TEST(ProfileStoreSave, WritesBothFormatsAndRefusesToOverwrite) {
  TempDir dir;
  const std::string folder = dir.Sub("profiles/laptop");
  save_configuration(folder, "laptop", LaptopAndMonitor());
  // Outputs that are off come first, and the options of a block are in alphabetical order, not in
  // the order given above.
  EXPECT_EQ(ReadFile(folder + "/config"),
            "output DP-1\noff\noutput HDMI-1\noff\noutput eDP-1\ncrtc 0\nmode 1920x1080\npos 0x0\nprimary\nrate 60.00\n");
  // The setup file is sorted by name in byte order, capitals before small letters, and DP-1 has no
  // line because it has no EDID.
  EXPECT_EQ(ReadFile(folder + "/setup"), "HDMI-1 " + kEdidB + "\neDP-1 " + kEdidA + "\n");

  Configuration changed = LaptopAndMonitor();
  changed.at("HDMI-1") = XrandrOutput("HDMI-1", kEdidB, {{"mode", "800x600"}, {"pos", "1920x0"}});
  try {
    save_configuration(folder, "laptop", changed);
    FAIL() << "overwrote without force";
  } catch (const LumasetException& e) {
    EXPECT_EQ(e.message, "Refusing to overwrite config \"laptop\" without passing \"--force\"!");
  }
  // The refused save must leave the old file as it was, with HDMI-1 still off.
  EXPECT_NE(ReadFile(folder + "/config").find("output HDMI-1\noff\n"), std::string::npos);

  // A lone setup file is protected just the same.
  std::filesystem::remove(folder + "/config");
  EXPECT_THROW(save_configuration(folder, "laptop", changed), LumasetException);
  // The refusal comes before anything is written, so no new config appears beside the old setup
  // file.
  EXPECT_FALSE(std::filesystem::exists(folder + "/config"));

  save_configuration(folder, "laptop", changed, true);
  // Now that HDMI-1 is on, it follows eDP-1, although its name would sort first: active outputs go
  // by position, 0x0 before 1920x0.
  EXPECT_EQ(ReadFile(folder + "/config"),
            "output DP-1\noff\noutput eDP-1\ncrtc 0\nmode 1920x1080\npos 0x0\nprimary\nrate 60.00\n"
            "output HDMI-1\nmode 800x600\npos 1920x0\n");

  // What was saved loads back as the same layout.
  ProfileSet set = load_profiles(dir.Sub("profiles"));
  Configuration expected = changed;
  // Loading drops an output that is off and has no EDID, so DP-1 cannot come back from the saved
  // files.
  expected.erase("DP-1");
  EXPECT_EQ(set.at("laptop").config, expected);
}

// The parent of the profile folder is a regular file, so the folder cannot be created even by
// root, whom permission bits would not stop. The test accepts any standard exception.
TEST(ProfileStoreSave, UnwritableFolderIsASystemError) {
  TempDir dir;
  WriteFile(dir.Sub("file"), "x");
  EXPECT_THROW(save_configuration(dir.Sub("file/profile"), "profile", LaptopAndMonitor()), std::exception);
}

// DP-2 is inserted before DP-1, so the expected text shows that the setup lines are sorted and do
// not follow insertion.
TEST(ProfileStoreSave, SetupOrderAndPreSaveCheck) {
  Configuration c;
  c.insert_or_assign("DP-2", XrandrOutput("DP-2", kEdidB, {{"mode", "1x1"}}));
  c.insert_or_assign("DP-1", XrandrOutput("DP-1", kEdidA, {{"mode", "1x1"}}));
  c.insert_or_assign("HDMI-1", XrandrOutput("HDMI-1", std::nullopt, {{"off", std::nullopt}}));
  std::ostringstream setup;
  output_setup(c, setup);
  EXPECT_EQ(setup.str(), "DP-1 " + kEdidA + "\nDP-2 " + kEdidB + "\n");
  // HDMI-1 has no EDID either but is off, so it is no reason to refuse the save.
  EXPECT_FALSE(check_configuration_pre_save(c).has_value());

  // A closed laptop panel still in use has lost its EDID.
  c.insert_or_assign("eDP-1", XrandrOutput("eDP-1", std::nullopt, {{"mode", "1920x1080"}, {"pos", "0x0"}}));
  // The same missing EDID on an output with a mode gives a message that names the output and the
  // command to turn it off.
  EXPECT_EQ(check_configuration_pre_save(c),
            "`eDP-1' is not off (has a mode configured) but is disconnected (does not have an EDID).\n"
            "This typically means that it has been recently unplugged and then not properly disabled\n"
            "by the user. Please disable it (e.g. using `xrandr --output eDP-1 --off`) and then rerun\n"
            "this command.");
}

TEST(ProfileStoreMtime, UpdateMtime) {
  TempDir dir;
  WriteFile(dir.Sub("config"), "x");
  // The file is dated 1000 seconds after the epoch, so an update to the present is plainly later
  // and the test need not wait for the clock to move.
  struct timespec old_times[2] = {{1000, 0}, {1000, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, dir.Sub("config").c_str(), old_times, 0), 0);
  EXPECT_TRUE(update_mtime(dir.Sub("config")));
  EXPECT_GT(platform::ModificationTime(dir.Sub("config")), 1000.0);
  // A missing file is reported through the return value, not by an exception.
  EXPECT_FALSE(update_mtime(dir.Sub("missing")));
}

}  // namespace
}  // namespace lumaset
