// The keyboard model of a group of controls that shares one tab stop:
// which keys a group answers, where an arrow key moves the focus among the
// enabled items (wrapping around), which item is the group's tab stop, and
// where a toolbar hands the focus when its focused item becomes disabled.
//
// The routines work on a snapshot of the group's items in list order, so
// the reactive group (group.h) reads its signals once and decides here.
// Pure functions; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qel_base::roving {

enum class RovingKind : uint8_t { Tabs = 0, RadioGroup = 1, ToggleGroup = 2, Toolbar = 3 };
// Previous 0, next 1, first 2, last 3.
enum class RovingAction : uint8_t { Previous = 0, Next = 1, First = 2, Last = 3 };

// Vertical 0, horizontal 1, none 2 (the group's axis prop absent).
inline constexpr uint8_t kVertical = 0;
inline constexpr uint8_t kHorizontal = 1;
inline constexpr uint8_t kNoAxis = 2;

struct KeyRow {
  std::string_view keystroke;
  uint8_t flag = 1;
  RovingAction action = RovingAction::Previous;
};

// The fixed table a group of this kind and orientation answers: radio
// groups have no Home and End; a toolbar is horizontal only when it says
// so; the other kinds answer both axes when they have none.
std::span<const KeyRow> key_table(RovingKind kind, uint8_t orientation);

// The keystroke a row binds, with the arrow sides exchanged in a
// right-to-left layout.
std::string row_keystroke(const KeyRow& row, bool right_to_left);

// One item as the decisions see it.
struct ItemView {
  uint64_t id = 0;
  // Its disabled memo alive and false.
  bool enabled = false;
  // Its selected memo alive and true (false without one).
  bool selected = false;
};

// The item the action moves the focus to, as a position in `items`, or
// none: with no enabled item, and when the focused item already is the
// target (nothing is written then).
std::optional<size_t> move_target(std::span<const ItemView> items, std::optional<uint64_t> focused,
                                  RovingAction action);

// The group's tab stop: the focused item while enabled; then for a toolbar
// the last focused one while enabled, for the other kinds the first enabled
// selected item; then the first enabled item; else none.
std::optional<uint64_t> tab_stop(std::span<const ItemView> items, RovingKind kind, std::optional<uint64_t> focused,
                                 std::optional<uint64_t> last_focused);

// The same decision over items read as it goes: `id(i)`, `enabled(i)` and
// `selected(i)` of the item at position i < n are asked only while they can
// still change the answer, so that a reactive caller depends on no more
// items than the answer does (with the first item enabled, on that one).
template <class Id, class Enabled, class Selected>
std::optional<uint64_t> tab_stop_of(size_t n, Id id, Enabled enabled, Selected selected, RovingKind kind,
                                    std::optional<uint64_t> focused, std::optional<uint64_t> last_focused) {
  auto enabled_with_id = [&](std::optional<uint64_t> wanted) -> std::optional<uint64_t> {
    if (!wanted) return std::nullopt;
    for (size_t i = 0; i < n; ++i)
      if (id(i) == *wanted) return enabled(i) ? wanted : std::nullopt;
    return std::nullopt;
  };
  if (std::optional<uint64_t> at = enabled_with_id(focused)) return at;
  if (kind == RovingKind::Toolbar) {
    if (std::optional<uint64_t> at = enabled_with_id(last_focused)) return at;
  } else {
    for (size_t i = 0; i < n; ++i)
      if (selected(i) && enabled(i)) return id(i);
  }
  for (size_t i = 0; i < n; ++i)
    if (enabled(i)) return id(i);
  return std::nullopt;
}

// Where a toolbar moves the focus off a focused item that is not enabled:
// the first enabled item after it, else the nearest enabled one before it;
// none when the focused item is enabled, absent, or has no enabled
// neighbour.
std::optional<size_t> repair_target(std::span<const ItemView> items, std::optional<uint64_t> focused);

}  // namespace qel_base::roving
