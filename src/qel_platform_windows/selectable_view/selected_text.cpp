/*
 * Turns selected piece ranges into plain text, a start offset, a bounding box and the event that
 * carries them. place_of decides from index order and boxes what separates two pieces.
 * walk_selection applies that decision and drives a SelectionSink with breaks and pieces, while
 * text_offset_of repeats the same rules to count units without building any text. The two have to
 * agree, or a report's start would not fit its text. fill_selection_report joins the results, and
 * selection_payload turns the report into the fields that send_selection_event sends.
 */
#include "qel_platform_windows/selectable_view/selected_text.h"

#include <algorithm>
#include <string_view>

#include "qel_core/records/event_kind.h"
#include "qel_core/text/measuring.h"
#include "qel_platform_windows/surface/surface.h"
#include "qel_platform_windows/text/lines.h"
#include "qel_platform_windows/text_geometry/text_geometry.h"
#include "qel_util/utf.h"

namespace qel_platform_windows::selectable_view {

namespace {

using qel_core::records::RectF;

// Vertical gaps of this much or more between one-piece lines are
// paragraph breaks.
constexpr float kParagraphGap = 8;

// How a piece takes its place after the previous one that took part.
enum class Place : std::uint8_t { First, Join, Cell, Line, Paragraph };

// The tests run from strongest to weakest: a continuing piece joins whatever its box says,
// vertical overlap makes a cell, and only then does the gap count. With the previous box at y 0
// and height 20, a piece at y 28 leaves a gap of 8 and is a Paragraph, while one at y 27.9 is a
// Line.
Place place_of(const SelectionPieces& pieces, std::size_t previous, std::size_t current, bool first) {
  if (first) return Place::First;
  // Joining needs direct neighbours: when a piece between the two was skipped, the boxes decide
  // instead.
  if (current == previous + 1 && current != 0 && piece_continues(pieces, current)) return Place::Join;
  const RectF& p = pieces.boxes[previous];
  const RectF& c = pieces.boxes[current];
  // The comparison is strict, so boxes that merely touch (20 against 20) are on separate lines.
  // Horizontal position plays no part.
  if (p.y < c.y + c.height && c.y < p.y + p.height) return Place::Cell;
  // A piece that lies wholly above the previous one gives a negative gap and so counts as a plain
  // Line.
  return c.y - (p.y + p.height) >= kParagraphGap ? Place::Paragraph : Place::Line;
}

// Whether the row that piece `i` starts holds one cell: the first piece
// after its joins is no cell of it. `next(j)` is the first piece from j on
// that takes part (the pieces' count when none does).
template <class Next>
bool row_of_one_cell(const SelectionPieces& pieces, std::size_t i, const Next& next) {
  // previous moves along with j, so each piece is compared with its direct predecessor in the walk
  // and a chain of joins is followed to its end.
  for (std::size_t previous = i, j = next(i + 1); j < pieces.views.size(); previous = j, j = next(j + 1)) {
    const Place p = place_of(pieces, previous, j, false);
    if (p == Place::Cell) return false;
    if (p != Place::Join) return true;
  }
  return true;
}

// Takes offsets in UTF-16 units and cuts the UTF-8 text at the matching bytes. A range whose end
// maps before its start gives an empty view instead of a wrapped length.
std::string_view slice(std::string_view text, std::uint32_t from, std::uint32_t to) {
  const std::size_t a = qel_util::utf::byte_offset_from_utf16(text, from);
  const std::size_t b = qel_util::utf::byte_offset_from_utf16(text, to);
  return text.substr(a, b > a ? b - a : 0);
}

// Smallest box around both. The missing first box is a case of its own because starting from a
// zero rectangle would stretch the result to the origin.
RectF united(const std::optional<RectF>& a, const RectF& b) {
  if (!a) return b;
  const float left = std::min(a->x, b.x), top = std::min(a->y, b.y);
  const float right = std::max(a->x + a->width, b.x + b.width), bottom = std::max(a->y + a->height, b.y + b.height);
  return {left, top, right - left, bottom - top};
}

}  // namespace

bool operator==(const SelectionReport& a, const SelectionReport& b) {
  if (a.text != b.text || a.start != b.start || a.dragging != b.dragging || a.has_bounds != b.has_bounds) return false;
  // Bounds are compared only when both sides have them, so leftover values behind a false
  // has_bounds make no difference.
  if (a.has_bounds && !(a.bounds == b.bounds)) return false;
  if (a.nodes_known != b.nodes_known) return false;
  return !a.nodes_known || (a.anchor_node == b.anchor_node && a.anchor_offset == b.anchor_offset &&
                            a.focus_node == b.focus_node && a.focus_offset == b.focus_offset);
}

// Relies on the ranges being in ascending piece order: the range iterator only moves forward and
// the last range sets where the walk ends.
void walk_selection(const SelectionPieces& pieces, const std::vector<PieceRange>& ranges, SelectionSink& sink) {
  if (ranges.empty()) return;
  // Pieces without text between selected ones take part as empty cells.
  const auto first_taking_part = [&](std::size_t i, std::vector<PieceRange>::const_iterator range) {
    for (; i <= ranges.back().piece; ++i) {
      while (range != ranges.end() && range->piece < i) ++range;
      // A piece that has text but no range is passed over entirely and causes no break of its own.
      if ((range != ranges.end() && range->piece == i) || pieces.lengths[i] == 0) return i;
    }
    // The piece count serves as the end mark: it stops both the main loop and the look-ahead in
    // row_of_one_cell.
    return pieces.views.size();
  };
  std::size_t previous = 0;
  bool first = true;
  // Counts the cells of the current row so far. Joined pieces add nothing, since they extend the
  // cell they continue.
  std::size_t row_cells = 0;
  auto range = ranges.begin();
  for (std::size_t i = first_taking_part(ranges.front().piece, range); i < pieces.views.size();
       i = first_taking_part(i + 1, range)) {
    while (range != ranges.end() && range->piece < i) ++range;
    switch (place_of(pieces, previous, i, first)) {
      case Place::First: row_cells = 1; break;
      case Place::Join: break;
      case Place::Cell:
        sink.on_break(PieceBreak::Cell);
        ++row_cells;
        break;
      case Place::Line:
        sink.on_break(PieceBreak::Line);
        row_cells = 1;
        break;
      case Place::Paragraph: {
        // A blank line needs a single cell on both sides: row_cells looks back and row_of_one_cell
        // looks ahead. The lambda passes the range iterator by value, so looking ahead leaves the
        // walk's own position alone. After a row of two cells, a gap of 20 therefore gives just a
        // line break.
        const bool blank =
            row_cells == 1 && row_of_one_cell(pieces, i, [&](std::size_t j) { return first_taking_part(j, range); });
        sink.on_break(blank ? PieceBreak::Paragraph : PieceBreak::Line);
        row_cells = 1;
        break;
      }
    }
    // The pointer refers into the caller's ranges, so a sink may use it only while that vector is
    // unchanged.
    sink.on_piece(i, range != ranges.end() && range->piece == i ? &*range : nullptr);
    previous = i;
    first = false;
  }
}

bool starts_with_lead_in(const SelectionPieces& pieces, const PieceRange& range) {
  // The range has to take in some text: 0..0 brings no lead-in, 0..1 does.
  return range.start == 0 && range.end > 0 && pieces.lead_ins[range.piece].has_value();
}

void append_selected_text(const SelectionPieces& pieces, const std::vector<PieceRange>& ranges, std::string& out,
                          bool as_copied) {
  struct PlainSink final : SelectionSink {
    const SelectionPieces& pieces;
    std::string& out;
    bool as_copied;
    PlainSink(const SelectionPieces& p, std::string& o, bool c) : pieces(p), out(o), as_copied(c) {}
    void on_break(PieceBreak b) override {
      switch (b) {
        case PieceBreak::Cell: out += '\t'; break;
        case PieceBreak::Line: out += '\n'; break;
        case PieceBreak::Paragraph: out += "\n\n"; break;
      }
    }
    void on_piece(std::size_t i, const PieceRange* range) override {
      // The break before an empty cell has already been written, so "B", an empty piece and "x"
      // side by side come out as B, two tabs and x.
      if (range == nullptr) return;
      if (starts_with_lead_in(pieces, *range)) {
        out += *pieces.lead_ins[i];
        out += ' ';
      }
      if (as_copied) {
        out += qel_core::text::range_text(pieces.params[i]->styled, range->start, range->end);
      } else {
        out += slice(piece_text(pieces, i), range->start, range->end);
      }
    }
  } sink(pieces, out, as_copied);
  walk_selection(pieces, ranges, sink);
}

std::string selected_text(const SelectionPieces& pieces, const std::vector<PieceRange>& ranges) {
  std::string out;
  append_selected_text(pieces, ranges, out);
  return out;
}

std::uint32_t text_offset_of(const SelectionPieces& pieces, std::size_t piece, std::uint32_t offset, bool count_piece) {
  // A piece index past the end walks all pieces and yields the length of the whole text.
  const std::size_t n = std::min(piece + 1, pieces.views.size());
  // The text as selecting everything would lay it out (every piece takes
  // part), walked up to the point; a paragraph gap counts a blank line when
  // the rows on both sides hold one cell, and the point's row may take
  // cells after the point.
  std::uint32_t total = 0;
  std::size_t row_cells = 0;
  for (std::size_t i = 0; i < n; ++i) {
    // For the first piece the previous index is a dummy, as place_of returns before reading it.
    switch (place_of(pieces, i == 0 ? 0 : i - 1, i, i == 0)) {
      case Place::First: row_cells = 1; break;
      case Place::Join: break;
      case Place::Cell:
        total += 1;
        ++row_cells;
        break;
      case Place::Line:
        total += 1;
        row_cells = 1;
        break;
      case Place::Paragraph:
        // The added amounts mirror what PlainSink writes: one unit for a tab or line feed, two for
        // a paragraph. Changing a separator there means changing it here too. The look-ahead
        // returns j itself because no piece is skipped.
        total += row_cells == 1 && row_of_one_cell(pieces, i, [](std::size_t j) { return j; }) ? 2 : 1;
        row_cells = 1;
        break;
    }
    // The extra unit is the space after the lead-in. A piece without text counts none, in keeping
    // with starts_with_lead_in.
    const std::uint32_t lead = pieces.lead_ins[i] && pieces.lengths[i] != 0
                                   ? qel_core::text::utf16_len(*pieces.lead_ins[i]) + 1
                                   : 0;
    // The break before the point's piece is already in the total, even without count_piece. With
    // "B" above "x" and a gap of 8 between them, point (1, 0) gives 1 + 2 = 3.
    if (i < piece) {
      total += lead + pieces.lengths[i];
    } else if (count_piece) {
      total += lead + std::min(offset, pieces.lengths[i]);
    }
  }
  return total;
}

std::uint32_t selection_start(const SelectionPieces& pieces, SelectionPoint start) {
  if (start == SelectionPoint{0, 0} || start.piece >= pieces.views.size()) return 0;
  // A nonzero offset counts the lead-in as well: with the lead-in "1.", offset 1 in the first
  // piece gives 3 + 1 = 4.
  const std::uint32_t at = text_offset_of(pieces, start.piece, start.offset, start.offset != 0);
  if (start.offset == 0 && pieces.lengths[start.piece] == 0 && at != 0) return at + 1;
  return at;
}

std::optional<RectF> map_rect_to_container(const SelectionPieces& pieces, std::size_t piece, const RectF& rect) {
  return box_in_root(pieces.matrices[piece], pieces.root_matrix, rect);
}

std::optional<RectF> piece_selection_bounds(const SelectionPieces& pieces, const PieceRange& range) {
  const qel_core::text::SharedLaidOutText& layout = pieces.layouts[range.piece];
  const view::View& v = *pieces.views[range.piece];
  // The kind check has to come before the static_cast below, which is valid only for a line
  // layout.
  if (!layout || layout->kind() != qel_core::text::LaidOutKind::LineLayout || !v.text) return std::nullopt;
  thread_local std::vector<qel_core::text::SelectionRect> spans;
  spans.clear();
  text_geometry::selection_rects(static_cast<const text::TextLines&>(*layout), range.start, range.end, spans);
  std::optional<RectF> box;
  for (const qel_core::text::SelectionRect& s : spans) box = united(box, RectF{s.x, s.y, s.width, s.height});
  if (!box) return std::nullopt;
  // The spans are relative to the text box, while map_rect_to_container expects view coordinates,
  // so the shift comes before the mapping.
  box->x += v.text->box.x;
  box->y += v.text->box.y;
  return map_rect_to_container(pieces, range.piece, *box);
}

void fill_selection_report(SelectionReport& report, const SelectionPieces& pieces,
                           const std::optional<SelectionPoint>& anchor, const std::optional<SelectionPoint>& focus,
                           bool drag_active) {
  // clear keeps the string's storage, which then moves into a fresh report, so the other fields
  // return to their defaults without giving up the buffer.
  report.text.clear();
  report = SelectionReport{.text = std::move(report.text)};
  if (!anchor || !focus || *anchor == *focus) return;
  thread_local std::vector<PieceRange> ranges;
  piece_ranges(anchor, focus, pieces, ranges);
  append_selected_text(pieces, ranges, report.text);
  // The anchor may come after the focus when the selection runs backwards, so the smaller point is
  // the start. The node fields below keep the original direction.
  report.start = selection_start(pieces, std::min(*anchor, *focus));
  std::optional<RectF> bounds;
  for (const PieceRange& r : ranges) {
    // A piece without a box is left out of the union and does not void the bounds of the others.
    if (const std::optional<RectF> b = piece_selection_bounds(pieces, r)) bounds = united(bounds, *b);
  }
  if (bounds) {
    report.has_bounds = true;
    report.bounds = *bounds;
  }
  // An active drag that has selected no text yet is reported as not dragging.
  report.dragging = drag_active && !report.text.empty();
  if (anchor->piece < pieces.views.size() && focus->piece < pieces.views.size()) {
    report.nodes_known = true;
    report.anchor_node = pieces.views[anchor->piece]->node_id;
    report.anchor_offset = anchor->offset;
    report.focus_node = pieces.views[focus->piece]->node_id;
    report.focus_offset = focus->offset;
  }
}

SelectionReport selection_report(const SelectionPieces& pieces, const std::optional<SelectionPoint>& anchor,
                                 const std::optional<SelectionPoint>& focus, bool drag_active) {
  SelectionReport report;
  fill_selection_report(report, pieces, anchor, focus, drag_active);
  return report;
}

qel_core::records::FieldList selection_payload(const SelectionReport& report) {
  qel_core::records::FieldList list;
  list.fields.push_back({"text", report.text});
  list.fields.push_back({"start", static_cast<double>(report.start)});
  list.fields.push_back({"dragging", report.dragging});
  if (report.has_bounds) list.fields.push_back({"bounds", report.bounds});
  // Receivers have to expect these fields to be absent, as unknown nodes are left out and not sent
  // as zeros.
  if (report.nodes_known) {
    list.fields.push_back({"anchorNode", static_cast<double>(report.anchor_node)});
    list.fields.push_back({"anchorNodeOffset", static_cast<double>(report.anchor_offset)});
    list.fields.push_back({"focusNode", static_cast<double>(report.focus_node)});
    list.fields.push_back({"focusNodeOffset", static_cast<double>(report.focus_offset)});
  }
  return list;
}

void send_selection_event(surface::Surface& surface, std::uint32_t node_id, const SelectionReport& report) {
  surface::send_engine_event(surface, node_id, qel_core::records::EventKind::SelectionChange,
                             selection_payload(report));
}

}  // namespace qel_platform_windows::selectable_view
