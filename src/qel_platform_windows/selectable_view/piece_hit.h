// Positions in a selectable container's text under a point, the word or
// paragraph around a position, and the part of each piece that a selection
// covers. Points are in the container's coordinates; offsets are UTF-16.
//
// The point-to-position search is linear in the pieces (a few passes) and
// allocates nothing; pieces laid out in lines, columns and table cells are
// told apart by their boxes alone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "qel_platform_windows/selectable_view/pieces.h"

namespace qel_platform_windows::selectable_view {

// Units a selection grows by.
inline constexpr std::uint8_t kByCharacter = 0;
inline constexpr std::uint8_t kByWord = 1;
inline constexpr std::uint8_t kByLinkWord = 2;  // a link or path is one word
inline constexpr std::uint8_t kByBlock = 3;

// The selected part of one piece, start < end.
struct PieceRange {
  std::size_t piece = 0;
  std::uint32_t start = 0, end = 0;
  friend bool operator==(const PieceRange&, const PieceRange&) = default;
};

// The position under (x, y); none only without pieces. On a piece (the
// later of overlapping ones) the caret position nearest to the point;
// beside pieces of its row the nearest of them, clamped to its edge; above
// every piece the start of the first; in a gap between pieces the end of
// the one above when it is at least as near as the one below, else the
// start of the one below; past every piece the end of the last one of its
// column.
std::optional<SelectionPoint> position_at_point(const SelectionPieces& pieces, float x, float y);

// The caret position in one piece nearest to the point clamped into the
// piece's box; offset 0 when the point cannot be mapped into the piece.
SelectionPoint position_in_piece(const SelectionPieces& pieces, std::size_t piece, float x, float y);

// The unit around a position: itself (characters), the word (a link or
// path whole with kByLinkWord) or the whole run of pieces that continue one
// another (kByBlock and any other value). A word may span continuing
// pieces; at a piece's very end the word before the position counts.
std::pair<SelectionPoint, SelectionPoint> expand_to_unit(const SelectionPieces& pieces, SelectionPoint point,
                                                         std::uint8_t granularity);

// The non-empty parts of the pieces between the two ends, in piece order;
// none unless both ends are given and differ.
std::vector<PieceRange> piece_ranges(const std::optional<SelectionPoint>& anchor,
                                     const std::optional<SelectionPoint>& focus, const SelectionPieces& pieces);
// The same parts written over `out` (its storage reused).
void piece_ranges(const std::optional<SelectionPoint>& anchor, const std::optional<SelectionPoint>& focus,
                  const SelectionPieces& pieces, std::vector<PieceRange>& out);

}  // namespace qel_platform_windows::selectable_view
