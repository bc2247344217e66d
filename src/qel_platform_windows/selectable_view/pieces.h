// The selectable texts of a selectable subtree in reading order, with their
// boxes in the space of the subtree's root, for hit testing, highlighting
// and copying a selection that runs across many text views.
//
// A short plain text (at most 4 characters, one line: a bullet, a dash, a
// comma) that ends left of the selectable text after it and shares its
// first line travels with that text as its lead-in, so that a copied
// selection reads naturally. Children laid out in another order than
// their child order (right to left, or placed out of order) give their
// pieces in reading order, each child's pieces as one block.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "qel_core/text/selection.h"
#include "qel_core/text/text_system.h"
#include "qel_platform_windows/transform/matrix.h"
#include "qel_platform_windows/view/view.h"

namespace qel_platform_windows::selectable_view {

// Five lists, one entry per piece.
struct SelectionPieces {
  std::vector<view::ViewRef> views;
  std::vector<qel_core::text::SharedLaidOutText> layouts;
  std::vector<qel_core::records::RectF> boxes;  // in the root's space
  std::vector<transform::Mat4> matrices;        // each view's window matrix
  std::vector<std::optional<std::string>> lead_ins;
  // The last plain text met, waiting to lead in the next piece.
  std::optional<qel_core::text::PendingLabel> pending;
  // The subtree root's window matrix.
  transform::Mat4 root_matrix;
};

// An empty collection for the subtree under `root` (its window matrix, the
// identity without one).
SelectionPieces pieces_for(const view::View& root);

// Appends the pieces of the view's children, recursively, in reading order.
void collect_pieces(SelectionPieces& pieces, view::View& view);

// The axis-aligned box of `rect` (local to a view with window matrix
// `matrix`) in the space of a root with window matrix `root_matrix`; none
// when a corner falls behind the viewer or cannot be mapped into the root.
std::optional<qel_core::records::RectF> box_in_root(const transform::Mat4& matrix, const transform::Mat4& root_matrix,
                                                    const qel_core::records::RectF& rect);

}  // namespace qel_platform_windows::selectable_view
