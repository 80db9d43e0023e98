// The lumaset command run as a real process against a stand-in xrandr that
// prints a recorded verbose query of a laptop with an external monitor and
// records every other call: listing, ranks, blocking, loading by alias,
// saving, removing, option errors and exit statuses.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/version.h"
#include "tests/lumaset/cli_harness.h"
#include "tests/support/emulation.h"
#include "tests/support/temp_dir.h"

namespace lumaset_test {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;
using testing_support::ReadFile;
using testing_support::ReadLines;
using testing_support::WriteFile;

// Gives each test its own LumasetWorld whose xrandr is a script. SetUp then asks lumaset itself
// for the layout's fingerprint and config, and the tests build their profiles from those two
// texts, so a profile matches the layout unless the test alters it. The script replays the same
// layout however often lumaset changes it, so a test judges a load by the calls logged in Runs(),
// not by a later query.
class FrontEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    // The script prints this copy for -q, so it has to exist before the first lumaset run further
    // down.
    WriteFile(world_.Sub("layout.txt"),
              ReadFile(std::string(RELAYMON_TEST_FIXTURES) + "/xrandr/real/amd-laptop-sample_1.txt"));
    // The script branches on its first argument. Version and layout queries append the name of the
    // process that started them to Parents(). Any other call is logged to Runs() as one line with
    // its arguments joined by spaces, and exits with the number in the file "status", or with 0
    // while that file does not exist.
    WriteFile(world_.Sub("bin/xrandr"),
              "#!/bin/sh\n"
              "case \"$1\" in\n"
              "  -v) echo 'xrandr program version       1.5.0'; cat /proc/$PPID/comm >> '" + Parents() + "' ;;\n"
              "  -q) cat '" + world_.Sub("layout.txt") + "'; cat /proc/$PPID/comm >> '" + Parents() + "' ;;\n"
              "  *) echo \"$*\" >> '" + Runs() + "'; exit $(cat '" + world_.Sub("status") + "' 2>/dev/null || echo 0) ;;\n"
              "esac\n",
              0755);
    world_.env["PATH"] = world_.Sub("bin") + ":" + world_.env["PATH"];
    world_.env["DISPLAY"] = ":99";

    // A failed assertion here keeps the test body from running, so no test works with an empty
    // setup_ or config_. Both runs also leave entries in Parents(); a test that counts queries has
    // to delete that file first.
    RunResult fingerprint = world_.Run({"--fingerprint"});
    ASSERT_EQ(fingerprint.status, 0) << fingerprint.err;
    setup_ = fingerprint.out;
    RunResult config = world_.Run({"--config"});
    ASSERT_EQ(config.status, 0) << config.err;
    config_ = config.out;
  }

  std::string Runs() const { return world_.Sub("runs"); }
  // The program names of the processes that started the layout and version
  // queries.
  std::string Parents() const { return world_.Sub("parents"); }

  // The current layout's config with one line replaced.
  std::string ConfigWith(const std::string& from, const std::string& to) const {
    // Replaces the first occurrence only. If the text is missing, the expectation records it, and
    // replace() then throws std::out_of_range because npos lies past the end, so the test stops
    // instead of going on with an unchanged config.
    std::string c = config_;
    size_t at = c.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return c.replace(at, from.size(), to);
  }

  // Writes a profile and sets its config's modification time to `age`
  // seconds ago (profiles list newest first).
  void Profile(const std::string& name, const std::string& config, const std::string& setup, int age) {
    // The files have to be written before the time is set, since writing gives the config a fresh
    // modification time. An age of 0 means now; a larger age moves the profile further down the
    // listing.
    world_.WriteProfile(name, config, setup);
    timespec times[2];
    clock_gettime(CLOCK_REALTIME, &times[0]);
    times[0].tv_sec -= age;
    times[1] = times[0];
    utimensat(AT_FDCWD, (world_.UserFolder() + "/" + name + "/config").c_str(), times, 0);
  }

  // Four profiles: docked (the current layout), docked-alt (same monitors,
  // other position), wild (the panel's EDID as a pattern), laptop (lacks the
  // external monitor).
  void FourProfiles() {
    // Cuts the panel's EDID out of the fingerprint: skip the four characters of "eDP " and stop
    // before the line end. For "eDP abc\n" the line end is at 7, so 7 - 4 = 3 characters remain,
    // "abc".
    const std::string panel_line = setup_.substr(setup_.find("eDP "));
    const std::string panel_edid = panel_line.substr(4, panel_line.find('\n') - 4);
    // The ages 10, 20, 30 and 40 fix the listing order as docked, docked-alt, wild, laptop. Tests
    // compare whole listings, so changing an age or adding a profile here changes their expected
    // texts.
    Profile("docked", config_, setup_, 10);
    Profile("docked-alt", ConfigWith("pos 0x1080", "pos 1920x0"), setup_, 20);
    // Keeps the lines ahead of the panel's and shortens its EDID to 16 characters and an asterisk.
    // The position is one pixel off the real one, so the profile is detected without also counting
    // as current.
    Profile("wild", ConfigWith("pos 0x1080", "pos 0x1081"),
            setup_.substr(0, setup_.find("eDP ")) + "eDP " + panel_edid.substr(0, 16) + "*\n", 30);
    // The setup names the panel alone while HDMI-A-0 is connected too, so this profile exists but
    // is not detected.
    Profile("laptop", "output eDP\nmode 1920x1080\npos 0x0\n", "eDP " + panel_edid + "\n", 40);
  }

  LumasetWorld world_;
  std::string setup_;
  std::string config_;
};

TEST_F(FrontEnd, ListingShowsDetectionRanksAndCurrentProfiles) {
  FourProfiles();
  struct Case {
    std::vector<std::string> args;
    std::string out;
  };
  // Without an option the listing carries the marks; --list, --detected and --current print bare
  // names, narrowed to the matching profiles. The last two rows show arguments that still end in a
  // plain listing: a default without -c or --cycle, and two profile names instead of one.
  const std::vector<Case> cases = {
      {{},
       "docked (detected) (1st match) (current)\n"
       "docked-alt (detected) (2nd match)\n"
       "wild (detected) (3rd match)\n"
       "laptop\n"},
      {{"--list"}, "docked\ndocked-alt\nwild\nlaptop\n"},
      {{"--detected"}, "docked\ndocked-alt\nwild\n"},
      {{"--current"}, "docked\n"},
      {{"-d", "laptop"}, "docked (detected) (1st match) (current)\n"
                         "docked-alt (detected) (2nd match)\n"
                         "wild (detected) (3rd match)\n"
                         "laptop\n"},
      {{"docked", "laptop"}, "docked (detected) (1st match) (current)\n"
                             "docked-alt (detected) (2nd match)\n"
                             "wild (detected) (3rd match)\n"
                             "laptop\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    RunResult r = world_.Run(c.args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, c.out);
  }
  EXPECT_EQ(ReadFile(Runs()), "") << "listing must not change the layout";
}

// Profiles saved by an editor that ends lines with "\r\n" or "\r" load and
// list like their "\n" twins (detection and the current layout included).
TEST_F(FrontEnd, ProfilesWithAnyLineEndListLikeTheirLineFeedTwins) {
  FourProfiles();
  // The settings file takes part in the conversion below, so its parser meets the other line ends
  // as well.
  WriteFile(world_.UserFolder() + "/settings.ini", "[config]\ndefault = laptop\n");
  const RunResult lf = world_.Run({});
  ASSERT_EQ(lf.status, 0) << lf.err;
  ASSERT_EQ(lf.out,
            "docked (detected) (1st match) (current)\n"
            "docked-alt (detected) (2nd match)\n"
            "wild (detected) (3rd match)\n"
            "laptop\n");
  const std::vector<std::string> files = {"docked/config", "docked/setup", "docked-alt/config", "docked-alt/setup",
                                          "wild/config",   "wild/setup",   "laptop/config",     "laptop/setup",
                                          "settings.ini"};
  std::map<std::string, std::string> twins;
  // The "\n" texts are kept in memory so that the second round converts the originals and not the
  // files the first round has already rewritten.
  for (const auto& f : files) twins[f] = ReadFile(world_.UserFolder() + "/" + f);
  for (const std::string end : {"\r\n", "\r"}) {
    SCOPED_TRACE(::testing::PrintToString(end));
    for (const auto& f : files) {
      const std::string path = world_.UserFolder() + "/" + f;
      // The times are read before the file is rewritten. Otherwise the configs would all become
      // new and the newest-first order would depend on the order of this loop.
      struct stat st {};
      ASSERT_EQ(stat(path.c_str(), &st), 0) << path;
      std::string text;
      // Each line feed becomes the whole line end under test: "a\nb\n" turns into "a\r\nb\r\n" in
      // the first round and into "a\rb\r" in the second.
      for (char c : twins[f]) text += c == '\n' ? end : std::string(1, c);
      WriteFile(path, text);
      const timespec times[2] = {st.st_mtim, st.st_mtim};  // the listing order stays
      utimensat(AT_FDCWD, path.c_str(), times, 0);
    }
    const RunResult r = world_.Run({});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, lf.out);
    EXPECT_EQ(world_.Run({"--list"}).out, "docked\ndocked-alt\nwild\nlaptop\n");
  }
}

TEST_F(FrontEnd, BlockedProfilesAreMarkedOrLeftOutAndSeeTheCurrentProfiles) {
  FourProfiles();
  // A block script that exits with 0 blocks its profile. This one also logs the two variables it
  // was given, which shows whether the current profiles were already known when it ran. It needs
  // the executable mode.
  WriteFile(world_.UserFolder() + "/docked-alt/block",
            "#!/bin/sh\necho \"$LUMASET_CURRENT_PROFILE|$LUMASET_CURRENT_PROFILES\" >> '" + world_.Sub("block.log") +
                "'\nexit 0\n",
            0755);
  RunResult listed = world_.Run({});
  // The blocked profile loses its detected mark but still takes up its rank: wild stays the 3rd
  // match and does not move up to 2nd.
  EXPECT_EQ(listed.out,
            "docked (detected) (1st match) (current)\n"
            "docked-alt (blocked)\n"
            "wild (detected) (3rd match)\n"
            "laptop\n");
  // A single line means the script ran once in the listing above. The log is read before the next
  // run, which may call the script again.
  EXPECT_EQ(ReadLines(world_.Sub("block.log")), (std::vector<std::string>{"docked|docked"}));
  EXPECT_EQ(world_.Run({"--list"}).out, "docked\nwild\nlaptop\n");

  // A blocked profile is still loaded when named.
  RunResult named = world_.Run({"--load", "docked-alt"});
  EXPECT_EQ(named.status, 0) << named.err;
  EXPECT_NE(ReadFile(Runs()).find("--pos 1920x0"), std::string::npos);
}

TEST_F(FrontEnd, ChangeAndCycleChooseTheBestDetectedProfile) {
  FourProfiles();
  // The best detected profile is docked, which is already the current layout, so the run ends with
  // status 0 and a note on standard error. With -f the same choice is applied anyway.
  RunResult change = world_.Run({"-c"});
  EXPECT_EQ(change.status, 0);
  EXPECT_EQ(change.err, "Config already loaded\n");
  EXPECT_EQ(ReadFile(Runs()), "");

  RunResult forced = world_.Run({"-c", "-f"});
  EXPECT_EQ(forced.status, 0) << forced.err;
  EXPECT_NE(ReadFile(Runs()).find("--pos 0x1080"), std::string::npos);
  fs::remove(Runs());

  // --cycle skips the current profile; the candidates are ordered oldest
  // first, so the ranks change too.
  RunResult cycle = world_.Run({"--cycle"});
  EXPECT_EQ(cycle.status, 0) << cycle.err;
  // The position tells which profile was loaded: 1920x0 belongs to docked-alt, while docked would
  // show 0x1080 and wild 0x1081.
  EXPECT_NE(ReadFile(Runs()).find("--pos 1920x0"), std::string::npos) << cycle.out;
}

TEST_F(FrontEnd, DefaultProfileOnlyWithChangeOrCycle) {
  // The setup starts at the panel's line and so lacks HDMI-A-0. As the sole profile is not
  // detected, -c has nothing to choose and has to fall back to the default.
  Profile("laptop", "output eDP\nmode 1920x1080\npos 0x0\n",
          setup_.substr(setup_.find("eDP ")), 40);
  RunResult listed = world_.Run({"--default", "off"});
  EXPECT_EQ(listed.out, "laptop\n");
  EXPECT_EQ(ReadFile(Runs()), "");

  // The same default that the plain listing ignored now takes effect. "off" has no profile folder
  // here; it is a built-in layout that switches off both outputs, which leaves a screen size of
  // 0x0. The first output line is still the listing.
  RunResult fallback = world_.Run({"-c", "--default", "off", "--dry-run"});
  EXPECT_EQ(fallback.status, 0) << fallback.err;
  EXPECT_EQ(fallback.out,
            "laptop\n"
            "xrandr --fb 0x0 --output eDP --off \n"
            "xrandr --fb 0x0 --output HDMI-A-0 --off \n");
}

TEST_F(FrontEnd, SymlinkedAliasesLoadTheirTarget) {
  FourProfiles();
  // The links cover three kinds of target: a real profile, the built-in layout "vertical", which
  // has no folder, and a name that is neither. Creating a link does not check its target, so the
  // last two dangle on disk and differ only in what lumaset makes of the name.
  fs::create_symlink("docked-alt", world_.UserFolder() + "/work");
  fs::create_symlink("vertical", world_.UserFolder() + "/stack");
  fs::create_symlink("nowhere", world_.UserFolder() + "/gone");

  RunResult work = world_.Run({"--debug", "--dry-run", "--load", "work"});
  EXPECT_EQ(work.status, 0) << work.err;
  EXPECT_EQ(work.out.substr(0, work.out.find('\n')), "'work' symlinked to 'docked-alt'");
  EXPECT_EQ(work.out.find("Going to run:"), std::string::npos);

  RunResult stack = world_.Run({"--dry-run", "stack"});
  EXPECT_EQ(stack.status, 0) << stack.err;
  // In a vertical stack an output 1080 pixels high pushes the next one down to y = 1080, hence
  // 0x1080.
  EXPECT_NE(stack.out.find("--pos 0x1080"), std::string::npos) << stack.out;

  RunResult gone = world_.Run({"gone"});
  EXPECT_EQ(gone.status, 1);
  // rfind(text, 0) looks for a match at position 0 alone, so this is a test for the beginning of
  // the message. The other tests use the same form where more text may follow.
  EXPECT_EQ(gone.err.rfind("Failed to load profile 'gone': Profile not found", 0), 0u) << gone.err;
  EXPECT_EQ(ReadFile(Runs()), "");
}

TEST_F(FrontEnd, SkipOptionsIgnoresTheNamedOptions) {
  // The profile differs from the current layout in its gamma line alone, so it is detected but not
  // current until gamma is left out of the comparison.
  Profile("tinted", ConfigWith("output eDP\n", "output eDP\ngamma 1.0:0.9:1.0\n"), setup_, 10);
  EXPECT_EQ(world_.Run({}).out, "tinted (detected)\n");
  // The option takes a comma-separated list; the space after the comma and the dashes before
  // "crtc" do not keep gamma from being skipped.
  EXPECT_EQ(world_.Run({"--skip-options", "gamma, --crtc"}).out, "tinted (detected) (current)\n");
}

TEST_F(FrontEnd, SavingRefusesReservedNamesAndOverwritesOnlyWithForce) {
  RunResult reserved = world_.Run({"--save", "off"});
  EXPECT_EQ(reserved.status, 1);
  EXPECT_EQ(reserved.err.rfind("Cannot save current configuration as profile 'off':\n"
                               "This configuration name is a reserved virtual configuration.",
                               0),
            0u)
      << reserved.err;

  ASSERT_EQ(world_.Run({"-s", "home"}).status, 0);
  // Saving stores the very bytes that --config and --fingerprint print. FourProfiles relies on
  // this when it writes those outputs as profile files.
  EXPECT_EQ(ReadFile(world_.UserFolder() + "/home/config"), config_);
  EXPECT_EQ(ReadFile(world_.UserFolder() + "/home/setup"), setup_);

  // The -f that makes -c load the current profile again does not permit overwriting; saving over a
  // profile takes the long --force.
  RunResult refused = world_.Run({"--save", "home", "-f"});
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.err.rfind("Refusing to overwrite config \"home\" without passing \"--force\"!", 0), 0u)
      << refused.err;

  RunResult forced = world_.Run({"--save", "home", "--force"});
  EXPECT_EQ(forced.status, 0) << forced.err;
  EXPECT_EQ(forced.out, "Saved current configuration as profile 'home'\n");

  // The short form wins over the long one; --fingerprint comes before saving.
  RunResult both = world_.Run({"--save", "long", "-s", "short", "--fingerprint"});
  EXPECT_EQ(both.out, setup_);
  EXPECT_FALSE(fs::exists(world_.UserFolder() + "/short"));
  ASSERT_EQ(world_.Run({"--save", "long", "-s", "short"}).status, 0);
  EXPECT_TRUE(fs::exists(world_.UserFolder() + "/short/config"));
  EXPECT_FALSE(fs::exists(world_.UserFolder() + "/long"));
}

TEST_F(FrontEnd, RemovingAsksBeforeDeletingExtraFiles) {
  struct Case {
    const char* name;
    bool extra_file;
    std::string input;
    int status;
    std::string out;
    bool kept;
  };
  const std::string asked =
      "Profile folder 'p' contains the following additional files:\n---\nnotes\n---\n"
      "Do you really want to remove profile 'p'? If so, type 'yes': ";
  // Answering anything but "yes" is a normal outcome: the profile stays and the status is 0. Input
  // that ends without an answer is a failure with status 1, and the output stops right after the
  // question. Spaces around "yes" are ignored. A profile without extra files is removed without
  // asking, so its empty input does no harm.
  const std::vector<Case> cases = {
      {"no extra files", false, "", 0, "Removed profile 'p'\n", false},
      {"answered yes", true, "  yes \n", 0, asked + "Removed profile 'p'\n", false},
      {"answered y", true, "y\n", 0, asked + "Profile 'p' was not removed\n", true},
      {"no answer at all", true, "", 1, asked, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Profile("p", config_, setup_, 0);
    if (c.extra_file) WriteFile(world_.UserFolder() + "/p/notes", "keep me");
    RunResult r = world_.Run({"--remove", "p"}, c.input);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(fs::exists(world_.UserFolder() + "/p/config"), c.kept);
    if (c.status == 1) {
      EXPECT_EQ(r.err.rfind("Failed to remove profile 'p'", 0), 0u) << r.err;
    }
    // Profiles that were kept would carry their "notes" file into the next case, so the folder is
    // cleared either way.
    fs::remove_all(world_.UserFolder() + "/p");
  }

  RunResult missing = world_.Run({"-r", "nothing"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.err.rfind("Cannot remove profile 'nothing':\nThis profile does not exist.", 0), 0u);
  RunResult reserved = world_.Run({"-r", "common"});
  EXPECT_EQ(reserved.status, 1);
  EXPECT_EQ(reserved.err.rfind("Cannot remove profile 'common':\n"
                               "This configuration name is a reserved virtual configuration.",
                               0),
            0u);
}

TEST_F(FrontEnd, FailedXrandrRunsEndWithTheApplyFailure) {
  FourProfiles();
  // Only the branch for layout changes reads this file. The queries go on working, so the run gets
  // as far as applying the profile before it fails.
  WriteFile(world_.Sub("status"), "1\n");
  RunResult r = world_.Run({"docked-alt"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err.rfind("Failed to apply profile 'docked-alt'", 0), 0u) << r.err;
  EXPECT_NE(r.err.find("Command failed: xrandr --fb"), std::string::npos) << r.err;
  // One paired run, retried once, then nothing more.
  EXPECT_EQ(ReadLines(Runs()).size(), 2u);
}

TEST_F(FrontEnd, EarlyOptionsAndTheirStatuses) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::map<std::string, std::string> env;
    int status;
    std::string out;
    std::string err;
  };
  // The prefix "--c" fits four long options, so parsing fails and names them all; usage errors end
  // with status 64. The refusal of --batch goes to standard output with status 0.
  const std::vector<Case> cases = {
      {"version", {"--version"}, {}, 0, "lumaset " + std::string(platform::LUMASET_VERSION) + "\n", ""},
      {"ambiguous option", {"--c"}, {}, 64, "",
       "Failed to parse options: option --c not a unique prefix (--change, --cycle, --current, --config).\n"
       "Use --help to get usage information.\n"},
      {"current and detected", {"--current", "--detected"}, {}, 64, "",
       "--current and --detected are mutually exclusive.\n"},
      {"batch with a display", {"--batch"}, {}, 0,
       "--batch mode can only be used by root and if $DISPLAY is unset\n", ""},
      {"started by the batch mode", {"--list"}, {{"LUMASET_BATCH_PID", "1"}}, 0,
       "lumaset running as user root (started from batch instance)\n", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto env = world_.env;
    for (const auto& [k, v] : c.env) env[k] = v;
    // Calls RunProgram directly because world_.Run uses the shared environment, while a case may
    // add variables to its own copy.
    RunResult r = RunProgram(LumasetProgram(), c.args, env, "", world_.Sub("home"));
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
  }
}

TEST_F(FrontEnd, UnexpectedFailureAsksForAReportAndEndsAbnormallyWithoutACoreFile) {
  // The panel's pattern holds two asterisks where one is the most allowed. It is met while the
  // listing compares setups with the layout, so the plain run below is enough to raise the
  // exception.
  Profile("broken", config_, setup_.substr(0, setup_.find("eDP ")) + "eDP a*b*c\n", 0);
  // Even where core files are allowed, none is left behind.
  rlimit before{};
  getrlimit(RLIMIT_CORE, &before);
  const rlimit unlimited{RLIM_INFINITY, RLIM_INFINITY};
  // Resource limits are inherited through fork and execve, so the raised one reaches lumaset. It
  // is put back right after the run to leave the rest of the test process as it was.
  setrlimit(RLIMIT_CORE, &unlimited);
  RunResult r = world_.Run({});
  setrlimit(RLIMIT_CORE, &before);
  // RunProgram sets the status only for a process that exits by itself; one ended by a signal
  // leaves it at -1 and fills in the signal instead.
  EXPECT_EQ(r.status, -1);
  EXPECT_EQ(r.signal, SIGABRT);
  EXPECT_FALSE(r.core_dumped);
  for (const auto& entry : fs::directory_iterator(world_.Sub("home")))
    EXPECT_FALSE(entry.path().filename().string().starts_with("core")) << entry.path();
  const std::string start =
      "Unhandled exception (Only patterns with a single asterisk are supported, a*b*c is invalid). "
      "Please report this as a bug at ";
  const std::string err = testing_support::WithoutEmulatorReport(r.err);
  EXPECT_EQ(err.rfind(start, 0), 0u) << r.err;
  EXPECT_EQ(err.substr(err.size() - 2), ".\n");
  EXPECT_EQ(err.find('\n'), err.size() - 1) << "one line";
}

// The layout and version queries are started by lumaset itself, not
// through a shell.
TEST_F(FrontEnd, XrandrQueriesRunWithoutAShell) {
  FourProfiles();
  // Drops the entries that the two runs in SetUp left behind, so that only the queries of the next
  // run are counted.
  std::remove(Parents().c_str());
  RunResult r = world_.Run({"--dry-run", "laptop"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(ReadLines(Parents()), (std::vector<std::string>{"lumaset", "lumaset"}));
}

// Output that cannot be written (here: to a full device) fails the run.
TEST_F(FrontEnd, OutputThatCannotBeWrittenIsAnError) {
  FourProfiles();
  const std::vector<std::vector<std::string>> cases = {
      {"--fingerprint"}, {"--config"}, {"--dry-run", "laptop"}, {"--list"}, {}, {"--help"}, {"--version"}};
  for (const auto& args : cases) {
    SCOPED_TRACE(args.empty() ? "listing" : args.front());
    // The shell serves to redirect the output. After -c and the script, the next argument becomes
    // $0, here the program, and the rest become $@. Because exec replaces the shell, the status
    // and the error text checked below are those of lumaset.
    std::vector<std::string> shell_args = {"-c", "exec \"$0\" \"$@\" > /dev/full", LumasetProgram()};
    shell_args.insert(shell_args.end(), args.begin(), args.end());
    RunResult r = RunProgram("/bin/sh", shell_args, world_.env, "", world_.Sub("home"));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err.rfind("Failed to write to standard output", 0), 0u) << r.err;
  }
  // The same option works with a writable output, so the failures above come from the full device
  // and not from the setup.
  RunResult fine = world_.Run({"--fingerprint"});
  EXPECT_EQ(fine.status, 0) << fine.err;
}

// Every file and folder of the test world, for "nothing was written".
std::vector<std::string> Tree(const std::string& root) {
  // Directory iteration has no fixed order, so the paths are sorted to make two snapshots
  // comparable. File contents are not part of the result.
  std::vector<std::string> paths;
  for (const auto& entry : fs::recursive_directory_iterator(root)) paths.push_back(entry.path().string());
  std::sort(paths.begin(), paths.end());
  return paths;
}

// A name that would reach another folder than its own profile folder is
// refused for every option that takes a profile name, before xrandr, a hook
// or a file is touched.
TEST_F(FrontEnd, ProfileNamesThatNameAnotherPlaceAreRefused) {
  FourProfiles();
  // The hook leaves a file when it runs. Together with the deleted Parents() file, whose entries
  // come from SetUp, this lets the end of the test tell whether a hook or a query was started.
  WriteFile(world_.UserFolder() + "/predetect", "#!/bin/sh\necho ran >> '" + world_.Sub("hook") + "'\n", 0755);
  std::remove(Parents().c_str());
  struct Name {
    std::string text;
    std::string problem;
  };
  const std::vector<Name> names = {
      {"home/office", "a profile name may not hold \"/\""},
      {"../evil", "a profile name may not hold \"/\""},
      {"/tmp/elsewhere", "a profile name may not hold \"/\""},
      {"..", "a profile name may not be \".\" or \"..\""},
      {".", "a profile name may not be \".\" or \"..\""},
      {"", "a profile name may not be empty"},
  };
  struct Option {
    std::vector<std::string> args;  // the name follows
    std::string given;
  };
  // The message names the long option even when the short one was given, and a bare name is called
  // "the profile to load". Each option is tried with each bad name.
  const std::vector<Option> options = {
      {{"--save"}, "--save"},     {{"-s"}, "--save"},   {{"--load"}, "--load"},
      {{"--remove"}, "--remove"}, {{"-r"}, "--remove"}, {{"-c", "--default"}, "--default"},
      {{}, "the profile to load"},
  };
  const std::vector<std::string> before = Tree(world_.Sub(""));
  for (const auto& option : options) {
    for (const auto& name : names) {
      if (name.text.empty() && option.given == "--default") continue;  // an empty default is no default
      SCOPED_TRACE(option.given + " '" + name.text + "'");
      std::vector<std::string> args = option.args;
      args.push_back(name.text);
      RunResult r = world_.Run(args);
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.out, "");
      EXPECT_EQ(r.err, "Invalid profile name '" + name.text + "' (" + option.given + "): " + name.problem + ".\n");
    }
  }
  EXPECT_EQ(Tree(world_.Sub("")), before) << "something was written";

  // From settings.ini the option is named as the file spells it.
  WriteFile(world_.UserFolder() + "/settings.ini", std::string("[config]\ndefault=../evil\n"));
  // The default plays no part in --list, yet the name from the settings file is checked and ends
  // the run.
  RunResult setting = world_.Run({"--list"});
  EXPECT_EQ(setting.status, 1);
  EXPECT_EQ(setting.err, "Invalid profile name '../evil' (default in settings.ini): a profile name may not hold \"/\".\n");
  // The s suffix makes a std::string that keeps the NUL. As a plain literal the text would end
  // after "save=a" and the name would be valid.
  WriteFile(world_.UserFolder() + "/settings.ini", "[config]\nsave=a\0b\n"s);
  RunResult nul = world_.Run({"--list"});
  EXPECT_EQ(nul.status, 1);
  EXPECT_EQ(nul.err, "Invalid profile name 'a\\0b' (save in settings.ini): a profile name may not hold a NUL character.\n");
  EXPECT_FALSE(fs::exists(world_.Sub("hook"))) << "a hook ran";
  EXPECT_FALSE(fs::exists(Parents())) << "xrandr ran";

  // Dots that are not a whole "." or ".." make an ordinary name; an empty
  // default is no default.
  WriteFile(world_.UserFolder() + "/settings.ini", "[config]\ndefault=\n");
  RunResult dots = world_.Run({"--save", "..."});
  EXPECT_EQ(dots.status, 0) << dots.err;
  EXPECT_TRUE(fs::exists(world_.UserFolder() + "/.../config"));
}

// Without an X display (on ssh, in a service) the profiles can still be
// listed and removed; what needs the layout ends with one line naming the
// cause, before anything runs or is written.
TEST_F(FrontEnd, WithoutADisplayListingAndRemovingWorkAndTheRestSaysWhy) {
  FourProfiles();
  Profile("old", config_, setup_, 50);
  WriteFile(world_.UserFolder() + "/predetect", "#!/bin/sh\necho ran >> '" + world_.Sub("hook") + "'\n", 0755);
  RunResult help_with_display = world_.Run({"--help"});
  std::remove(Parents().c_str());
  // An unset and an empty DISPLAY are both refused but are worded differently, so each gets its
  // own environment.
  auto without_display = world_.env;
  without_display.erase("DISPLAY");
  auto empty_display = world_.env;
  empty_display["DISPLAY"] = "";
  auto run = [&](const std::map<std::string, std::string>& env, const std::vector<std::string>& args) {
    return RunProgram(LumasetProgram(), args, env, "", world_.Sub("home"));
  };
  const std::string warning = "Warning: no X display: DISPLAY is not set; nothing can be detected.\n";
  const std::string names = "docked\ndocked-alt\nwild\nlaptop\nold\n";

  RunResult list = run(without_display, {"--list"});
  EXPECT_EQ(list.status, 0) << list.err;
  EXPECT_EQ(list.out, names);
  EXPECT_EQ(list.err, warning);
  RunResult plain = run(without_display, {});
  EXPECT_EQ(plain.status, 0) << plain.err;
  EXPECT_EQ(plain.out, names) << "nothing is detected or current";
  EXPECT_EQ(plain.err, warning);
  RunResult removed = run(without_display, {"--remove", "old"});
  EXPECT_EQ(removed.status, 0) << removed.err;
  EXPECT_EQ(removed.out, "Removed profile 'old'\n");
  EXPECT_EQ(removed.err, warning);
  EXPECT_FALSE(fs::exists(world_.UserFolder() + "/old"));
  RunResult help = run(without_display, {"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out, help_with_display.out) << "the help is the same with and without a display";
  EXPECT_EQ(help.err, "");

  // Taken after "old" was removed on purpose, so that any difference at the end comes from the
  // runs that are expected to fail.
  const std::vector<std::string> before = Tree(world_.Sub(""));
  // Dry runs and the built-in "horizontal" are included because they need the outputs of the
  // layout too, even though they read no profile or change nothing.
  const std::vector<std::vector<std::string>> need_layout = {
      {"--fingerprint"}, {"--config"}, {"--save", "new"}, {"--load", "docked"}, {"docked"}, {"--change"},
      {"--cycle"},       {"--current"}, {"--detected"},  {"--dry-run", "laptop"}, {"--load", "horizontal"}};
  for (const auto& args : need_layout) {
    SCOPED_TRACE(testing::PrintToString(args));
    RunResult r = run(without_display, args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "Failed to read the display layout: no X display: DISPLAY is not set\n");
  }
  RunResult empty = run(empty_display, {"--fingerprint"});
  EXPECT_EQ(empty.status, 1);
  EXPECT_EQ(empty.err, "Failed to read the display layout: no X display: DISPLAY is empty\n");
  EXPECT_EQ(run(empty_display, {"--list"}).err, "Warning: no X display: DISPLAY is empty; nothing can be detected.\n");

  EXPECT_EQ(Tree(world_.Sub("")), before) << "something was written";
  EXPECT_FALSE(fs::exists(world_.Sub("hook"))) << "\"predetect\" ran without a display";
  EXPECT_FALSE(fs::exists(Parents())) << "xrandr ran without a display";
}

TEST_F(FrontEnd, ClosedLidDropsThePanelFromTheFingerprint) {
  // Without a lid file the panel is part of the fingerprint. This is checked first, since its
  // absence later would otherwise prove nothing.
  ASSERT_NE(setup_.find("eDP"), std::string::npos) << setup_;
  WriteFile(world_.Sub("lid/LID0/state"), "state:      closed\n");
  RunResult closed = world_.Run({"--fingerprint"});
  ASSERT_EQ(closed.status, 0) << closed.err;
  EXPECT_EQ(closed.out.find("eDP"), std::string::npos) << closed.out;
  EXPECT_NE(closed.out.find("HDMI-A-0"), std::string::npos) << closed.out;
}

}  // namespace
}  // namespace lumaset_test
