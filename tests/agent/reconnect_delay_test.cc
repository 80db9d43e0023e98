#include "agent/reconnect_delay.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <vector>

namespace {

using namespace std::chrono_literals;
using agent::ReconnectDelay;

// A source that returns the given shares in turn.
ReconnectDelay::Uniform Shares(std::vector<double> shares) {
  return [shares, i = size_t{0}]() mutable { return shares[i++ % shares.size()]; };
}

std::vector<long long> Waits(ReconnectDelay& d, int n) {
  std::vector<long long> ms;
  for (int i = 0; i < n; ++i) ms.push_back(d.Next().count());
  return ms;
}

// Only the first wait after a loss is stretched: the later steps keep each
// copy's offset, and the longest wait stays 10 s.
TEST(ReconnectDelay, FirstStepStretchedByTheShareOfTheSpreadThen4_9_10Seconds) {
  ReconnectDelay d(8s, Shares({0.5, 0.999, 0.25}));
  EXPECT_EQ(Waits(d, 5), (std::vector<long long>{5000, 4000, 9000, 10000, 10000}));
  d.Reset();
  EXPECT_EQ(d.Next(), 8992ms) << "a new loss stretches its first wait again";
}

TEST(ReconnectDelay, WithoutSpreadTheStepsAreExact) {
  ReconnectDelay d(0s, Shares({0.9}));
  EXPECT_EQ(Waits(d, 5), (std::vector<long long>{1000, 4000, 9000, 10000, 10000}));
}

TEST(ReconnectDelay, AcceptedConnectionStartsTheStepsAgain) {
  ReconnectDelay d(0s);
  Waits(d, 4);
  d.Reset();
  EXPECT_EQ(d.Next(), 1s);
}

// A stray source never shortens the wait nor stretches it beyond the spread.
TEST(ReconnectDelay, SharesOutOfRangeAreHeldToTheSpread) {
  for (double share : {-3.0, 7.0, std::numeric_limits<double>::quiet_NaN()}) {
    ReconnectDelay d(2s, Shares({share}));
    auto first = d.Next();
    EXPECT_GE(first, 1s) << share;
    EXPECT_LE(first, 3s) << share;
  }
}

// The system-seeded source spreads a fleet's first attempts over the whole
// spread (not all in the same second).
TEST(ReconnectDelay, SystemSeededWaitsFallInsideTheSpreadAndDiffer) {
  std::vector<long long> firsts;
  for (int i = 0; i < 50; ++i) {
    ReconnectDelay d(8s);
    auto w = d.Next();
    EXPECT_GE(w, 1s);
    EXPECT_LE(w, 9s);
    firsts.push_back(w.count());
  }
  std::sort(firsts.begin(), firsts.end());
  EXPECT_GT(firsts.back() - firsts.front(), 4000) << "50 copies came back within 4 s of each other";
}

}  // namespace
