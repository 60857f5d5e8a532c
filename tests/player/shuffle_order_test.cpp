// The shuffled order of list play: each row once a pass, Previous and Next
// through the rows heard, and rows added, deleted or found not to play
// during a pass. Generated lists and moves (RapidCheck).
#include <gtest/gtest.h>
#include <rapidcheck.h>
#include <rapidcheck/gtest.h>

#include <algorithm>
#include <set>
#include <tuple>
#include <vector>

#include "ShuffleOrder.h"

namespace {

using playback::ShuffleOrder;
using Key = ShuffleOrder::Key;

// A list of rows by key, some of them known not to play.
class List final : public ShuffleOrder::Rows {
 public:
  explicit List(int count) {
    for (int i = 0; i < count; ++i) Add();
  }
  int Count() const override { return int(keys.size()); }
  Key KeyAt(int row) const override { return keys[std::size_t(row)]; }
  int RowOf(Key key) const override {
    const auto found = std::find(keys.begin(), keys.end(), key);
    return found == keys.end() ? -1 : int(found - keys.begin());
  }
  bool PassedOver(int row) const override { return passedOver.contains(KeyAt(row)); }

  Key Add() {
    keys.push_back(next++);
    return keys.back();
  }
  std::vector<Key> keys;
  std::set<Key> passedOver;
  Key next = 1;
};

ShuffleOrder::Chooser Generated() {
  return [](std::size_t count) { return *rc::gen::inRange<std::size_t>(0, count); };
}

}  // namespace

// Played through, pass after pass: every pass is every row once, and a new
// pass does not begin with the row that ended the one before.
RC_GTEST_PROP(ShuffleOrder, EveryPassHearsEveryRowOnce, ()) {
  const int count = *rc::gen::inRange(1, 13);
  const int passes = *rc::gen::inRange(1, 5);
  List list(count);
  ShuffleOrder order;
  order.SetChooser(Generated());
  std::vector<Key> heard;
  for (int i = 0; i < count * passes; ++i) {
    const std::optional<int> row = order.Next(list, true);
    RC_ASSERT(row.has_value());
    heard.push_back(list.KeyAt(*row));
    order.Arrived(heard.back());
  }
  const std::set<Key> all(list.keys.begin(), list.keys.end());
  for (int pass = 0; pass < passes; ++pass) {
    const auto begin = heard.begin() + pass * count;
    RC_ASSERT(std::set<Key>(begin, begin + count) == all);
    if (pass > 0 && count > 1) RC_ASSERT(*begin != *(begin - 1));
  }
  // Without coming round, the order ends with the pass.
  ShuffleOrder once;
  once.SetChooser(Generated());
  for (int i = 0; i < count; ++i) once.Arrived(list.KeyAt(*once.Next(list, false)));
  RC_ASSERT(!once.Next(list, false).has_value());
}

// Any moves: a row picked new is one not heard in the pass (until every
// row that is there and plays was heard); Next after Previous goes back to
// the rows heard, in their order; no deleted row or row that does not play
// is ever given.
RC_GTEST_PROP(ShuffleOrder, MovesKeepToTheRowsHeard, ()) {
  List list(*rc::gen::inRange(1, 9).as("rows"));
  const bool again = *rc::gen::arbitrary<bool>().as("coming round");
  // Each move: what it is (Next twice as often), a row's place and a pick.
  const auto moves = *rc::gen::container<std::vector<std::tuple<int, int, int>>>(
                          rc::gen::tuple(rc::gen::inRange(0, 6), rc::gen::inRange(0, 64), rc::gen::inRange(0, 8)))
                          .as("moves");
  ShuffleOrder order;
  int pick = 0;
  order.SetChooser([&pick](std::size_t) { return std::size_t(pick); });
  std::vector<Key> trail;  // the rows heard, in order, as Previous and Next see them
  int at = -1;
  std::set<Key> pass;  // heard in this pass
  const auto given = [&](const std::optional<int>& row) {
    if (!row) return;
    RC_ASSERT(*row >= 0 && *row < list.Count());
    RC_ASSERT(!list.PassedOver(*row));
  };
  // Entries of the trail whose rows went or do not play are left out, as
  // the order leaves them out.
  const auto gone = [&](Key key) { return list.RowOf(key) < 0 || list.passedOver.contains(key); };
  for (const auto& [move, place, picked] : moves) {
    pick = picked;
    switch (move) {
      case 0:
      case 1: {  // Next
        const std::optional<int> row = order.Next(list, again);
        given(row);
        while (at + 1 < int(trail.size()) && gone(trail[std::size_t(at + 1)])) trail.erase(trail.begin() + at + 1);
        std::vector<Key> open;  // there, playing and not heard in this pass
        for (int r = 0; r < list.Count(); ++r)
          if (!list.PassedOver(r) && !pass.contains(list.KeyAt(r))) open.push_back(list.KeyAt(r));
        if (at + 1 < int(trail.size())) {
          RC_ASSERT(row.has_value());
          RC_ASSERT(list.KeyAt(*row) == trail[std::size_t(at + 1)]);
          order.Arrived(list.KeyAt(*row));
          ++at;
          pass.insert(list.KeyAt(*row));
          break;
        }
        if (!row) {
          RC_ASSERT(open.empty());
          break;
        }
        const Key key = list.KeyAt(*row);
        if (open.empty()) {
          RC_ASSERT(again);  // a new pass, not from the present row when others play
          pass.clear();
          const bool others = std::any_of(list.keys.begin(), list.keys.end(), [&](Key k) {
            return !list.passedOver.contains(k) && (at < 0 || k != trail[std::size_t(at)]);
          });
          if (others && at >= 0) RC_ASSERT(key != trail[std::size_t(at)]);
        } else {
          RC_ASSERT(std::find(open.begin(), open.end(), key) != open.end());
        }
        order.Arrived(key);
        trail.resize(std::size_t(at + 1));
        trail.push_back(key);
        ++at;
        pass.insert(key);
        break;
      }
      case 2: {  // Previous
        const std::optional<int> row = order.Previous(list);
        given(row);
        while (at > 0 && gone(trail[std::size_t(at - 1)])) {
          trail.erase(trail.begin() + at - 1);
          --at;
        }
        RC_ASSERT(row.has_value() == (at > 0));
        if (!row) break;
        RC_ASSERT(list.KeyAt(*row) == trail[std::size_t(at - 1)]);
        order.Arrived(list.KeyAt(*row));
        --at;
        pass.insert(list.KeyAt(*row));  // heard again: not picked again in this pass
        break;
      }
      case 3: list.Add(); break;
      case 4:
        if (list.Count() > 1) {
          const int row = place % list.Count();
          if (at < 0 || list.KeyAt(row) != trail[std::size_t(at)]) list.keys.erase(list.keys.begin() + row);
        }
        break;
      case 5: {
        const int row = place % list.Count();
        if (at < 0 || list.KeyAt(row) != trail[std::size_t(at)]) list.passedOver.insert(list.KeyAt(row));
        break;
      }
    }
  }
}

// Played from a row (a jump), the order goes on from it with the rows not
// heard yet, and Previous comes back through the jump.
TEST(ShuffleOrder, AJumpGoesOnWithTheRowsNotHeard) {
  List list(4);
  ShuffleOrder order;
  order.SetChooser([](std::size_t) { return 0; });  // the first row still open
  order.Arrived(list.KeyAt(*order.Next(list, false)));  // 1
  order.Next(list, false);                              // 2 picked, not heard
  order.Arrived(4);                                     // played from row 4
  EXPECT_EQ(order.Next(list, false), 1);                // 2 is open again
  order.Arrived(2);
  EXPECT_EQ(order.Next(list, false), 2);
  order.Arrived(3);
  EXPECT_EQ(order.Next(list, false), std::nullopt);
  EXPECT_EQ(order.Previous(list), 1);
  order.Arrived(2);
  EXPECT_EQ(order.Previous(list), 3);
  order.Arrived(4);
  EXPECT_EQ(order.Previous(list), 0);
  order.Arrived(1);
  EXPECT_EQ(order.Previous(list), std::nullopt);
  EXPECT_EQ(order.Next(list, false), 3);
}
