// The order a shuffled list play takes the rows in. Each row is heard once
// in a pass before any row comes again; the next row is picked at random
// among those not heard yet when it is first wanted, and stays picked.
// Previous goes back through the rows in the order they were heard, and Next
// after it forward again through the same rows.
//
// Rows are known by keys that stay with them through moves and sorts and
// are never given again: rows added during a pass join the rows not heard
// yet, rows deleted drop out of it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <unordered_set>
#include <vector>

namespace playback {

class ShuffleOrder {
 public:
  using Key = std::uint64_t;

  // What the order asks of the list.
  class Rows {
   public:
    virtual ~Rows() = default;
    virtual int Count() const = 0;
    virtual Key KeyAt(int row) const = 0;
    // The row that has the key; -1 when none has.
    virtual int RowOf(Key key) const = 0;
    // A row known not to play in this pass: never picked, passed over.
    virtual bool PassedOver(int row) const = 0;
  };
  // A random number below `count` (count > 0).
  using Chooser = std::function<std::size_t(std::size_t count)>;

  ShuffleOrder();
  // The pick of each next row; a test's chooser makes it known.
  void SetChooser(Chooser chooser) { choose_ = std::move(chooser); }

  // A new pass, with nothing heard yet.
  void Clear();
  // The row heard now: the one after or before the present one, when it is
  // that; else a jump (a row played from here), after which the order goes
  // on from it with the rows not heard yet.
  void Arrived(Key key);
  // The row after the present one: the one that came after it before, or
  // a new pick among the rows not heard in this pass. When every row was
  // heard: with `again`, a new pass begins (not with the present row, when
  // there are others); else none.
  std::optional<int> Next(const Rows& rows, bool again);
  // The row heard before the present one; none at the first.
  std::optional<int> Previous(const Rows& rows);

 private:
  // A row not heard in this pass and not `except`, picked at random.
  std::optional<int> Pick(const Rows& rows, std::optional<Key> except) const;
  // The row that entry `at` names, when it is there and plays; else the
  // entry goes.
  std::optional<int> Resolve(const Rows& rows, int at);
  void Forget(int at);

  // The rows in the order heard, and the one after the last heard when it
  // has been picked. `at_` is the present one (-1: none yet), `heardTo_`
  // the furthest heard: an entry after it is a pick not heard yet.
  std::vector<Key> order_;
  int at_ = -1;
  int heardTo_ = -1;
  int offered_ = -1;  // the entry Next or Previous gave last
  std::unordered_set<Key> heard_;  // in this pass, with the row picked next
  Chooser choose_;
};

}  // namespace playback
