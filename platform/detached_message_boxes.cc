#include "platform/detached_message_boxes.h"

#include <system_error>
#include <thread>

namespace platform {

DetachedMessageBoxes::DetachedMessageBoxes(ShowFunction show, int limit)
    : state_(std::make_shared<State>()), limit_(limit) {
  state_->show = std::move(show);
}

bool DetachedMessageBoxes::Show(const std::string& text, const std::string& title, unsigned style) {
  // Claim a place first: two callers at the limit cannot both get one.
  int open = state_->open.load();
  do {
    if (open >= limit_) return false;
  } while (!state_->open.compare_exchange_weak(open, open + 1));
  try {
    std::thread([state = state_, text, title, style] {
      try {
        state->show(text, title, style);
      } catch (...) {
        // a box that fails to show is a box that closed
      }
      state->open.fetch_sub(1);
    }).detach();
  } catch (const std::system_error&) {
    state_->open.fetch_sub(1);
    return false;
  }
  return true;
}

}  // namespace platform
