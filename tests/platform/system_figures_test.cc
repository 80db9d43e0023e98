/*
 * Checks the readers of CPU, memory, swap, load, boot time, disk and mount figures. Most of them
 * take the root of a /proc tree as an argument, so the tests point them at a recorded tree or at a
 * temporary folder holding a single file written for the case. A figure that cannot be read comes
 * back empty rather than as zero. The usage meter is the one object with memory: each reading is
 * measured against the one before it.
 */
#include "platform/system_figures.h"

#include <gtest/gtest.h>

#include <sys/mount.h>

#include "tests/support/temp_dir.h"

namespace {

using testing_support::TempDir;
using testing_support::WriteFile;

const std::string kProc = std::string(RELAYMON_TEST_FIXTURES) + "/proc-sys/proc";

TEST(SystemFigures, RecordedTreeGivesEveryFigure) {
  EXPECT_EQ(platform::LogicalCpuCount(kProc), 4);

  auto mem = platform::ReadMemory(kProc);
  ASSERT_TRUE(mem);
  // The file counts in kB, the result in bytes. The ull suffix matters: 8000000 * 1024 does not
  // fit into 32 bits.
  EXPECT_EQ(mem->total, 8000000ull * 1024);
  EXPECT_EQ(mem->available, 5240000ull * 1024);
  // Used is total minus available: (8000000 - 5240000) / 8000000 = 34.5 %.
  EXPECT_EQ(mem->percent, 34.5);

  auto swap = platform::ReadSwap(kProc);
  ASSERT_TRUE(swap);
  EXPECT_EQ(swap->percent, 25.0);

  auto load = platform::ReadLoadAverages(kProc);
  ASSERT_TRUE(load);
  EXPECT_EQ(load->one, 0.52);
  EXPECT_EQ(load->five, 0.40);
  EXPECT_EQ(load->fifteen, 0.30);

  EXPECT_EQ(platform::ReadBootTime(kProc), 1700000000);

  auto cpu = platform::ReadCpuTimes(kProc);
  ASSERT_TRUE(cpu);
  // user..steal summed; idle + iowait are not busy.
  EXPECT_EQ(cpu->total, 104550u + 1203 + 40211 + 8123345 + 5120 + 0 + 2310 + 0);
  // Leaves user, nice, system and the interrupt counters: 104550 + 1203 + 40211 + 2310 = 148274.
  EXPECT_EQ(cpu->busy, cpu->total - 8123345 - 5120);
}

TEST(SystemFigures, UnreadableOrMalformedFiguresAreEmpty) {
  using Probe = bool (*)(const std::string&);
  // Lambdas without captures convert to plain function pointers, so readers with different result
  // types fit into one table.
  Probe load = [](const std::string& p) { return platform::ReadLoadAverages(p).has_value(); };
  Probe mem = [](const std::string& p) { return platform::ReadMemory(p).has_value(); };
  Probe cpus = [](const std::string& p) { return platform::LogicalCpuCount(p).has_value(); };
  Probe times = [](const std::string& p) { return platform::ReadCpuTimes(p).has_value(); };
  Probe boot = [](const std::string& p) { return platform::ReadBootTime(p).has_value(); };
  struct Case {
    const char* name;
    const char* file;  // written into an empty /proc; nullptr: nothing
    const char* text;
    Probe present;
  };
  // A MemTotal of zero counts as unreadable, since a percentage would divide by it. "cpu  1 2 3"
  // stops before the fourth counter, which is idle.
  const Case cases[] = {
      {"no loadavg", nullptr, nullptr, load},
      {"loadavg of words", "loadavg", "high medium low 1/2 3\n", load},
      {"loadavg too short", "loadavg", "0.5 0.4\n", load},
      {"no meminfo", nullptr, nullptr, mem},
      {"meminfo without MemTotal", "meminfo", "MemFree: 10 kB\nSwapFree: 5 kB\n", mem},
      {"MemTotal of zero", "meminfo", "MemTotal: 0 kB\nMemAvailable: 0 kB\n", mem},
      {"no stat for the CPU count", nullptr, nullptr, cpus},
      {"stat without cpuN lines", "stat", "cpu  1 2 3 4\nintr 5\n", cpus},
      {"cpu line with a bad counter", "stat", "cpu  1 x 3 4 5\ncpu0 1 2 3 4\n", times},
      {"cpu line too short", "stat", "cpu  1 2 3\n", times},
      {"stat without btime", "stat", "cpu  1 2 3 4\n", boot},
      {"btime not a number", "stat", "btime soon\n", boot},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh folder for each case, so no file of an earlier case can supply the figure.
    TempDir dir;
    if (c.file) WriteFile(dir.Sub(c.file), c.text);
    EXPECT_FALSE(c.present(dir.path()));
  }
}

TEST(SystemFigures, MemoryAndSwapEdgeCases) {
  TempDir dir;
  // An old kernel without MemAvailable: free + buffers + cache stand in.
  WriteFile(dir.Sub("meminfo"),
            "MemTotal: 1000 kB\nMemFree: 100 kB\nBuffers: 50 kB\nCached: 100 kB\n"
            "SwapTotal: 0 kB\nSwapFree: 0 kB\n");
  auto mem = platform::ReadMemory(dir.path());
  ASSERT_TRUE(mem);
  // 100 + 50 + 100 = 250 kB available of 1000, hence 75 % used.
  EXPECT_EQ(mem->available, 250u * 1024);
  EXPECT_EQ(mem->percent, 75.0);
  // No swap configured is 0 %, not a division by zero.
  auto swap = platform::ReadSwap(dir.path());
  ASSERT_TRUE(swap);
  EXPECT_EQ(swap->percent, 0.0);

  // Missing swap lines differ from a swap total of zero: the former gives no figure, the latter 0
  // %.
  WriteFile(dir.Sub("meminfo"), "MemTotal: 1000 kB\nMemAvailable: 100 kB\n");
  EXPECT_FALSE(platform::ReadSwap(dir.path()));
  EXPECT_EQ(platform::ReadMemory(dir.path())->percent, 90.0);
}

TEST(SystemFigures, CpuUsageMeterMeasuresSincePreviousReading) {
  TempDir dir;
  // Sets the first counter (user) and the fourth (idle) and leaves the others at zero, so busy
  // time equals `user`.
  auto stat = [&](unsigned user, unsigned idle) {
    WriteFile(dir.Sub("stat"), "cpu  " + std::to_string(user) + " 0 0 " + std::to_string(idle) +
                                   " 0 0 0 0 0 0\ncpu0 0 0 0 0\n");
  };
  stat(100, 900);
  platform::CpuUsageMeter meter(dir.path());  // first reading at construction
  stat(130, 970);
  EXPECT_EQ(meter.Percent(), 30.0);  // 30 busy of 100 ticks
  stat(130, 970);
  EXPECT_EQ(meter.Percent(), 0.0);  // no tick passed
  stat(131, 972);
  // One busy tick of three since the last reading: 33.33..., rounded to one decimal.
  EXPECT_EQ(meter.Percent(), 33.3);
  stat(10, 10);  // counters went backwards (a new boot, a replaced tree)
  EXPECT_EQ(meter.Percent(), 0.0);
  WriteFile(dir.Sub("stat"), "garbage\n");
  EXPECT_FALSE(meter.Percent());
}

TEST(SystemFigures, RoundToOneDecimalFollowsTheExactBinaryValue) {
  struct Case {
    double in;
    double out;
  };
  // Scaling by ten first would lose the difference: 0.35 * 10 and 0.45 * 10 come out as exactly
  // 3.5 and 4.5, and half-to-even would turn both into 0.4.
  const Case cases[] = {
      {0.52 / 4 * 100, 13.0},  // 13.000000000000002
      {0.25, 0.2},             // exact half: to even
      {0.75, 0.8},             // exact half: to even
      {1.25, 1.2},
      {0.35, 0.3},  // stored just below .35
      {0.45, 0.5},  // stored just above .45
      {99.96, 100.0},
      {0.0, 0.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(platform::RoundToOneDecimal(c.in), c.out);
  }
}

TEST(SystemFigures, DiskUsageOfAPath) {
  TempDir dir;
  auto usage = platform::DiskUsagePercent(dir.path());
  ASSERT_TRUE(usage);
  EXPECT_GE(*usage, 0.0);
  EXPECT_LE(*usage, 100.0);
  EXPECT_FALSE(platform::DiskUsagePercent(dir.Sub("not-mounted/here")));
}

// A bind mount for the test's life, when this process may mount at all.
class BindMount {
 public:
  // Mounting needs privileges, so a refusal is only remembered; the caller asks mounted() and
  // skips.
  BindMount(const std::string& from, const std::string& to)
      : to_(to), mounted_(mount(from.c_str(), to.c_str(), nullptr, MS_BIND, nullptr) == 0) {}
  ~BindMount() {
    // MNT_DETACH takes the mount out of the tree even while something still uses it.
    if (mounted_) umount2(to_.c_str(), MNT_DETACH);
  }
  bool mounted() const { return mounted_; }

 private:
  std::string to_;
  bool mounted_;
};

TEST(SystemFigures, MountPointIsThePathItselfNotAFolderBelowIt) {
  // Declared before the bind mount below and so destroyed after it: the mount is undone before
  // this folder's destructor runs.
  TempDir dir;
  WriteFile(dir.Sub("source/f"), "");
  WriteFile(dir.Sub("bind target/f"), "");
  struct Case {
    std::string path;
    bool mount_point;
  };
  const Case cases[] = {
      {"/", true},
      {"/proc", true},
      {dir.path(), false},
      {dir.Sub("source"), false},
      {dir.Sub("missing"), false},
      {"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(platform::IsMountPoint(c.path), c.mount_point);
  }
  // A bind mount of the same file system shows only in the mount table,
  // where a blank in the name is written "\040".
  BindMount bind(dir.Sub("source"), dir.Sub("bind target"));
  if (!bind.mounted()) GTEST_SKIP() << "this process may not mount";
  EXPECT_TRUE(platform::IsMountPoint(dir.Sub("bind target")));
  // A trailing slash names the same mount point.
  EXPECT_TRUE(platform::IsMountPoint(dir.Sub("bind target/")));
  EXPECT_FALSE(platform::IsMountPoint(dir.Sub("bind target/f")));
}

}  // namespace
