// A selection copied as an HTML fragment: bold, italic and linked text
// keep their <b>, <i> and <a href> marks; pieces are laid out as the plain
// copy lays them out (cells joined with TAB, lines with <br>, paragraphs
// with </p><p>) inside one <p>.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "qel_core/text/text_runs.h"
#include "qel_platform_windows/selectable_view/piece_hit.h"
#include "qel_platform_windows/selectable_view/pieces.h"

namespace qel_platform_windows::selectable_view {

// A link over a piece's text: the UTF-16 range it covers and its target
// (none: a link without one, which marks nothing).
struct PieceLink {
  std::uint32_t start = 0, end = 0;
  std::optional<std::string_view> href;
};

// The links of a text's nested texts, their targets borrowed from it.
std::vector<PieceLink> text_links(const qel_core::text::StyledText& text);
// Each piece's links (none for a piece without a paragraph), borrowing from
// the pieces' texts.
std::vector<std::vector<PieceLink>> piece_links(const SelectionPieces& pieces);

// Appends the HTML of the range start..end of one piece's text (clamped as
// copying clamps it) and answers whether any character it wrote was bold
// (weight 600 or more), italic or linked. Excluded runs write nothing, an
// inline object writes its attachment's text, a line feed writes <br>.
bool append_piece_html(std::string& out, const qel_core::text::StyledText& text, std::uint32_t start,
                       std::uint32_t end, std::span<const PieceLink> links = {});

// The HTML fragment of the selected ranges, none when nothing selected is
// bold, italic or linked. `links[piece]`, where given, are that piece's
// links.
std::optional<std::string> selection_html(const SelectionPieces& pieces, const std::vector<PieceRange>& ranges,
                                          std::span<const std::vector<PieceLink>> links = {});

}  // namespace qel_platform_windows::selectable_view
