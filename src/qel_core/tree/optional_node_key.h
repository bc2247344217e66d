// OptionalNodeKey: a layout node key or none, in four bytes. Layout keys
// are slot numbers below 2^32 - 1 (the layout tree stops before it hands
// out a larger one, its parent links being 32-bit), so the all-ones 32-bit
// word is free to stand for none. It reads like std::optional<NodeKey>
// (has_value, *, value_or, comparisons with keys, none and optionals) and
// converts to one, so the element node, which every element of a page
// holds, pays neither the optional's flag nor the upper half of the key.
#pragma once

#include <cstdint>
#include <limits>
#include <optional>

#include "qel_core/layout/layout_tree.h"
#include "qel_util/panic.h"

namespace qel_core::tree {

class OptionalNodeKey {
 public:
  using value_type = layout::NodeKey;

  constexpr OptionalNodeKey() = default;
  constexpr OptionalNodeKey(std::nullopt_t) {}
  constexpr OptionalNodeKey(layout::NodeKey key) : key_(narrow(key)) {}
  constexpr OptionalNodeKey(const std::optional<layout::NodeKey>& key) : key_(key ? narrow(*key) : kNone) {}

  constexpr bool has_value() const { return key_ != kNone; }
  constexpr explicit operator bool() const { return has_value(); }
  // Like std::optional's, only meaningful when a key is held.
  constexpr layout::NodeKey operator*() const { return key_; }
  layout::NodeKey value() const {
    if (!has_value()) throw std::bad_optional_access();
    return key_;
  }
  constexpr layout::NodeKey value_or(layout::NodeKey fallback) const { return has_value() ? key_ : fallback; }
  constexpr void reset() { key_ = kNone; }
  constexpr layout::NodeKey emplace(layout::NodeKey key) { return key_ = narrow(key); }
  constexpr operator std::optional<layout::NodeKey>() const {
    return has_value() ? std::optional<layout::NodeKey>(key_) : std::nullopt;
  }

  friend constexpr bool operator==(const OptionalNodeKey&, const OptionalNodeKey&) = default;
  friend constexpr bool operator==(const OptionalNodeKey& a, std::nullopt_t) { return !a.has_value(); }
  friend constexpr bool operator==(const OptionalNodeKey& a, layout::NodeKey b) {
    return b < kNone && a.key_ == b;
  }
  friend constexpr bool operator==(const OptionalNodeKey& a, const std::optional<layout::NodeKey>& b) {
    return a == OptionalNodeKey(b);
  }

 private:
  // Layout keys stay below the layout tree's no-node word (its parent
  // links are 32-bit), so that word stands for none; a larger key stops.
  static constexpr std::uint32_t kNone = layout::kNoNode;
  static constexpr std::uint32_t narrow(layout::NodeKey key) {
    if (key >= kNone) qel_util::invariant_stop(layout::kTooManyLayoutNodes);
    return static_cast<std::uint32_t>(key);
  }
  std::uint32_t key_ = kNone;
};

}  // namespace qel_core::tree
