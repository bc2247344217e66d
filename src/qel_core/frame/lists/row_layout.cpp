#include "qel_core/frame/lists/row_layout.h"

#include <algorithm>
#include <cmath>

#include "qel_core/frame/root_layout.h"
#include "qel_core/frame/text_block.h"
#include "qel_util/panic.h"

namespace qel_core::frame::lists {

using qel_layout::AvailableSpace;
using tree::ElementNode;

namespace {

// A count of whole cells in a length, forgiving a rounding error just below
// a whole cell.
float whole_cells(float length, float cell) { return std::floor(length / cell + 0.0001f); }

// Whether the list lays its rows across at its column width: unless it
// aligns them (then they take their own width and are aligned).
bool definite_cross(const list::ListState& list) {
  constexpr std::uint8_t kNormal = 0;
  constexpr std::uint8_t kStretch = 9;
  return list.alignment_kind == list::kNoAlignment || list.alignment_kind == kNormal ||
         list.alignment_kind == kStretch;
}

// The terminal scroll bar cell a self-scrolling list keeps free when its
// content is longer than its viewport: a column of a vertical list, a row
// of a horizontal one, each only when the list spans at least two cells.
float scroll_bar_reservation(const state::CoreState& core, const ElementNode& n, const commands::ListState& list,
                             const qel_layout::LayoutResult& box, float main_size) {
  const std::optional<layout::terminal::TerminalSettings>& terminal = core.tree().layout_tree().terminal();
  if (!terminal || !n.scroll_view() || n.scroll_view()->bar_choice.kind == tree::ScrollbarChoice::Kind::Off) return 0;
  const bool vertical = list.axis == 0;
  const float cell = vertical ? terminal->cell_width : terminal->cell_height;
  const float span = vertical ? box.size.width : box.size.height;
  if (!(cell > 0) || whole_cells(span, cell) < 2) return 0;
  const float extent = list.content_extent().first;
  return extent > main_size + 0.5f ? cell : 0;
}

}  // namespace

void layout_list_rows(state::CoreState& core) {
  auto& lists = core.dispatcher.lists();
  if (lists.empty()) return;
  tree::ElementTree& tree = core.tree();
  layout::LayoutTree& layout = tree.layout_tree();
  const std::optional<layout::terminal::TerminalSettings>& terminal = layout.terminal();
  TextMeasure measure(core.text_system.get(), text_rounding(core));
  for (auto& [key, state] : lists) {
    if (!tree.contains(key)) qel_util::invariant_stop(layout::kInvalidKey);
    const ElementNode& n = tree.element(key);
    if (!n.layout) continue;
    commands::ListState& list = *state;
    const bool vertical = list.axis == 0;
    const qel_layout::LayoutResult& box = layout.node(*n.layout).result();
    const float outer_cross = vertical ? box.size.width : box.size.height;
    const float cross_edges = vertical ? box.padding.left + box.border.left + box.padding.right + box.border.right
                                       : box.padding.top + box.border.top + box.padding.bottom + box.border.bottom;
    const float main_edges = vertical ? box.padding.top + box.border.top + box.padding.bottom + box.border.bottom
                                      : box.padding.left + box.border.left + box.padding.right + box.border.right;
    float cross = 0;
    if (list.window.uses_parent_viewport) {
      cross = std::max(0.0f, outer_cross - cross_edges);
    } else {
      cross = outer_cross;
      const float main = (vertical ? box.size.height : box.size.width) - main_edges;
      if (const float d = scroll_bar_reservation(core, n, list, box, main); d > 0) cross = std::max(0.0f, cross - d);
    }
    const float cell = terminal ? (vertical ? terminal->cell_width : terminal->cell_height) : 0.0f;
    const float column = list.column_width(cross, cell);
    const float spanning = list.inner_cross_size(cross);
    const float previous = list.row_cross_size;
    list.row_cross_size = cross;
    const bool definite = definite_cross(list);
    const std::uint32_t owner = static_cast<std::uint32_t>(*n.layout);
    for (std::uint32_t c : n.children) {
      if (!tree.contains(c)) qel_util::invariant_stop(layout::kInvalidKey);
      ElementNode& row = tree.element_mut(c);
      if (row.parent != key) continue;
      row.row_laid_out = false;
      if (!row.layout || row.builtin_bar) continue;
      const bool spans = row.id == list.header_slot || row.id == list.footer_slot || row.id == list.empty_slot;
      const float value = spans ? spanning : column;
      const layout::NodeKey node = *row.layout;
      layout::LayoutNode& ln = layout.node_mut(node);
      // A row that moved in from another list never reuses its layout.
      if (ln.owning_list() != owner) {
        ln.set_owning_list(owner);
        layout.clear_cache(node);
      }
      if (cross == previous && !frame::lacks_final_layout(layout, node)) continue;
      // A row placed before and laid out again at the same cross size: its
      // own content changed.
      if (cross == previous && !std::isnan(row.frame[2])) core.list_content_changes.push_back(c);
      const AvailableSpace across = definite ? AvailableSpace::definite(value) : AvailableSpace::max_content();
      const AvailableSpace along = AvailableSpace::max_content();
      layout.layout_root(&measure, node, vertical ? across : along, vertical ? along : across);
      row.row_laid_out = true;
      // The list's pass measures and places the row in this frame.
      list.dirty = true;
    }
  }
}

}  // namespace qel_core::frame::lists
