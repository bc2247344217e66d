/*
 * Turns a selection end, a node and an offset in its text, into an offset in the one text that a
 * root's selectable texts form together. end_offset has collect_fragments walk the tree and list
 * those texts with their boxes in root coordinates, finds the node's fragment, and lets
 * flat_offset add up the lengths and separators up to it. The list order matters, since
 * flat_offset tells line breaks by comparing each box with the one listed before it.
 */
#include "qel_core/tree/selection_offsets.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "qel_core/layout/text_context.h"
#include "qel_core/text/text_runs.h"
#include "qel_core/tree/element_tree.h"
#include "qel_core/tree/scroll_view.h"

namespace qel_core::tree {

namespace {

bool laid_out(const ElementNode& n) {
  return std::none_of(n.frame.begin(), n.frame.end(), [](float v) { return std::isnan(v); });
}

// One line break apart: neither box reaches into the other's rows.
bool apart_vertically(const records::RectF& a, const records::RectF& b) {
  // Touching edges count as apart: rows 0 to 20 and 20 to 40 are two lines, while 0 to 20 and 15
  // to 35 share one.
  return a.y + a.height <= b.y || b.y + b.height <= a.y;
}

// The UTF-16 length of a fragment as it counts towards the offset; `upto`
// stops the text at that offset.
std::uint32_t counted_length(const TextFragment& f, std::optional<std::uint32_t> upto) {
  // The marker counts with one separator: a one-unit bullet before "Item" with `upto` 2 gives 1 +
  // 1 + 2 = 4.
  std::uint32_t n = f.prefix ? text::utf16_len(*f.prefix) + 1 : 0;
  const std::string_view t = f.text();
  n += upto ? text::clamp_utf16_offset(t, *upto) : text::utf16_len(t);
  return n;
}

void add_text_fragment(const ElementTree& tree, const ElementNode& n, std::uint32_t key, float ox, float oy,
                       float scale, std::vector<TextFragment>& fragments,
                       std::optional<text::PendingLabel>& pending) {
  const layout::TextContext* block = layout::text_context(tree.layout_tree(), *n.layout);
  if (!block || !block->params) return;
  records::RectF local{0, 0, n.frame[2], n.frame[3]};
  if (block->has_layout_box) local = block->layout_box;
  const records::RectF box{local.x * scale + ox, local.y * scale + oy, local.width * scale, local.height * scale};
  if (!block->params->selectable) {
    pending = text::PendingLabel{block->params->styled.text, box.x, box.y, box.width, box.height};
    return;
  }
  TextFragment f;
  f.prefix = text::marker_prefix(std::exchange(pending, std::nullopt), box.x, box.y);
  f.params = block->params;
  f.origin_x = ox;
  f.origin_y = oy;
  f.scale = scale;
  f.box = box;
  f.key = key;
  f.node = n.id;
  fragments.push_back(std::move(f));
}

}  // namespace

void collect_fragments(const ElementTree& tree, std::uint32_t key, float ox, float oy, float scale,
                       std::vector<TextFragment>& fragments, std::optional<text::PendingLabel>& pending) {
  const ElementNode& n = tree.element(key);
  if (!n.layout || n.list_hidden || n.list_parked || !laid_out(n)) return;
  if (n.node_kind == NodeKind::Text) add_text_fragment(tree, n, key, ox, oy, scale, fragments, pending);
  if (n.children.empty()) return;

  float scroll_x = 0;
  float scroll_y = 0;
  float child_scale = scale;
  if (const ScrollViewRecord* scroll = n.scroll_view()) {
    const float zoom = scroll->zoom_scale > 0 ? scroll->zoom_scale : 1.0f;
    scroll_x = scroll->reported_x / zoom;
    scroll_y = scroll->reported_y / zoom;
    child_scale = scale * zoom;
  }
  // Taken after the element's own text was added, so that text stays ahead of its children's when
  // they are sorted.
  const std::size_t first = fragments.size();
  std::vector<text::OrderFragment> boxes;
  boxes.reserve(n.children.size());
  for (std::uint32_t c : n.children) {
    if (!tree.contains(c)) continue;
    const ElementNode& child = tree.element(c);
    const float cx = scale * (child.frame[0] - scroll_x) + ox;
    const float cy = scale * (child.frame[1] - scroll_y) + oy;
    const std::size_t start = fragments.size();
    // `pending` passes from sibling to sibling in tree order, before the sort, so a bullet and its
    // item may be separate children.
    collect_fragments(tree, c, cx, cy, child_scale, fragments, pending);
    boxes.push_back({cx, cy, child.frame[2] * child_scale, child.frame[3] * child_scale, start, fragments.size()});
  }
  const std::optional<std::vector<std::uint64_t>> order = text::visual_order(boxes);
  // An order of another length would lose or repeat texts in the write-back, so tree order stays
  // then.
  if (!order || order->size() != fragments.size() - first) return;
  std::vector<TextFragment> sorted;
  sorted.reserve(order->size());
  // The order is read as indexes into the whole list, not counted from `first`, matching the
  // absolute start and end positions stored in each box.
  for (std::uint64_t i : *order) sorted.push_back(std::move(fragments[i]));
  std::move(sorted.begin(), sorted.end(), fragments.begin() + static_cast<std::ptrdiff_t>(first));
}

std::uint32_t flat_offset(const std::vector<TextFragment>& fragments, std::size_t index,
                          std::optional<std::uint32_t> offset, bool partial) {
  if (fragments.empty()) return 0;
  const std::size_t j = std::min(index, fragments.size() - 1);
  // The last fragment with a text, at or before j; an end at the very start
  // of j leaves j out.
  std::optional<std::size_t> last;
  for (std::size_t i = j + 1; i-- > 0;) {
    if (i == j && offset && *offset == 0) continue;
    if (!fragments[i].text().empty()) {
      last = i;
      break;
    }
  }
  if (!last) return 0;

  std::uint32_t total = 0;
  bool started = false;
  std::size_t previous = 0;
  // The line being walked, the one before it, and the gap between them.
  std::uint32_t line_count = 0;
  bool before_single = false;
  std::optional<float> gap;
  // Whether a line holds one text is known once it has ended, so the blank line above it is added
  // late. "Hello" in rows 0 to 20 and "World" in rows 30 to 50 give 5 + 1 for the break, a gap of
  // 10, and 1 more at the return: "World" starts at 7.
  auto blank_line = [&] { return gap && *gap >= kBlankLineGap && before_single && line_count == 1 ? 1u : 0u; };
  for (std::size_t i = 0; i <= *last; ++i) {
    const TextFragment& f = fragments[i];
    if (!started && f.text().empty()) continue;
    std::uint32_t length = 0;
    if (f.text().empty()) {
      length = 0;
    } else if (i != *last || partial) {
      length = counted_length(f, i == j ? offset : std::nullopt);
    }
    if (!started) {
      total += length;
      started = true;
      line_count = 1;
    } else if (i == previous + 1 && f.joined) {
      total += length;
    } else if (apart_vertically(f.box, fragments[previous].box)) {
      // blank_line() must run before the three updates below, as it still judges the line just
      // left.
      total += length + 1 + blank_line();
      before_single = line_count == 1;
      const records::RectF& p = fragments[previous].box;
      gap = f.box.y - (p.y + p.height);
      line_count = 1;
    } else {
      total += length + 1;
      ++line_count;
    }
    previous = i;
  }
  return total + blank_line();
}

std::optional<std::uint32_t> end_offset(const ElementTree& tree, std::uint32_t root, records::NodeId node,
                                        std::uint32_t offset) {
  std::vector<TextFragment> fragments;
  std::optional<text::PendingLabel> pending;
  collect_fragments(tree, root, 0, 0, 1, fragments, pending);
  auto it = std::find_if(fragments.begin(), fragments.end(), [&](const TextFragment& f) { return f.node == node; });
  if (it == fragments.end()) return std::nullopt;
  const auto index = static_cast<std::size_t>(it - fragments.begin());
  const std::uint32_t clamped = text::clamp_utf16_offset(it->text(), offset);
  if (index == 0 && clamped == 0) return 0;
  if (!it->text().empty() || clamped != 0) {
    // At offset 0 no offset is passed and `partial` is false: an offset of 0 would make
    // flat_offset leave out this fragment and the separator before it.
    return flat_offset(fragments, index, clamped == 0 ? std::nullopt : std::optional(clamped), clamped != 0);
  }
  // An empty text has no length to stop in, so the end goes one past everything before it: after
  // "Hello" alone, 5 + 1 = 6.
  const std::uint32_t r = flat_offset(fragments, index, 0, true);
  return r == 0 ? 0 : r + 1;
}

}  // namespace qel_core::tree
