// The Pagination's page model: the numbers the navigator derives from its
// props and the decisions a control's press makes, all pure so the view's
// memos and its tests share one definition.
//
//   page_count      T: `totalPages`, 1 for 0;
//   current_page    P: `page` clamped to 1..T;
//   window_width    `visiblePages` as the window uses it: at least 5, at
//                   most kMaxVisiblePages;
//   slot_count      the item slots the view keeps: window_width + 2;
//   page_items      the ordered pages and ellipses the window shows;
//   edge_target     where previous or next leads, and whether it is blocked;
//   item_info       the record a control's `renderItem` call receives;
//   select          what choosing a page does: the `change` to emit and the
//                   focus move to record.
//
// A `visiblePages` above kMaxVisiblePages acts as kMaxVisiblePages: the
// slot count is computed in u32 and each slot is an element, so an
// unbounded value would wrap (4294967295 + 2) or build billions of
// elements.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <vector>

namespace qel_base::pagination {

inline constexpr uint32_t kMaxVisiblePages = 1000;
inline constexpr uint32_t kMinVisiblePages = 5;

struct PageItem {
  enum class Tag : uint32_t { Page = 0, Ellipsis = 1 };
  Tag tag = Tag::Page;
  // Page: the page number. Ellipsis: the first hidden page.
  uint32_t first = 0;
  // Ellipsis only: the first page shown after the hidden run (exclusive).
  uint32_t end = 0;

  static constexpr PageItem page(uint32_t n) { return {Tag::Page, n, 0}; }
  static constexpr PageItem ellipsis(uint32_t start, uint32_t end) { return {Tag::Ellipsis, start, end}; }
  friend constexpr bool operator==(const PageItem&, const PageItem&) = default;
};

uint32_t page_count(uint32_t total_pages);
uint32_t current_page(uint32_t page, uint32_t total_pages);
uint32_t window_width(uint32_t visible_pages);
uint32_t slot_count(uint32_t visible_pages);
// `current` and `total` are P and T (current_page, page_count).
std::vector<PageItem> page_items(uint32_t current, uint32_t total, uint32_t visible_pages);

// The control kinds as `renderItem` sees them.
enum class ItemKind : uint8_t { Previous = 0, Page = 1, Ellipsis = 2, Next = 3 };

struct EdgeTarget {
  uint32_t page = 0;
  bool at_edge = false;
  friend constexpr bool operator==(const EdgeTarget&, const EdgeTarget&) = default;
};
// `kind` is Previous or Next.
EdgeTarget edge_target(ItemKind kind, uint32_t current, uint32_t total);

struct ItemInfo {
  std::optional<uint32_t> start;
  std::optional<uint32_t> end;
  uint32_t page = 0;
  bool current = false;
  bool disabled = false;
  ItemKind kind = ItemKind::Page;
  friend bool operator==(const ItemInfo&, const ItemInfo&) = default;
};
// The record of the previous or next control.
ItemInfo edge_info(ItemKind kind, uint32_t current, uint32_t total, bool disabled);
// The record of a page-or-ellipsis slot holding `item` (none past the end
// of the list: a page item of page 0).
ItemInfo slot_info(std::optional<PageItem> item, uint32_t current, bool disabled);

// A control of one Pagination, for focus tracking.
struct Control {
  enum class Kind : uint8_t { Previous = 0, Page = 1, Next = 2 };
  Kind kind = Kind::Previous;
  uint32_t slot = 0;  // page items only
  // The slot index names a page item; previous and next have one each.
  friend constexpr bool operator==(const Control& a, const Control& b) {
    return a.kind == b.kind && (a.kind != Kind::Page || a.slot == b.slot);
  }
};

struct FocusMove {
  uint32_t from = 0;
  uint32_t to = 0;
  friend constexpr bool operator==(const FocusMove&, const FocusMove&) = default;
};

struct Selection {
  bool emit = false;  // queue `change` with the target page
  std::optional<FocusMove> focus_move;
  friend bool operator==(const Selection&, const Selection&) = default;
};

// Choosing page `target` through `control`, while `focused` holds the
// control with keyboard focus. Out-of-range or unchanged targets and a
// disabled navigator do nothing. A previous or next control records a
// focus move only when its press reaches the first or the last page (after
// which it is blocked and its focus must go to the page item).
Selection select(uint32_t target, Control control, uint32_t current, uint32_t total, bool disabled,
                 std::optional<Control> focused);

// Whether a pending move is stale now that the page is `current`: the
// application answered with another page.
bool stale_move(const FocusMove& move, uint32_t current);

}  // namespace qel_base::pagination
