// paired_runs: times programs the way a user starts them, side by side.
//
//   paired_runs [--runs N] [--goal-wall X] [--goal-rss Y] -- REF ARGS... -- CMD ARGS... [-- CMD ARGS...]
//
// Each round starts every command once, back to back (the order rotates from
// round to round), straight from this process with posix_spawnp: the
// environment is this process's, standard input, output and error are
// /dev/null. A run's wall time is taken around spawn and wait4, its
// peak resident memory is wait4's ru_maxrss, its processor time (user plus
// system, less disturbed by a loaded machine than the wall time) wait4's
// ru_utime + ru_stime. For every command after the first, the ratios to the
// reference are taken round by round; the table gives
// the medians of the figures and the medians of those ratios, with a verdict
// against the goals when given. A command that fails ends the program with
// status 2; a ratio over a goal gives status 1.
//
// Single-threaded.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern char** environ;

namespace {

struct Figures {
  double wall_ms;
  double cpu_ms;  // user + system
  long peak_kib;
};

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

double NowMs() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

Figures RunOnce(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  double start = NowMs();
  pid_t pid = -1;
  if (posix_spawnp(&pid, args[0], &fa, nullptr, args.data(), environ) != 0) {
    std::fprintf(stderr, "paired_runs: cannot start %s\n", args[0]);
    std::exit(2);
  }
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  double wall = NowMs() - start;
  posix_spawn_file_actions_destroy(&fa);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "paired_runs: %s ended with status %d\n", args[0], status);
    std::exit(2);
  }
  auto ms = [](const timeval& t) { return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_usec) / 1e3; };
  return {wall, ms(usage.ru_utime) + ms(usage.ru_stime), usage.ru_maxrss};
}

std::string Label(const std::vector<std::string>& argv) {
  std::string s = argv[0].substr(argv[0].rfind('/') == std::string::npos ? 0 : argv[0].rfind('/') + 1);
  for (size_t i = 1; i < argv.size(); ++i) s += ' ' + argv[i];
  return s.size() > 44 ? s.substr(0, 41) + "..." : s;
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 21;
  double goal_wall = 0, goal_rss = 0;
  std::vector<std::vector<std::string>> commands;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (!commands.empty()) {
      if (a == "--") commands.emplace_back();
      else commands.back().push_back(a);
    } else if (a == "--") {
      commands.emplace_back();
    } else if (i + 1 < argc && a == "--runs") {
      runs = std::atoi(argv[++i]);
    } else if (i + 1 < argc && a == "--goal-wall") {
      goal_wall = std::atof(argv[++i]);
    } else if (i + 1 < argc && a == "--goal-rss") {
      goal_rss = std::atof(argv[++i]);
    } else {
      std::fprintf(stderr, "paired_runs: unknown option %s\n", a.c_str());
      return 2;
    }
  }
  if (commands.size() < 2 || runs < 1 ||
      std::any_of(commands.begin(), commands.end(), [](const auto& c) { return c.empty(); })) {
    std::fprintf(stderr,
                 "usage: paired_runs [--runs N] [--goal-wall X] [--goal-rss Y] -- REF ARGS... -- CMD ARGS...\n");
    return 2;
  }

  const size_t n = commands.size();
  for (const auto& c : commands) RunOnce(c);  // warm the page cache for every program
  std::vector<std::vector<Figures>> figures(n);
  for (int round = 0; round < runs; ++round)
    for (size_t k = 0; k < n; ++k) {
      size_t which = (k + static_cast<size_t>(round)) % n;
      figures[which].push_back(RunOnce(commands[which]));
    }

  double load[3] = {0, 0, 0};
  getloadavg(load, 3);
  std::printf("%d rounds, order rotating; load average %.2f %.2f %.2f; figures are medians, ratios the\n"
              "medians of the per-round ratios to the first program\n\n",
              runs, load[0], load[1], load[2]);
  std::printf("| program | wall ms | CPU ms | peak RSS KiB | wall ratio | CPU ratio | RSS ratio |\n");
  std::printf("|---|---|---|---|---|---|---|\n");
  int status = 0;
  for (size_t k = 0; k < n; ++k) {
    std::vector<double> wall, cpu, rss, wall_ratio, cpu_ratio, rss_ratio;
    for (int r = 0; r < runs; ++r) {
      const Figures& f = figures[k][static_cast<size_t>(r)];
      const Figures& ref = figures[0][static_cast<size_t>(r)];
      wall.push_back(f.wall_ms);
      cpu.push_back(f.cpu_ms);
      cpu_ratio.push_back(ref.cpu_ms > 0 ? f.cpu_ms / ref.cpu_ms : 0);
      rss.push_back(static_cast<double>(f.peak_kib));
      wall_ratio.push_back(f.wall_ms / ref.wall_ms);
      rss_ratio.push_back(static_cast<double>(f.peak_kib) / static_cast<double>(ref.peak_kib));
    }
    std::printf("| %s | %.2f | %.2f | %.0f |", Label(commands[k]).c_str(), Median(wall), Median(cpu), Median(rss));
    if (k == 0) {
      std::printf(" (reference) | (reference) | (reference) |\n");
      continue;
    }
    auto verdict = [&](double ratio, double goal) {
      if (goal <= 0) return std::string();
      if (ratio > goal) status = 1;
      char buf[48];
      std::snprintf(buf, sizeof buf, " (goal <= %.2f: %s)", goal, ratio > goal ? "OVER" : "ok");
      return std::string(buf);
    };
    double wr = Median(wall_ratio), rr = Median(rss_ratio);
    std::printf(" %.3f%s | %.3f | %.3f%s |\n", wr, verdict(wr, goal_wall).c_str(), Median(cpu_ratio), rr,
                verdict(rr, goal_rss).c_str());
  }
  return status;
}
