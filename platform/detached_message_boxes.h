// DetachedMessageBoxes: shows message boxes each on a thread of its own, so
// that the caller goes on at once while a box waits for its user. At most
// `limit` boxes are open at a time: a flood of requests cannot start a
// flood of threads; past the limit a box is not shown and Show says so.
//
// The threads hold the shared count, not the object: destroying the object
// while boxes are open is safe (they close on their own time).
//
// Thread-safe.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>

namespace platform {

class DetachedMessageBoxes {
 public:
  // `show` puts up one box and returns when it closes; it runs on the box's thread.
  using ShowFunction = std::function<void(const std::string& text, const std::string& title, unsigned style)>;

  DetachedMessageBoxes(ShowFunction show, int limit);

  // Starts showing a box and returns without waiting for it; false (nothing
  // shown) when `limit` boxes are open already or no thread can be started.
  bool Show(const std::string& text, const std::string& title, unsigned style);

  // The boxes open now.
  int open() const { return state_->open.load(); }

 private:
  struct State {
    ShowFunction show;
    std::atomic<int> open{0};
  };
  std::shared_ptr<State> state_;
  int limit_;
};

}  // namespace platform
