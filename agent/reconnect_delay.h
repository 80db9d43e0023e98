// The wait before each reconnection round after the broker connection was
// lost: 1, 4, 9 and then every 10 seconds. The first wait is stretched by a
// random share of a spread (RECONNECT_JITTER seconds), so that the agents of
// a fleet that lost a restarting broker together do not all come back in the
// same second; the later steps keep each agent's offset, and the longest wait
// stays 10 seconds, so a link that heals is used again within 10 seconds.
// The count starts again after every accepted connection.
//
// Not thread-safe: one object per session, used by its network thread only.
#pragma once

#include <chrono>
#include <functional>

namespace agent {

class ReconnectDelay {
 public:
  // A number in [0, 1); tests inject a fixed sequence.
  using Uniform = std::function<double()>;

  // `jitter`: the spread added on top of the first step, zero for none.
  // `uniform`: the random source; by default one seeded from the system's.
  explicit ReconnectDelay(std::chrono::milliseconds jitter, Uniform uniform = {});

  // The wait before the next round; advances the steps.
  std::chrono::milliseconds Next();
  // A connection was accepted: the next loss starts from the first step.
  void Reset() { rounds_ = 0; }

 private:
  std::chrono::milliseconds jitter_;
  Uniform uniform_;
  int rounds_ = 0;
};

}  // namespace agent
