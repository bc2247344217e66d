/*
 * Works out, on page numbers counted from 1, which items a pagination bar shows and what a press
 * does. page_items lays out the list, and slot_info and edge_info describe a single item or a
 * previous or next control. select turns a press into an optional page change and focus move, and
 * stale_move tells when that move no longer applies.
 */
#include "qel_base/pagination/model.h"

#include <algorithm>

namespace qel_base::pagination {

uint32_t page_count(uint32_t total_pages) { return total_pages == 0 ? 1 : total_pages; }

uint32_t current_page(uint32_t page, uint32_t total_pages) {
  return std::clamp(page, uint32_t{1}, page_count(total_pages));
}

uint32_t window_width(uint32_t visible_pages) {
  return std::clamp(visible_pages, kMinVisiblePages, kMaxVisiblePages);
}

// The longest list page_items returns has 2h + 5 items, which is at most the width plus 2.
uint32_t slot_count(uint32_t visible_pages) { return window_width(visible_pages) + 2; }

std::vector<PageItem> page_items(uint32_t current, uint32_t total, uint32_t visible_pages) {
  std::vector<PageItem> items;
  if (total < 2) return items;
  const uint32_t v = window_width(visible_pages);
  if (total <= v) {
    items.reserve(total);
    for (uint32_t n = 1; n <= total; ++n) items.push_back(PageItem::page(n));
    return items;
  }
  // total > v >= 2h + 3, so total - h - 1 >= h + 2 and nothing below wraps.
  const uint32_t c = std::clamp(current, uint32_t{1}, total);
  // Neighbours on either side of the current page. With v 5, total 10 and c 5, h is 1 and the
  // window runs from 4 to 6: 1, gap 2-3, 4, 5, 6, gap 7-9, 10. An ellipsis range excludes its end.
  const uint32_t h = (v - 3) / 2;
  uint32_t start = 2;
  if (c > h + 1) start = c > total - h - 1 ? total - h - 1 : c - h;
  uint32_t end;
  if (c >= total - h) {
    end = total - 1;
  } else if (c <= h + 1) {
    end = h + 2;
  } else {
    end = c + h;
  }
  items.reserve(2 * h + 5);
  items.push_back(PageItem::page(1));
  if (start >= 3) items.push_back(PageItem::ellipsis(2, start));
  for (uint32_t n = start; n <= end; ++n) items.push_back(PageItem::page(n));
  if (end < total - 1) items.push_back(PageItem::ellipsis(end + 1, total));
  items.push_back(PageItem::page(total));
  return items;
}

EdgeTarget edge_target(ItemKind kind, uint32_t current, uint32_t total) {
  const bool previous = kind == ItemKind::Previous;
  const bool at_edge = previous ? current < 2 : current >= total;
  if (at_edge) return {current, true};
  return {previous ? current - 1 : current + 1, false};
}

ItemInfo edge_info(ItemKind kind, uint32_t current, uint32_t total, bool disabled) {
  const EdgeTarget target = edge_target(kind, current, total);
  return {.page = target.page, .current = false, .disabled = disabled || target.at_edge, .kind = kind};
}

ItemInfo slot_info(std::optional<PageItem> item, uint32_t current, bool disabled) {
  if (item && item->tag == PageItem::Tag::Ellipsis) {
    return {.start = item->first, .end = item->end, .page = item->first, .disabled = disabled,
            .kind = ItemKind::Ellipsis};
  }
  const uint32_t page = item ? item->first : 0;
  return {.page = page, .current = item && page == current, .disabled = disabled, .kind = ItemKind::Page};
}

Selection select(uint32_t target, Control control, uint32_t current, uint32_t total, bool disabled,
                 std::optional<Control> focused) {
  Selection out;
  // Target 0 wraps to the largest value here and so is refused as well.
  if (target - 1 >= total || target == current || disabled) return out;
  out.emit = true;
  const bool reaches_end = target == 1 || target == total;
  // On reaching page 1 or the last page, a previous or next control can become disabled, so focus
  // held there moves on; a focused page item moves it on each change.
  if (focused == control && (control.kind == Control::Kind::Page || reaches_end)) {
    out.focus_move = FocusMove{current, target};
  }
  return out;
}

// A move from 3 to 4 holds while the current page is still 3 or already 4; at 7 it is stale.
bool stale_move(const FocusMove& move, uint32_t current) { return current != move.from && current != move.to; }

}  // namespace qel_base::pagination
