// Message boxes on threads of their own: the caller never waits for a user,
// and no more than the limit are open at once.
#include "platform/detached_message_boxes.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/mutex.h"

namespace {

using namespace std::chrono_literals;

// Boxes that stay open until the test's user "clicks" them all.
class Desk {
 public:
  platform::DetachedMessageBoxes::ShowFunction Show() {
    return [this](const std::string& text, const std::string&, unsigned) {
      platform::MutexLock lock(mu_);
      shown_.push_back(text);
      changed_.NotifyAll();
      changed_.WaitFor(mu_, 10min, [this]() REQUIRES(mu_) { return clicked_; });
    };
  }
  bool WaitShown(size_t n) {
    platform::MutexLock lock(mu_);
    return changed_.WaitFor(mu_, 60s, [&]() REQUIRES(mu_) { return shown_.size() >= n; });
  }
  void ClickAll() {
    platform::MutexLock lock(mu_);
    clicked_ = true;
    changed_.NotifyAll();
  }
  std::vector<std::string> shown() {
    platform::MutexLock lock(mu_);
    return shown_;
  }

 private:
  platform::Mutex mu_;
  platform::CondVar changed_;
  std::vector<std::string> shown_ GUARDED_BY(mu_);
  bool clicked_ GUARDED_BY(mu_) = false;
};

void WaitAllClosed(const platform::DetachedMessageBoxes& boxes) {
  while (boxes.open() > 0) std::this_thread::sleep_for(1ms);
}

TEST(DetachedMessageBoxes, ShowReturnsWhileBoxesWaitAndRefusesPastTheLimit) {
  Desk desk;
  auto boxes = std::make_unique<platform::DetachedMessageBoxes>(desk.Show(), 3);
  // Three boxes nobody clicks: each Show returns (the test would hang otherwise).
  for (const char* text : {"one", "two", "three"}) EXPECT_TRUE(boxes->Show(text, "title", 16)) << text;
  ASSERT_TRUE(desk.WaitShown(3));
  EXPECT_EQ(boxes->open(), 3);
  // The fourth is not shown at all.
  EXPECT_FALSE(boxes->Show("four", "title", 16));
  EXPECT_EQ(boxes->open(), 3);

  // Once the user closes them, boxes are shown again.
  desk.ClickAll();
  WaitAllClosed(*boxes);
  EXPECT_TRUE(boxes->Show("five", "title", 16));
  ASSERT_TRUE(desk.WaitShown(4));
  WaitAllClosed(*boxes);
  auto shown = desk.shown();
  std::sort(shown.begin(), shown.end());
  EXPECT_EQ(shown, (std::vector<std::string>{"five", "one", "three", "two"}));
}

// Boxes outlive the object that showed them (the agent's facilities go away
// at exit while a box may still wait).
TEST(DetachedMessageBoxes, BoxesOutliveTheirObject) {
  static Desk desk;  // the box's thread may still be leaving it when the test ends
  auto boxes = std::make_unique<platform::DetachedMessageBoxes>(desk.Show(), 2);
  ASSERT_TRUE(boxes->Show("open", "title", 16));
  ASSERT_TRUE(desk.WaitShown(1));
  boxes.reset();
  desk.ClickAll();
}

// Callers racing at the limit: never more boxes than the limit.
TEST(DetachedMessageBoxes, RacingCallersStayWithinTheLimit) {
  Desk desk;
  platform::DetachedMessageBoxes boxes(desk.Show(), 5);
  std::atomic<int> accepted{0};
  std::vector<std::thread> callers;
  for (int i = 0; i < 8; ++i)
    callers.emplace_back([&] {
      for (int j = 0; j < 50; ++j)
        if (boxes.Show("x", "title", 16)) ++accepted;
    });
  for (auto& t : callers) t.join();
  EXPECT_EQ(accepted.load(), 5);
  EXPECT_EQ(boxes.open(), 5);
  desk.ClickAll();
  WaitAllClosed(boxes);
}

}  // namespace
