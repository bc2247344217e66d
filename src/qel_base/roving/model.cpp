/*
 * Answers questions about a group's keyboard from the arguments alone, with fixed key rows chosen
 * by kind and axis and linear scans over the item snapshot. Focus targets come back as positions,
 * which fit only the span passed in, while the tab stop comes back as an id.
 */
#include "qel_base/roving/model.h"

#include <array>

#include "qel_base/keys/mirror.h"

namespace qel_base::roving {

namespace {

using A = RovingAction;

// These tables have static storage, so the spans that key_table returns stay valid after the call.
constexpr std::array<KeyRow, 2> kVerticalTwo = {{{"up", 1, A::Previous}, {"down", 1, A::Next}}};
constexpr std::array<KeyRow, 2> kHorizontalTwo = {{{"left", 1, A::Previous}, {"right", 1, A::Next}}};
constexpr std::array<KeyRow, 4> kBothFour = {
    {{"left", 1, A::Previous}, {"up", 1, A::Previous}, {"right", 1, A::Next}, {"down", 1, A::Next}}};
constexpr std::array<KeyRow, 4> kVerticalEnds = {
    {{"up", 1, A::Previous}, {"down", 1, A::Next}, {"home", 1, A::First}, {"end", 1, A::Last}}};
constexpr std::array<KeyRow, 4> kHorizontalEnds = {
    {{"left", 1, A::Previous}, {"right", 1, A::Next}, {"home", 1, A::First}, {"end", 1, A::Last}}};
constexpr std::array<KeyRow, 6> kBothEnds = {{{"left", 1, A::Previous},
                                              {"up", 1, A::Previous},
                                              {"right", 1, A::Next},
                                              {"down", 1, A::Next},
                                              {"home", 1, A::First},
                                              {"end", 1, A::Last}}};

std::optional<size_t> position_of(std::span<const ItemView> items, std::optional<uint64_t> id) {
  if (!id) return std::nullopt;
  for (size_t i = 0; i < items.size(); ++i)
    if (items[i].id == *id) return i;
  return std::nullopt;
}

}  // namespace

std::span<const KeyRow> key_table(RovingKind kind, uint8_t orientation) {
  switch (kind) {
    case RovingKind::RadioGroup:
      if (orientation == kVertical) return kVerticalTwo;
      if (orientation == kHorizontal) return kHorizontalTwo;
      return kBothFour;
    case RovingKind::Toolbar:
      // Any orientation but kHorizontal, kNoAxis included, gets up and down here; for tabs and
      // toggle groups kNoAxis falls through to kBothEnds.
      return orientation == kHorizontal ? std::span<const KeyRow>(kHorizontalEnds) : kVerticalEnds;
    case RovingKind::Tabs:
    case RovingKind::ToggleGroup:
      break;
  }
  if (orientation == kVertical) return kVerticalEnds;
  if (orientation == kHorizontal) return kHorizontalEnds;
  return kBothEnds;
}

std::string row_keystroke(const KeyRow& row, bool right_to_left) {
  return keys::mirror_side(row.keystroke, right_to_left);
}

std::optional<size_t> move_target(std::span<const ItemView> items, std::optional<uint64_t> focused,
                                  RovingAction action) {
  // Holds positions in `items`, while `current` and `target` index this shorter list. With items 0
  // and 2 of four disabled it is {1, 3}, so Next from item 1 lands on 3.
  std::vector<size_t> enabled;
  for (size_t i = 0; i < items.size(); ++i)
    if (items[i].enabled) enabled.push_back(i);
  if (enabled.empty()) return std::nullopt;
  const size_t n = enabled.size();
  std::optional<size_t> current;
  // A focused item that is disabled or absent leaves `current` empty, so Next starts at the first
  // enabled item and Previous at the last.
  if (focused) {
    for (size_t k = 0; k < n; ++k)
      if (items[enabled[k]].id == *focused) current = k;
  }
  size_t target = 0;
  switch (action) {
    // Adding n first keeps the unsigned subtraction from underflowing: with n = 3 and current 0,
    // (0 + 3 - 1) % 3 is 2, the last.
    case A::Previous: target = current ? (*current + n - 1) % n : n - 1; break;
    case A::Next: target = current ? (*current + 1) % n : 0; break;
    case A::First: target = 0; break;
    case A::Last: target = n - 1; break;
  }
  if (current && *current == target) return std::nullopt;
  return enabled[target];
}

std::optional<uint64_t> tab_stop(std::span<const ItemView> items, RovingKind kind, std::optional<uint64_t> focused,
                                 std::optional<uint64_t> last_focused) {
  return tab_stop_of(
      items.size(), [&](size_t i) { return items[i].id; }, [&](size_t i) { return items[i].enabled; },
      [&](size_t i) { return items[i].selected; }, kind, focused, last_focused);
}

std::optional<size_t> repair_target(std::span<const ItemView> items, std::optional<uint64_t> focused) {
  const std::optional<size_t> at = position_of(items, focused);
  if (!at || items[*at].enabled) return std::nullopt;
  for (size_t i = *at + 1; i < items.size(); ++i)
    if (items[i].enabled) return i;
  // Here `i` is one past the candidate, so the unsigned loop ends at 0 without underflow. From
  // position 3 it tries 2, 1, 0; unlike move_target, neither scan wraps.
  for (size_t i = *at; i > 0; --i)
    if (items[i - 1].enabled) return i - 1;
  return std::nullopt;
}

}  // namespace qel_base::roving
