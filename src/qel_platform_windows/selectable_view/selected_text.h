// What a selection across a selectable container amounts to outside the
// UI: its plain text laid out as a document (continuing pieces run
// together, pieces side by side on a line are tab-separated cells, lines
// end with a line feed, a gap of 8 px or more between one-piece lines is a
// blank line), the offset at which that text starts in the container's
// whole text, the box it covers, and the selection-change event that
// carries them to the container's node.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "qel_core/records/element_event.h"
#include "qel_platform_windows/selectable_view/piece_hit.h"
#include "qel_platform_windows/selectable_view/pieces.h"

namespace qel_platform_windows::surface {
class Surface;
}

namespace qel_platform_windows::selectable_view {

// What the script was last told of a container's selection.
struct SelectionReport {
  bool nodes_known = false;
  std::uint32_t anchor_node = 0, anchor_offset = 0;
  std::uint32_t focus_node = 0, focus_offset = 0;
  std::string text;
  bool has_bounds = false;
  qel_core::records::RectF bounds;
  std::uint32_t start = 0;
  bool dragging = false;

  // Nothing selected and nothing to take back.
  bool empty() const { return start == 0 && !dragging && text.empty() && !has_bounds && !nodes_known; }
  // Equal as the script would see them: the nodes count only when known.
  friend bool operator==(const SelectionReport& a, const SelectionReport& b);
};

// What stands between two pieces of a selection laid out as a document:
// nothing (a piece that continues the one before), a cell break (side by
// side on one line), a line break, or a paragraph break (a gap of 8 px or
// more between two lines of one piece each).
enum class PieceBreak : std::uint8_t { Cell, Line, Paragraph };

// Receives a selection laid out as a document, piece by piece.
class SelectionSink {
 public:
  virtual void on_break(PieceBreak b) = 0;
  // A piece that takes part: `range` is its selected part, none for an
  // empty piece between selected ones (an empty cell).
  virtual void on_piece(std::size_t piece, const PieceRange* range) = 0;

 protected:
  ~SelectionSink() = default;
};

// Lays the ranges out: each piece from the first range's to the last
// range's that is selected or empty, with the break before it.
void walk_selection(const SelectionPieces& pieces, const std::vector<PieceRange>& ranges, SelectionSink& sink);

// Whether a copy of the range starts with the piece's lead-in and a space.
bool starts_with_lead_in(const SelectionPieces& pieces, const PieceRange& range);

// The selected text of the ranges (UTF-8); "" without ranges.
std::string selected_text(const SelectionPieces& pieces, const std::vector<PieceRange>& ranges);
// The same text appended to `out`; `as_copied` gives each piece as copying
// takes it (excluded runs left out, inline objects as their attachments'
// texts) instead of as stored.
void append_selected_text(const SelectionPieces& pieces, const std::vector<PieceRange>& ranges, std::string& out,
                          bool as_copied = false);

// How many UTF-16 units precede (piece, offset) in the text that selecting
// everything from the first piece would give; the piece's own lead-in and
// text up to the offset count only with `count_piece`.
std::uint32_t text_offset_of(const SelectionPieces& pieces, std::size_t piece, std::uint32_t offset, bool count_piece);

// Where a selection starting at `start` begins in the container's whole
// text: a selection from a piece's start points at its lead-in.
std::uint32_t selection_start(const SelectionPieces& pieces, SelectionPoint start);

// The box in container coordinates of the range's glyphs, line by line;
// none when the piece has no laid-out lines or cannot be mapped.
std::optional<qel_core::records::RectF> piece_selection_bounds(const SelectionPieces& pieces, const PieceRange& range);

// A rectangle local to a piece's view in the container's coordinates.
std::optional<qel_core::records::RectF> map_rect_to_container(const SelectionPieces& pieces, std::size_t piece,
                                                              const qel_core::records::RectF& rect);

// The report of the selection between anchor and focus (empty when they
// are absent or equal).
SelectionReport selection_report(const SelectionPieces& pieces, const std::optional<SelectionPoint>& anchor,
                                 const std::optional<SelectionPoint>& focus, bool drag_active);

// The same report written over `report`, whose text storage it reuses.
void fill_selection_report(SelectionReport& report, const SelectionPieces& pieces,
                           const std::optional<SelectionPoint>& anchor, const std::optional<SelectionPoint>& focus,
                           bool drag_active);

// The report as the event's named values: "text", "start", "dragging",
// then "bounds" when known and the four end values when the nodes are.
qel_core::records::FieldList selection_payload(const SelectionReport& report);

// Sends the report to the node as onSelectionChange.
void send_selection_event(surface::Surface& surface, std::uint32_t node_id, const SelectionReport& report);

}  // namespace qel_platform_windows::selectable_view
