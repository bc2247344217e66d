/*
 * Walks a view subtree depth first and gathers its laid-out selectable texts into parallel lists,
 * where one index means the same piece in each list. A text adds one entry to every list or to
 * none, and after a view's children are done their blocks are put in visual order in all lists
 * alike. Plain texts are only remembered, as a possible lead-in for the next selectable text.
 * Lists of dropped pieces are parked per thread, and the next container collection takes them
 * over.
 */
#include "qel_platform_windows/selectable_view/pieces.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <deque>
#include <utility>

#include "qel_core/text/text_runs.h"
#include "qel_platform_windows/input/map_point.h"
#include "qel_platform_windows/view/placement.h"

namespace qel_platform_windows::selectable_view {

namespace {

using qel_core::records::RectF;

// Rebuilds `list` from `first` on in the answered order of entry indices.
template <class T>
void reorder(std::vector<T>& list, std::size_t first, const std::vector<std::uint64_t>& order) {
  std::vector<T> sorted;
  sorted.reserve(order.size());
  // The indices count from the start of `list`, not from `first`: with `first` 4, the order {6, 7,
  // 4, 5} swaps two blocks of two. Entries are moved out, so the order must name each index from
  // `first` on exactly once.
  for (std::uint64_t i : order) sorted.push_back(std::move(list[i]));
  std::move(sorted.begin(), sorted.end(), list.begin() + static_cast<std::ptrdiff_t>(first));
}

// `matrix`: the view's window matrix, none without a window.
void add_text(SelectionPieces& pieces, view::View& view, const std::optional<transform::Mat4>& matrix) {
  const view::TextContent& text = *view.text;
  // The early returns come before the first push, so a text that is skipped leaves the lists
  // equally long. Here and below it also leaves a waiting label in place.
  if (!text.layout || !text.params) return;
  if (!matrix) return;
  const std::optional<RectF> box = box_in_root(*matrix, pieces.root_matrix, text.box);
  if (!box) return;
  if (!text.selectable()) {
    // A later plain text replaces an earlier one, so only the nearest before a piece can lead it
    // in.
    pieces.pending = qel_core::text::PendingLabel{text.params->styled.text, box->x, box->y, box->width, box->height};
    return;
  }
  // The exchange uses the label up whether or not it is accepted, so it cannot attach to a second
  // piece. The entry is pushed even when there is no lead-in.
  pieces.lead_ins.push_back(qel_core::text::marker_prefix(std::exchange(pieces.pending, std::nullopt), box->x, box->y));
  pieces.views.emplace_back(&view);
  pieces.layouts.push_back(text.layout);
  pieces.params.push_back(text.params);
  pieces.lengths.push_back(qel_core::text::utf16_len(text.params->styled.text));
  pieces.boxes.push_back(*box);
  pieces.matrices.push_back(*matrix);
}

}  // namespace

SelectionPieces pieces_for(const view::View& root) {
  SelectionPieces pieces;
  if (const std::optional<transform::Mat4> m = view::transform_of(root)) pieces.root_matrix = *m;
  return pieces;
}

std::optional<RectF> box_in_root(const transform::Mat4& matrix, const transform::Mat4& root_matrix, const RectF& r) {
  // Views placed by offsets alone (the common case) move the box as it is.
  if (transform::is_translation(matrix) && transform::is_translation(root_matrix)) {
    // Elements 12 and 13 are the x and y shifts. The window position less the root's own shift is
    // the position in the root, and the size cannot change.
    return RectF{r.x + matrix.m[12] - root_matrix.m[12], r.y + matrix.m[13] - root_matrix.m[13], r.width, r.height};
  }
  float left = 0, top = 0, right = 0, bottom = 0;
  bool first = true;
  // Under a turn or a skew any corner may be the outermost, so two opposite ones would not do.
  const std::array<std::array<float, 2>, 4> corners{
      {{r.x, r.y}, {r.x + r.width, r.y}, {r.x, r.y + r.height}, {r.x + r.width, r.y + r.height}}};
  for (const auto& [x, y] : corners) {
    const std::optional<std::array<float, 2>> window = transform::map_point(matrix, x, y);
    if (!window) return std::nullopt;
    const std::optional<input::LocalPoint> p = input::map_point_inverse(root_matrix, (*window)[0], (*window)[1]);
    if (!p) return std::nullopt;
    // The first corner seeds the four extremes; starting from their zeros would stretch the box to
    // the root's origin.
    left = first ? p->x : std::min(left, p->x);
    top = first ? p->y : std::min(top, p->y);
    right = first ? p->x : std::max(right, p->x);
    bottom = first ? p->y : std::max(bottom, p->y);
    first = false;
  }
  return RectF{left, top, right - left, bottom - top};
}

namespace {

// The walk below `view`, whose window matrix is `matrix`: each child's
// matrix is its placement in the view, then the view's.
// The children's boxes, one list per depth of the walk, kept by the thread
// so that a collection allocates nothing once they have grown.
std::vector<qel_core::text::OrderFragment>& child_boxes(std::size_t depth) {
  // A deque: growing it leaves the shallower walks' lists where they are.
  thread_local std::deque<std::vector<qel_core::text::OrderFragment>> lists;
  if (lists.size() <= depth) lists.resize(depth + 1);
  // Clearing keeps the capacity. It also means a visit must ask for its list once, before filling
  // it; siblings at one depth use the same list in turn.
  lists[depth].clear();
  return lists[depth];
}

void collect_below(SelectionPieces& pieces, view::View& view, const std::optional<transform::Mat4>& matrix,
                   std::size_t depth) {
  if (view.children().empty()) return;
  // Entries before `first` belong to views visited earlier and are not touched by the sort below.
  const std::size_t first = pieces.views.size();
  std::vector<qel_core::text::OrderFragment>& children = child_boxes(depth);
  for (const view::ViewRef& child : view.children()) {
    const std::size_t before = pieces.views.size();
    // Without a matrix the whole branch stays without one, so add_text adds nothing from it.
    const std::optional<transform::Mat4> child_matrix =
        matrix ? std::optional(transform::mul_mat4(view::placement_in_parent(view, *child), *matrix)) : std::nullopt;
    if (child->text) add_text(pieces, *child, child_matrix);
    collect_below(pieces, *child, child_matrix, depth + 1);
    const view::RectF& f = child->frame;
    // The child's frame, in the parent's space, stands for the block of entries from `before` up
    // to the present size: its own text first, then its descendants'. A child without pieces gives
    // an empty block.
    children.push_back({f.x, f.y, f.width, f.height, before, pieces.views.size()});
  }
  const std::optional<std::vector<std::uint64_t>> order = qel_core::text::visual_order(children);
  // Without an order for exactly these entries the child order stays; another length would make
  // reorder() write the wrong number of entries. Lead-ins were settled in child order during the
  // walk and now move with their pieces.
  if (!order || order->size() != pieces.views.size() - first) return;
  reorder(pieces.views, first, *order);
  reorder(pieces.layouts, first, *order);
  reorder(pieces.params, first, *order);
  reorder(pieces.lengths, first, *order);
  reorder(pieces.boxes, first, *order);
  reorder(pieces.matrices, first, *order);
  reorder(pieces.lead_ins, first, *order);
}

}  // namespace

// The view's own text is not collected, only what lies below it.
void collect_pieces(SelectionPieces& pieces, view::View& view) { collect_below(pieces, view, view::transform_of(view), 0); }

namespace {

// The storage of the pieces last dropped on this thread.
SelectionPieces& spare_pieces() {
  thread_local SelectionPieces spare;
  return spare;
}

}  // namespace

SelectionPieces collect_pieces(view::View& container) {
  // The spare is left empty by the exchange, so a second collection made while these pieces are
  // still held starts with fresh lists instead of sharing them.
  SelectionPieces pieces = std::exchange(spare_pieces(), SelectionPieces{});
  if (const std::optional<transform::Mat4> m = view::transform_of(container)) {
    pieces.root_matrix = *m;
  } else {
    // Reused pieces still carry the matrix of the container they last served, so it is overwritten
    // in this case too.
    pieces.root_matrix = transform::Mat4{};
  }
  if (view::root_has_host(container)) collect_pieces(pieces, container);
  // A plain text after the last piece has nothing to lead in.
  pieces.pending.reset();
  return pieces;
}

void drop_pieces(SelectionPieces&& pieces) {
  // Clearing lets go of the entries but keeps each list's capacity, which is what the move at the
  // end hands on. collect_pieces() relies on finding these lists empty.
  pieces.views.clear();
  pieces.layouts.clear();
  pieces.params.clear();
  pieces.lengths.clear();
  pieces.boxes.clear();
  pieces.matrices.clear();
  pieces.lead_ins.clear();
  pieces.pending.reset();
  spare_pieces() = std::move(pieces);
}

// The reference points into the shared params, so it must not outlive the pieces unless the caller
// holds those params as well.
const std::string& piece_text(const SelectionPieces& pieces, std::size_t piece) {
  return pieces.params[piece]->styled.text;
}

bool piece_continues(const SelectionPieces& pieces, std::size_t piece) {
  return pieces.views[piece]->side->semantics->continues;
}

}  // namespace qel_platform_windows::selectable_view
