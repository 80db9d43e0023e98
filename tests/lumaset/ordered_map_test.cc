/*
 * Drives a map and a plain vector of pairs through the same random steps and requires the same
 * answers from both. Each step changes the two side by side and then looks up that step's key in
 * each. After the last step the two are walked together, so the order of entries counts as much as
 * their values. The generator has a fixed seed, so a failure comes back on the next run.
 */
#include "lumaset/ordered_map.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <utility>
#include <vector>

namespace lumaset {
namespace {

// Random inserts, replacements, erasures and merges on maps small and large
// (the large ones look keys up through their index) agree with a plain list
// searched from the front.
TEST(OrderedMap, LargeMapsAgreeWithALinearList) {
  std::mt19937 random(7);
  for (int keys : {5, 40, 300}) {
    OrderedMap<int> map;
    std::vector<std::pair<std::string, int>> list;
    auto list_find = [&](const std::string& k) {
      for (size_t i = 0; i < list.size(); ++i)
        if (list[i].first == k) return static_cast<int>(i);
      return -1;
    };
    for (int step = 0; step < 5000; ++step) {
      const std::string key = "p" + std::to_string(random() % keys);
      const int value = step;
      switch (random() % 6) {
        case 0:
        case 1:
        case 2: {
          map.insert_or_assign(key, value);
          // A replaced key keeps its place and a new one goes to the end, as the final walk
          // expects.
          const int at = list_find(key);
          if (at < 0) list.emplace_back(key, value);
          else list[at].second = value;
          break;
        }
        case 3: {
          EXPECT_EQ(map.erase(key), list_find(key) >= 0);
          if (int at = list_find(key); at >= 0) list.erase(list.begin() + at);
          break;
        }
        case 4: {
          map.erase_if([&](const auto& e) { return e.second % 7 == 0; });
          std::erase_if(list, [](const auto& e) { return e.second % 7 == 0; });
          break;
        }
        default: {
          OrderedMap<int> other;
          other.insert_or_assign(key, value);
          // The second key, such as qp3 for p3, is never drawn above, so a merge can append as
          // well as replace.
          other.insert_or_assign("q" + key, value);
          map.merge_from(other);
          for (const auto& [k, v] : other) {
            const int at = list_find(k);
            if (at < 0) list.emplace_back(k, v);
            else list[at].second = v;
          }
        }
      }
      const int at = list_find(key);
      const int* got = map.get(key);
      ASSERT_EQ(got != nullptr, at >= 0) << keys << " keys, step " << step;
      if (got) {
        ASSERT_EQ(*got, list[at].second);
      }
    }
    // Sizes are compared first because the walk indexes the list by the map's entries.
    ASSERT_EQ(map.size(), list.size());
    size_t i = 0;
    for (const auto& [k, v] : map) {
      EXPECT_EQ(k, list[i].first);
      EXPECT_EQ(v, list[i].second);
      ++i;
    }
  }
}

}  // namespace
}  // namespace lumaset
