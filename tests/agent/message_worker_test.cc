// The message worker: messages handled off the caller's thread, in the order
// queued, one at a time; a bounded queue that drops with one log line per
// burst; nothing a handler throws escapes; a stuck handler is visible to the
// watchdog.
#include "agent/message_worker.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "agent/service_notify.h"
#include "platform/mutex.h"
#include "tests/support/test_env.h"

namespace {

using namespace std::chrono_literals;

// What the handler saw, and a gate that holds the handler of the message
// "hold" until the test opens it.
class Recorder {
 public:
  void Handle(const std::string& topic, const std::string& payload) EXCLUDES(mu_) {
    int running = ++running_;
    int most = most_running_.load();
    while (running > most && !most_running_.compare_exchange_weak(most, running)) {
    }
    {
      platform::MutexLock lock(mu_);
      handled_.push_back(topic + " " + payload);
      changed_.NotifyAll();
      if (payload == "hold") {
        held_ = true;
        changed_.NotifyAll();
        changed_.WaitFor(mu_, 20s, [this]() NO_THREAD_SAFETY_ANALYSIS { return open_; });
        held_ = false;
        open_ = false;
      }
    }
    if (payload == "throw") {
      --running_;
      throw std::runtime_error("boom");
    }
    if (payload == "throw-other") {
      --running_;
      throw 7;
    }
    if (thread_ == std::thread::id()) thread_ = std::this_thread::get_id();
    --running_;
  }
  // Waits until the handler holds at "hold"; false after 10 s.
  bool WaitHeld() EXCLUDES(mu_) {
    platform::MutexLock lock(mu_);
    return changed_.WaitFor(mu_, 10s, [this]() NO_THREAD_SAFETY_ANALYSIS { return held_; });
  }
  void Open() EXCLUDES(mu_) {
    platform::MutexLock lock(mu_);
    open_ = true;
    changed_.NotifyAll();
  }
  // Waits until `count` messages were handled; returns what was handled.
  std::vector<std::string> WaitHandled(size_t count) EXCLUDES(mu_) {
    platform::MutexLock lock(mu_);
    changed_.WaitFor(mu_, 10s, [&]() NO_THREAD_SAFETY_ANALYSIS { return handled_.size() >= count; });
    return handled_;
  }
  std::vector<std::string> handled() EXCLUDES(mu_) {
    platform::MutexLock lock(mu_);
    return handled_;
  }
  int most_running() const { return most_running_; }
  std::atomic<std::thread::id> thread_{};

 private:
  std::atomic<int> running_{0};
  std::atomic<int> most_running_{0};
  platform::Mutex mu_;
  platform::CondVar changed_;
  std::vector<std::string> handled_ GUARDED_BY(mu_);
  bool held_ GUARDED_BY(mu_) = false;
  bool open_ GUARDED_BY(mu_) = false;
};

class MessageWorkerTest : public ::testing::Test {
 protected:
  std::unique_ptr<agent::MessageWorker> MakeWorker(size_t capacity = agent::kMessageQueueCapacity) {
    return std::make_unique<agent::MessageWorker>(
        t_.env, [this](const std::string& topic, const std::string& payload) { rec_.Handle(topic, payload); },
        capacity);
  }

  testing_support::TestEnv t_;
  Recorder rec_;
};

TEST_F(MessageWorkerTest, HandlesInQueuedOrderOneAtATimeOffTheCallersThread) {
  auto worker = MakeWorker();
  std::vector<std::string> expected = {"t/x hold"};
  ASSERT_TRUE(worker->Enqueue("t/x", "hold"));
  ASSERT_TRUE(rec_.WaitHeld());
  // The caller is never held up by a handler that waits.
  for (int i = 0; i < 40; ++i) {
    ASSERT_TRUE(worker->Enqueue("t/" + std::to_string(i % 3), std::to_string(i)));
    expected.push_back("t/" + std::to_string(i % 3) + " " + std::to_string(i));
  }
  EXPECT_EQ(rec_.handled(), std::vector<std::string>{"t/x hold"}) << "nothing overtakes a running handler";
  rec_.Open();
  EXPECT_EQ(rec_.WaitHandled(expected.size()), expected);
  EXPECT_EQ(rec_.most_running(), 1);
  EXPECT_NE(rec_.thread_.load(), std::this_thread::get_id());
  EXPECT_TRUE(t_.log.lines().empty());
}

TEST_F(MessageWorkerTest, FullQueueDropsWithOneWarningAndOneCountPerBurst) {
  auto worker = MakeWorker(3);
  for (int burst = 1; burst <= 2; ++burst) {
    SCOPED_TRACE(burst);
    ASSERT_TRUE(worker->Enqueue("k/cmd", "hold"));
    ASSERT_TRUE(rec_.WaitHeld());
    // Three wait besides the running one; the next four are dropped.
    for (const char* p : {"a", "b", "c"}) EXPECT_TRUE(worker->Enqueue("k/cmd", p));
    for (const char* p : {"d", "e", "f", "g"}) EXPECT_FALSE(worker->Enqueue("k/other", p));
    EXPECT_EQ(t_.log.Count("Message on k/other dropped: 3 messages waiting"), static_cast<size_t>(burst));
    rec_.Open();
    size_t handled_before = 4 * static_cast<size_t>(burst - 1);
    auto handled = rec_.WaitHandled(handled_before + 4);
    EXPECT_EQ(std::vector<std::string>(handled.begin() + static_cast<long>(handled_before), handled.end()),
              (std::vector<std::string>{"k/cmd hold", "k/cmd a", "k/cmd b", "k/cmd c"}));
  }
  worker.reset();
  EXPECT_EQ(rec_.handled().size(), 8u) << "dropped messages are never handled";
  // Each burst: its first drop, and once the worker caught up, the count of the others.
  EXPECT_EQ(t_.log.lines(), (std::vector<std::string>{"WARNING | Message on k/other dropped: 3 messages waiting",
                                                      "WARNING | 3 more messages dropped: the queue was full",
                                                      "WARNING | Message on k/other dropped: 3 messages waiting",
                                                      "WARNING | 3 more messages dropped: the queue was full"}));
}

TEST_F(MessageWorkerTest, NothingAHandlerThrowsEscapesAndTheNextMessageIsHandled) {
  auto worker = MakeWorker();
  for (const char* p : {"throw", "throw-other", "after"}) worker->Enqueue("t", p);
  worker.reset();  // handles what is queued, then ends
  EXPECT_EQ(rec_.handled(), (std::vector<std::string>{"t throw", "t throw-other", "t after"}));
  EXPECT_EQ(t_.console.lines(), (std::vector<std::string>{"on_message failed: boom", "on_message failed"}));
}

TEST_F(MessageWorkerTest, AHandlerStuckOnTheWorkerStopsTheWatchdog) {
  auto worker = MakeWorker();
  auto start = std::chrono::steady_clock::now();
  worker->Enqueue("t", "hold");
  ASSERT_TRUE(rec_.WaitHeld());
  auto late = std::chrono::steady_clock::now() + agent::kHandlerStallLimit + 1s;
  EXPECT_TRUE(t_.handlers.Stalled(late));
  EXPECT_FALSE(t_.handlers.Stalled(start + 1s));
  rec_.Open();
  worker.reset();
  EXPECT_FALSE(t_.handlers.Stalled(late)) << "a handler that returned is no longer stuck";
}

}  // namespace
