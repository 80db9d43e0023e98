/*
 * Parses the options, connects to the display, refuses XWayland, takes the watch lock and then
 * stays in watch_loop. There, events only start or restart a timer; when it runs out, the
 * connected set is read and compared with the last one handled, and a difference runs lumaset
 * --change. The loop waits for that run, so events arriving meanwhile are taken afterwards.
 * Messages of the watch itself carry the time, while help, version and option errors are printed
 * plainly.
 */
#include "lumaset/watch/watcher.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <iostream>
#include <map>
#include <optional>
#include <string>

#include "lumaset/watch/change_run.h"
#include "lumaset/watch/randr_connection.h"
#include "lumaset/watch/timestamped_lines.h"
#include "lumaset/watch/watch_options.h"
#include "lumaset/watch_lock.h"
#include "lumaset/xwayland.h"
#include "platform/own_executable.h"
#include "platform/version.h"

namespace lumaset {

namespace {

using Clock = std::chrono::steady_clock;

// Keeps only a reference to the context, which therefore has to outlive it.
struct Watch {
  explicit Watch(const Context& c) : context(c) {}
  const Context& context;
  WatchCommandLine options;
  std::string display;
  std::string program;  // our own executable, run again as lumaset
  TimestampedLines out{STDOUT_FILENO};
  TimestampedLines err{STDERR_FILENO};
};

// Milliseconds until `when`, rounded up, for poll.
int poll_timeout(Clock::time_point when) {
  // Rounding up matters: with 0.3 ms left, a timeout of 0 would make the loop spin until the
  // moment came. The settle limit of 60000 ms keeps the result well within an int.
  const auto left = when - Clock::now();
  if (left <= Clock::duration::zero()) return 0;
  return static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(left).count());
}

// Takes the display's watch lock. Nothing when another watcher holds it;
// a folder where no lock can be made only costs the marker (with a warning).
bool take_watch_lock(Watch& watch, std::optional<WatchLock>& lock) {
  // Only this variable is passed on; without it the folder becomes /run/user/ and the user id.
  std::map<std::string, std::string> env;
  if (watch.context.runtime_dir) env["XDG_RUNTIME_DIR"] = *watch.context.runtime_dir;
  const std::string path = watch_lock_path(session_runtime_folder(env, watch.context.uid), watch.display);
  try {
    lock = WatchLock::acquire(path);
    if (!lock) {
      watch.err.line("Display " + watch.display + " is watched by another lumaset-watch already (" + path + ")");
      return false;
    }
  } catch (const std::runtime_error& e) {
    watch.err.line(std::string("Warning: ") + e.what() +
                   "; the system's hotplug service may change this display's layout as well");
  }
  return true;
}

// Runs the change path once; its exit status.
int handle_change(Watch& watch, const ConnectedSet& set) {
  watch.out.line("Connected outputs changed: " + describe(set) + "; running lumaset --change");
  int status;
  try {
    // A run that cannot be started counts as status 1 and does not end the watcher, unless --once
    // was given.
    status = run_change(watch.program, watch.options.default_profile, watch.out, watch.err);
  } catch (const std::runtime_error& e) {
    watch.err.line(std::string("Failed to run lumaset --change: ") + e.what());
    return 1;
  }
  if (status != 0) watch.err.line("lumaset --change ended with status " + std::to_string(status));
  return status;
}

int watch_loop(Watch& watch, RandrConnection& connection) {
  const auto server_gone = [&] {
    watch.out.line("The X server of display " + watch.display + " has ended; lumaset-watch ends too");
    return 0;
  };
  // What is connected at the start counts as handled, so it starts no run.
  ConnectedSet handled = connection.connected_outputs();
  watch.out.line("Watching display " + watch.display + " (connected: " + describe(handled) + ")");
  bool pending = false;
  Clock::time_point quiet_at{};
  for (;;) {
    // Events may wait in the connection's queue, read along with replies:
    // they are taken before sleeping on the socket.
    if (connection.take_events() > 0) {
      // Each batch of events moves the moment back: with a settle time of 500 ms, events at 0 and
      // 300 ms lead to one look at 800 ms.
      pending = true;
      quiet_at = Clock::now() + watch.options.settle;
    }
    // Asked after take_events, because reading the socket is what notices that the server has
    // gone.
    if (connection.closed()) return server_gone();
    if (pending && Clock::now() >= quiet_at) {
      pending = false;
      ConnectedSet now;
      try {
        now = connection.connected_outputs();
      } catch (const RandrError&) {
        // A server that ends during the query is a normal end; any other failure is passed on to
        // the caller.
        if (connection.closed()) return server_gone();
        throw;
      }
      // Goes round again rather than on to poll: the query may have read events into xcb's queue,
      // and poll would not wake for those. An unchanged set does not use up --once either.
      if (now == handled) continue;
      // Noted before the run, so a failed run is not repeated until the set differs again.
      handled = now;
      const int status = handle_change(watch, now);
      if (watch.options.once) return status;
      continue;
    }
    pollfd p{connection.fd(), POLLIN, 0};
    // With nothing pending it sleeps without limit. A timeout, an event and an interrupting signal
    // all just lead to the next turn.
    if (poll(&p, 1, pending ? poll_timeout(quiet_at) : -1) < 0 && errno != EINTR)
      throw std::runtime_error(std::string("poll: ") + std::strerror(errno));
  }
}

}  // namespace

int lumaset_watch_main(const std::vector<std::string>& argv) {
  // The temporary context lives until this call returns, which is long enough for the reference in
  // Watch.
  return lumaset_watch_main(argv, context_from_process());
}

int lumaset_watch_main(const std::vector<std::string>& argv, const Context& context) {
  Watch watch(context);
  try {
    watch.options = parse_watch_command_line(argv);
  } catch (const WatchOptionError& e) {
    std::cerr << "Failed to parse options: " << e.what() << "." << std::endl;
    std::cerr << "Use --help to get usage information." << std::endl;
    return 64;
  }
  if (watch.options.help) {
    std::cout << watch_help_text() << std::flush;
    return 0;
  }
  if (watch.options.version) {
    std::cout << WATCH_PROGRAM_NAME << " " << platform::LUMASET_VERSION << std::endl;
    return 0;
  }
  // Our output may go to a pipe that closes: lines are then dropped, the
  // watcher goes on.
  signal(SIGPIPE, SIG_IGN);

  // An unset and an empty display are treated alike.
  watch.display = context.display.value_or("");
  if (watch.display.empty()) {
    watch.err.line("lumaset-watch needs an X display: $DISPLAY is not set");
    return 1;
  }
  watch.program = platform::OwnExecutablePath(argv.empty() ? std::string() : argv[0]);
  try {
    RandrConnection connection(watch.display);
    // Checked before the lock is taken, so a refused run never marks the display.
    if (is_xwayland(connection.output_names(), context.session)) {
      watch.err.line(XWAYLAND_REFUSAL);
      return 1;
    }
    // Has to live as long as watch_loop runs, since its destruction gives up the display. Being
    // declared after the connection, it is released first.
    std::optional<WatchLock> lock;
    if (!take_watch_lock(watch, lock)) return 1;
    return watch_loop(watch, connection);
  } catch (const std::exception& e) {
    watch.err.line(e.what());
    return 1;
  }
}

}  // namespace lumaset
