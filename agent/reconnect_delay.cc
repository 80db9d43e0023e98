#include "agent/reconnect_delay.h"

#include <algorithm>
#include <random>

namespace agent {

namespace {

ReconnectDelay::Uniform SystemSeeded() {
  return [engine = std::mt19937_64(std::random_device{}())]() mutable {
    return std::uniform_real_distribution<double>(0.0, 1.0)(engine);
  };
}

}  // namespace

ReconnectDelay::ReconnectDelay(std::chrono::milliseconds jitter, Uniform uniform)
    : jitter_(std::max(jitter, std::chrono::milliseconds(0))),
      uniform_(uniform ? std::move(uniform) : SystemSeeded()) {}

std::chrono::milliseconds ReconnectDelay::Next() {
  const bool first = rounds_ == 0;
  const int step = std::min(10, (rounds_ + 1) * (rounds_ + 1));
  if (rounds_ < 3) ++rounds_;
  std::chrono::milliseconds wait = std::chrono::seconds(step);
  if (first && jitter_.count() > 0) {
    // A source that strays out of [0, 1) never shortens or overstretches the wait.
    double share = uniform_();
    if (!(share >= 0.0)) share = 0.0;  // NaN too
    if (share > 1.0) share = 1.0;
    wait += std::chrono::milliseconds(static_cast<long long>(share * static_cast<double>(jitter_.count())));
  }
  return wait;
}

}  // namespace agent
