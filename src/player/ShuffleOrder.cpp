#include "ShuffleOrder.h"

#include <random>
#include <utility>

namespace playback {

ShuffleOrder::ShuffleOrder() {
  choose_ = [engine = std::mt19937_64(std::random_device{}())](std::size_t count) mutable {
    return std::uniform_int_distribution<std::size_t>(0, count - 1)(engine);
  };
}

void ShuffleOrder::Clear() {
  order_.clear();
  heard_.clear();
  at_ = heardTo_ = offered_ = -1;
}

void ShuffleOrder::Arrived(Key key) {
  const int next = at_ + 1;
  // The row last given by Next or Previous: a row can be in the order more
  // than once, a pass after another.
  const int offered = std::exchange(offered_, -1);
  if (offered >= 0 && order_[std::size_t(offered)] == key) {
    at_ = offered;
  } else if (next < int(order_.size()) && order_[std::size_t(next)] == key) {
    at_ = next;
  } else if (at_ >= 0 && order_[std::size_t(at_)] == key) {
    return;  // the same row again
  } else if (at_ > 0 && order_[std::size_t(at_ - 1)] == key) {
    --at_;
  } else {
    // A jump: the rows ahead that were picked and not heard are picked again
    // when wanted.
    for (int i = int(order_.size()) - 1; i >= next; --i)
      if (i > heardTo_) heard_.erase(order_[std::size_t(i)]);
    order_.resize(std::size_t(next));
    order_.push_back(key);
    at_ = heardTo_ = next;
  }
  heardTo_ = std::max(heardTo_, at_);
  heard_.insert(key);
}

std::optional<int> ShuffleOrder::Next(const Rows& rows, bool again) {
  offered_ = -1;
  while (at_ + 1 < int(order_.size()))
    if (const std::optional<int> row = Resolve(rows, at_ + 1)) {
      offered_ = at_ + 1;
      return row;
    }
  std::optional<int> picked = Pick(rows, std::nullopt);
  if (!picked && again) {
    // A new pass. The history behind it is kept for Previous, as far back
    // as two passes of the list and a thousand rows.
    heard_.clear();
    const int keep = 2 * rows.Count() + 1024;
    if (at_ > keep) {
      const int drop = at_ - keep;
      order_.erase(order_.begin(), order_.begin() + drop);
      at_ -= drop;
      heardTo_ -= drop;
      offered_ = -1;
    }
    heardTo_ = at_;  // nothing after the present row is heard in this pass
    std::optional<Key> present;
    if (at_ >= 0) present = order_[std::size_t(at_)];
    picked = Pick(rows, present);
    if (!picked) picked = Pick(rows, std::nullopt);
  }
  if (!picked) return std::nullopt;
  const Key key = rows.KeyAt(*picked);
  order_.push_back(key);
  heard_.insert(key);
  offered_ = int(order_.size()) - 1;
  return picked;
}

std::optional<int> ShuffleOrder::Previous(const Rows& rows) {
  offered_ = -1;
  while (at_ > 0)
    if (const std::optional<int> row = Resolve(rows, at_ - 1)) {
      offered_ = at_ - 1;
      return row;
    }
  return std::nullopt;
}

std::optional<int> ShuffleOrder::Resolve(const Rows& rows, int at) {
  const int row = rows.RowOf(order_[std::size_t(at)]);
  if (row >= 0 && !rows.PassedOver(row)) return row;
  Forget(at);
  return std::nullopt;
}

void ShuffleOrder::Forget(int at) {
  if (at > heardTo_) heard_.erase(order_[std::size_t(at)]);
  order_.erase(order_.begin() + at);
  if (at < at_) --at_;
  if (at < offered_) --offered_;
  else if (at == offered_) offered_ = -1;
  if (at <= heardTo_) --heardTo_;
}

std::optional<int> ShuffleOrder::Pick(const Rows& rows, std::optional<Key> except) const {
  const int count = rows.Count();
  const auto open = [&](int row) {
    const Key key = rows.KeyAt(row);
    return key != except && !heard_.contains(key) && !rows.PassedOver(row);
  };
  std::size_t open_rows = 0;
  for (int row = 0; row < count; ++row) open_rows += open(row) ? 1 : 0;
  if (open_rows == 0) return std::nullopt;
  std::size_t left = choose_(open_rows) % open_rows;
  for (int row = 0; row < count; ++row)
    if (open(row) && left-- == 0) return row;
  return std::nullopt;
}

}  // namespace playback
