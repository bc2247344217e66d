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

#include <compare>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "qel_core/text/selection.h"
#include "qel_core/text/text_system.h"
#include "qel_platform_windows/transform/matrix.h"
#include "qel_platform_windows/view/view.h"

namespace qel_platform_windows::selectable_view {

// A position in a selectable subtree's text: a piece and a UTF-16 offset in
// its text, ordered by piece, then offset.
struct SelectionPoint {
  std::size_t piece = 0;
  std::uint32_t offset = 0;
  friend auto operator<=>(const SelectionPoint&, const SelectionPoint&) = default;
};

// The lists, one entry per piece.
struct SelectionPieces {
  std::vector<view::ViewRef> views;
  std::vector<qel_core::text::SharedLaidOutText> layouts;
  // Each piece's paragraph (its text) and the text's UTF-16 length.
  std::vector<qel_core::text::SharedTextParams> params;
  std::vector<std::uint32_t> lengths;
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

// The pieces of a selectable container; none unless it is shown in a
// window. The lists reuse the storage of the pieces last dropped.
SelectionPieces collect_pieces(view::View& container);
// Releases the pieces' views, texts and lead-ins and keeps their lists'
// storage for the next collection on this thread.
void drop_pieces(SelectionPieces&& pieces);

// Pieces that are dropped (their storage kept) when the holder goes.
struct CollectedPieces {
  explicit CollectedPieces(view::View& container) : pieces(collect_pieces(container)) {}
  ~CollectedPieces() { drop_pieces(std::move(pieces)); }
  CollectedPieces(const CollectedPieces&) = delete;
  CollectedPieces& operator=(const CollectedPieces&) = delete;
  SelectionPieces pieces;
};

// A piece's text (UTF-8).
const std::string& piece_text(const SelectionPieces& pieces, std::size_t piece);
// Whether the piece continues the paragraph of the piece before it.
bool piece_continues(const SelectionPieces& pieces, std::size_t piece);

// The axis-aligned box of `rect` (local to a view with window matrix
// `matrix`) in the space of a root with window matrix `root_matrix`; none
// when a corner falls behind the viewer or cannot be mapped into the root.
std::optional<qel_core::records::RectF> box_in_root(const transform::Mat4& matrix, const transform::Mat4& root_matrix,
                                                    const qel_core::records::RectF& rect);

}  // namespace qel_platform_windows::selectable_view
