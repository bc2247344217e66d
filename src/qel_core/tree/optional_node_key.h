// OptionalNodeKey: a layout node key or none, in the eight bytes of the key.
// Layout keys are slot numbers below 2^32 (the layout tree stops before it
// hands out a larger one), so the all-ones word is free to stand for none.
// It reads like std::optional<NodeKey> (has_value, *, value_or, comparisons
// with keys, none and optionals) and converts to one, so the element node,
// which every element of a page holds, does not pay the optional's flag and
// its padding.
#pragma once

#include <cstdint>
#include <limits>
#include <optional>

#include "qel_core/layout/layout_tree.h"

namespace qel_core::tree {

class OptionalNodeKey {
 public:
  using value_type = layout::NodeKey;

  constexpr OptionalNodeKey() = default;
  constexpr OptionalNodeKey(std::nullopt_t) {}
  constexpr OptionalNodeKey(layout::NodeKey key) : key_(key) {}
  constexpr OptionalNodeKey(const std::optional<layout::NodeKey>& key) : key_(key ? *key : kNone) {}

  constexpr bool has_value() const { return key_ != kNone; }
  constexpr explicit operator bool() const { return has_value(); }
  // Like std::optional's, only meaningful when a key is held.
  constexpr const layout::NodeKey& operator*() const { return key_; }
  const layout::NodeKey& value() const {
    if (!has_value()) throw std::bad_optional_access();
    return key_;
  }
  constexpr layout::NodeKey value_or(layout::NodeKey fallback) const { return has_value() ? key_ : fallback; }
  constexpr void reset() { key_ = kNone; }
  constexpr layout::NodeKey& emplace(layout::NodeKey key) { return key_ = key; }
  constexpr operator std::optional<layout::NodeKey>() const {
    return has_value() ? std::optional<layout::NodeKey>(key_) : std::nullopt;
  }

  friend constexpr bool operator==(const OptionalNodeKey&, const OptionalNodeKey&) = default;
  friend constexpr bool operator==(const OptionalNodeKey& a, std::nullopt_t) { return !a.has_value(); }
  friend constexpr bool operator==(const OptionalNodeKey& a, layout::NodeKey b) { return a.key_ == b && b != kNone; }
  friend constexpr bool operator==(const OptionalNodeKey& a, const std::optional<layout::NodeKey>& b) {
    return a == OptionalNodeKey(b);
  }

 private:
  static constexpr layout::NodeKey kNone = std::numeric_limits<layout::NodeKey>::max();
  layout::NodeKey key_ = kNone;
};

}  // namespace qel_core::tree
