/*
 * Binds a datagram socket of its own in a temporary directory, passes its path to the notify
 * functions and reads back what arrives there. The watchdog cases open HandlerRun scopes on a
 * HandlerWatch and pass an invented time, so a stall is reached without waiting for one. Within a
 * test the watch, the log and the socket's queue carry over from call to call, so the order of the
 * calls decides what is expected.
 */
#include "agent/service_notify.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "tests/support/recording_log.h"
#include "tests/support/temp_dir.h"

namespace {

// A datagram socket bound at `path`, standing in for the service manager's.
int BindNotifySocket(const std::string& path) {
  int fd = socket(AF_UNIX, SOCK_DGRAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
  EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  return fd;
}

TEST(ServiceNotify, SendsStateDatagramsToNotifySocket) {
  testing_support::TempDir dir;
  std::string path = dir.Sub("notify");
  int fd = BindNotifySocket(path);
  // Without this limit a datagram that was not sent would block recv for good; after five seconds
  // recv returns -1 and ASSERT_GT fails.
  timeval tv{5, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);

  agent::HandlerWatch watch;
  testing_support::RecordingLog log;
  agent::NotifyReady(path);
  agent::NotifyWatchdog(path, watch, log);
  agent::NotifyReady("");  // without a socket: nothing, no failure
  agent::NotifyReady("relative/name");  // not a socket name: nothing either

  char buf[64];
  ssize_t n = recv(fd, buf, sizeof buf, 0);
  ASSERT_GT(n, 0);
  EXPECT_EQ(std::string(buf, static_cast<size_t>(n)), "READY=1");
  n = recv(fd, buf, sizeof buf, 0);
  ASSERT_GT(n, 0);
  EXPECT_EQ(std::string(buf, static_cast<size_t>(n)), "WATCHDOG=1");
  close(fd);
}

TEST(ServiceWatchdog, AStuckHandlerWithholdsThePingAndSaysSoOnce) {
  testing_support::TempDir dir;
  std::string path = dir.Sub("notify");
  int fd = BindNotifySocket(path);
  agent::HandlerWatch watch;
  testing_support::RecordingLog log;
  auto now = std::chrono::steady_clock::now();
  {
    agent::HandlerRun handler(watch);
    EXPECT_TRUE(agent::NotifyWatchdog(path, watch, log, now + std::chrono::seconds(1)));
    // The handler starts slightly after `now`, so the extra second puts its age past the limit.
    EXPECT_FALSE(agent::NotifyWatchdog(path, watch, log, now + agent::kHandlerStallLimit + std::chrono::seconds(1)));
    EXPECT_FALSE(agent::NotifyWatchdog(path, watch, log, now + agent::kHandlerStallLimit + std::chrono::seconds(6)));
  }
  // The same time as the first refused ping: only the end of the handler makes the difference.
  EXPECT_TRUE(agent::NotifyWatchdog(path, watch, log, now + agent::kHandlerStallLimit + std::chrono::seconds(1)))
      << "a handler that returned is no longer stuck";

  std::vector<std::string> got;
  char buf[64];
  // MSG_DONTWAIT ends the loop at an empty queue, so a ping sent while stalled would show as a
  // third entry.
  ssize_t n;
  while ((n = recv(fd, buf, sizeof buf, MSG_DONTWAIT)) > 0) got.emplace_back(buf, static_cast<size_t>(n));
  EXPECT_EQ(got, (std::vector<std::string>{"WATCHDOG=1", "WATCHDOG=1"}));
  close(fd);
  EXPECT_EQ(log.lines(),
            (std::vector<std::string>{"WARNING | A handler has run for over 60 seconds: watchdog pings withheld"}));
}

TEST(ServiceWatchdog, AHandlerEndingOnAnotherThreadLeavesAStuckOneSeen) {
  agent::HandlerWatch watch;
  testing_support::RecordingLog log;
  auto now = std::chrono::steady_clock::now();
  const auto late = now + agent::kHandlerStallLimit + std::chrono::seconds(1);
  agent::HandlerRun stuck(watch);  // a message handler that never returns
  // join() makes sure this handler has ended before the checks; its end must not clear the entry
  // of `stuck`.
  std::thread([&watch] { agent::HandlerRun connect(watch); }).join();  // the connect handler, come and gone
  EXPECT_TRUE(watch.Stalled(late));
  EXPECT_FALSE(agent::NotifyWatchdog("", watch, log, late));
}

}  // namespace
