#include "qel_platform_windows/selectable_view/piece_hit.h"

#include <algorithm>
#include <array>
#include <string>
#include <string_view>

#include "qel_core/text/selection.h"
#include "qel_platform_windows/input/map_point.h"
#include "qel_platform_windows/text/lines.h"
#include "qel_platform_windows/text_geometry/text_geometry.h"

namespace qel_platform_windows::selectable_view {

namespace {

using qel_core::records::RectF;
constexpr std::size_t kNone = static_cast<std::size_t>(-1);

float horizontal_distance(const RectF& r, float px) {
  if (px < r.x) return r.x - px;
  if (px > r.x + r.width) return px - (r.x + r.width);
  return 0;
}
float vertical_distance(const RectF& r, float py) {
  if (py < r.y) return r.y - py;
  if (py > r.y + r.height) return py - (r.y + r.height);
  return 0;
}
bool overlaps_horizontally(const RectF& a, const RectF& b) { return a.x < b.x + b.width && b.x < a.x + a.width; }

enum class Side : std::uint8_t { Above, Below };

// The boxes seen from one point: which side each lies on and how far.
struct Seen {
  const std::vector<RectF>& r;
  float px, py;

  bool above(std::size_t i) const { return r[i].y + r[i].height <= py; }
  bool below(std::size_t i) const { return r[i].y > py; }
  bool on(Side s, std::size_t i) const { return s == Side::Above ? above(i) : below(i); }
  bool in_row(std::size_t i) const { return r[i].y <= py && py < r[i].y + r[i].height; }
  float gap(std::size_t i) const { return above(i) ? py - (r[i].y + r[i].height) : r[i].y - py; }
  float hd(std::size_t i) const { return horizontal_distance(r[i], px); }
  float vd(std::size_t i) const { return vertical_distance(r[i], py); }
};

// The nearer neighbour on `side` of the column of `c`: pieces that overlap
// c's extent (and a narrower `other` it overlaps) and lie nearer than the
// best so far; from the one nearest to the point's column, the nearest of
// the pieces overlapping it replaces the best.
std::size_t refine(const Seen& v, std::size_t c, Side side, std::size_t other, std::size_t best) {
  const std::size_t n = v.r.size();
  const RectF& extent = v.r[c];
  const bool narrow_other = other != kNone && v.r[other].width < extent.width && overlaps_horizontally(v.r[other], extent);
  std::size_t p = kNone;
  for (std::size_t i = 0; i < n; ++i) {
    if (!(v.r[i].width > 0) || !overlaps_horizontally(v.r[i], extent) || !v.on(side, i)) continue;
    if (narrow_other && !overlaps_horizontally(v.r[i], v.r[other])) continue;
    if (best != kNone && !(v.gap(i) < v.gap(best))) continue;
    if (p == kNone) {
      p = i;
      continue;
    }
    const float dh = v.hd(i), ph = v.hd(p);
    const float dv = v.vd(i), pv = v.vd(p);
    // Equal distances: the later piece above, the earlier below.
    if (dh < ph || (dh == ph && (dv < pv || (dv == pv && side == Side::Above)))) p = i;
  }
  if (p == kNone) return best;
  for (std::size_t i = 0; i < n; ++i) {
    if (!overlaps_horizontally(v.r[i], v.r[p]) || !v.on(side, i)) continue;
    if (best == kNone || v.gap(i) < v.gap(best)) {
      best = i;
    } else if (v.gap(i) == v.gap(best)) {
      if (side == Side::Below ? v.hd(i) < v.hd(best) : v.hd(i) <= v.hd(best)) best = i;
    }
  }
  return best;
}

// Whether `a` lies on the line directly above `k`: another piece over k
// ends at the lowest bottom above k and spans a within 2 px.
bool on_line_directly_above(const Seen& v, std::size_t a, std::size_t k) {
  const std::size_t n = v.r.size();
  const RectF& K = v.r[k];
  bool found = false;
  float low = 0;
  for (std::size_t i = 0; i < n; ++i) {
    if (!overlaps_horizontally(v.r[i], K) || !(v.r[i].y + v.r[i].height <= K.y)) continue;
    const float bottom = v.r[i].y + v.r[i].height;
    if (!found || bottom > low) low = bottom;
    found = true;
  }
  if (!found) return false;
  const RectF& A = v.r[a];
  for (std::size_t i = 0; i < n; ++i) {
    if (i == a || !overlaps_horizontally(v.r[i], K) || v.r[i].y + v.r[i].height != low) continue;
    if (v.r[i].y - 2 <= A.y && A.y + A.height <= low + 2) return true;
  }
  return false;
}

SelectionPoint start_of(std::size_t piece) { return {piece, 0}; }
SelectionPoint end_of(const SelectionPieces& pieces, std::size_t piece) { return {piece, pieces.lengths[piece]}; }

// The UTF-16 length of the text's last character (0 for an empty text).
std::uint32_t last_char_width(std::string_view text) {
  if (text.empty()) return 0;
  std::size_t i = text.size() - 1;
  while (i > 0 && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) --i;
  return static_cast<unsigned char>(text[i]) >= 0xF0 ? 2 : 1;
}

}  // namespace

SelectionPoint position_in_piece(const SelectionPieces& pieces, std::size_t piece, float x, float y) {
  const RectF& r = pieces.boxes[piece];
  const float cx = std::clamp(x, r.x, std::max(r.x, r.x + r.width));
  const float cy = std::clamp(y, r.y, std::max(r.y, r.y + r.height));
  const std::optional<std::array<float, 2>> window = transform::map_point(pieces.root_matrix, cx, cy);
  if (!window) return start_of(piece);
  const std::optional<input::LocalPoint> local =
      input::map_point_inverse(pieces.matrices[piece], (*window)[0], (*window)[1]);
  const qel_core::text::SharedLaidOutText& layout = pieces.layouts[piece];
  const view::View& v = *pieces.views[piece];
  if (!local || !layout || layout->kind() != qel_core::text::LaidOutKind::LineLayout || !v.text) {
    return start_of(piece);
  }
  const auto& lines = static_cast<const text::TextLines&>(*layout);
  const std::uint32_t at = text_geometry::offset_at_point(lines, local->x - v.text->box.x, local->y - v.text->box.y).offset;
  // Never inside a surrogate pair, never past the end.
  return {piece, qel_core::text::clamp_utf16_offset(piece_text(pieces, piece), at)};
}

std::optional<SelectionPoint> position_at_point(const SelectionPieces& pieces, float px, float py) {
  const std::size_t n = pieces.boxes.size();
  if (n == 0) return std::nullopt;
  const Seen v{pieces.boxes, px, py};
  // A direct hit: the later of overlapping pieces.
  for (std::size_t i = n; i-- > 0;) {
    const RectF& r = pieces.boxes[i];
    if (r.x <= px && px < r.x + r.width && r.y <= py && py < r.y + r.height) return position_in_piece(pieces, i, px, py);
  }
  // The nearest neighbours above (a) and below (b) in the point's column.
  std::size_t a = kNone, b = kNone;
  bool in_column = false;
  for (std::size_t i = 0; i < n; ++i) {
    if (v.hd(i) != 0) continue;
    in_column = true;
    if (v.above(i) && (a == kNone || v.gap(i) <= v.gap(a))) a = i;
    if (v.below(i) && (b == kNone || v.gap(i) < v.gap(b))) b = i;
  }
  if (in_column) {
    if (a != kNone) a = refine(v, a, Side::Above, b, a);
    if (b != kNone) b = refine(v, b, Side::Below, a, b);
    if (b == kNone && a != kNone) b = refine(v, a, Side::Below, kNone, kNone);
    if (a == kNone && b != kNone) a = refine(v, b, Side::Above, kNone, kNone);
  } else {
    // No column holds the point: the column of the nearest piece.
    std::size_t near = kNone;
    for (std::size_t i = 0; i < n; ++i) {
      if (!(pieces.boxes[i].width > 0)) continue;
      if (near == kNone || v.hd(i) < v.hd(near) || (v.hd(i) == v.hd(near) && v.vd(i) < v.vd(near))) near = i;
    }
    for (std::size_t i = 0; near != kNone && i < n; ++i) {
      if (!overlaps_horizontally(pieces.boxes[i], pieces.boxes[near])) continue;
      if (v.above(i) && (a == kNone || v.gap(i) < v.gap(a) || (v.gap(i) == v.gap(a) && v.hd(i) <= v.hd(a)))) a = i;
      if (v.below(i) && (b == kNone || v.gap(i) < v.gap(b) || (v.gap(i) == v.gap(b) && v.hd(i) < v.hd(b)))) b = i;
    }
  }
  // Pieces in the point's row.
  std::size_t k = kNone;
  float row_bottom = 0;
  bool all_below = true, all_above = true;
  for (std::size_t i = 0; i < n; ++i) {
    const RectF& r = pieces.boxes[i];
    if (!(r.y + r.height > py)) all_below = false;
    if (!v.above(i)) all_above = false;
    if (!v.in_row(i)) continue;
    if (k == kNone || v.hd(i) < v.hd(k)) k = i;
    row_bottom = std::max(row_bottom, r.y + r.height);
  }
  if (k != kNone) {
    // Beside the row, nearer to a piece above that is no line of its own
    // over the row: that piece's end, or the start of a nearer one below.
    if (a != kNone && !overlaps_horizontally(pieces.boxes[a], pieces.boxes[k]) && v.hd(a) < v.hd(k) &&
        !on_line_directly_above(v, a, k)) {
      if (b != kNone && v.gap(b) < v.gap(a) && v.hd(b) < v.hd(k) && pieces.boxes[b].y > row_bottom) return start_of(b);
      return end_of(pieces, a);
    }
    return position_in_piece(pieces, k, px, py);
  }
  if (all_below) return start_of(0);
  if (all_above) {
    if (!in_column || a == kNone) return end_of(pieces, n - 1);
    const RectF& A = pieces.boxes[a];
    std::size_t last = a;
    for (std::size_t i = a; i < n; ++i) {
      const RectF& r = pieces.boxes[i];
      if (A.y < r.y + r.height && r.y < A.y + A.height) last = i;
    }
    return end_of(pieces, last);
  }
  if (a != kNone) return b != kNone && v.gap(b) < v.gap(a) ? start_of(b) : end_of(pieces, a);
  if (b != kNone) return start_of(b);
  std::size_t p = kNone, q = kNone;
  for (std::size_t i = 0; i < n; ++i) {
    if (v.above(i)) p = i;
    if (v.below(i) && q == kNone) q = i;
  }
  if (p != kNone && (q == kNone || v.gap(p) <= v.gap(q))) return end_of(pieces, p);
  if (q != kNone) return start_of(q);
  return end_of(pieces, n - 1);
}

std::pair<SelectionPoint, SelectionPoint> expand_to_unit(const SelectionPieces& pieces, SelectionPoint point,
                                                         std::uint8_t granularity) {
  if (granularity == kByCharacter || point.piece >= pieces.views.size()) return {point, point};
  std::size_t first = point.piece, last = point.piece;
  while (first > 0 && piece_continues(pieces, first)) --first;
  while (last + 1 < pieces.views.size() && piece_continues(pieces, last + 1)) ++last;
  if (granularity != kByWord && granularity != kByLinkWord) return {start_of(first), end_of(pieces, last)};
  // The run's texts joined, each piece's UTF-16 start kept.
  std::string joined_storage;
  std::string_view joined = piece_text(pieces, point.piece);
  std::uint32_t base = 0;
  if (first != last) {
    for (std::size_t i = first; i <= last; ++i) {
      if (i < point.piece) base += pieces.lengths[i];
      joined_storage += piece_text(pieces, i);
    }
    joined = joined_storage;
  }
  std::uint32_t probe = base + point.offset;
  if (point.offset != 0 && point.offset == pieces.lengths[point.piece]) {
    probe -= last_char_width(piece_text(pieces, point.piece));
  }
  const auto [s, e] = qel_core::text::word_range_at(joined, probe, granularity == kByLinkWord);
  if (s >= e) return {point, point};
  // A start maps to the piece it lies in; an end on a boundary stays at the
  // end of the earlier piece.
  SelectionPoint from{first, s}, to{first, e};
  std::uint32_t at = 0;
  for (std::size_t i = first; i <= last; ++i) {
    if (at <= s) from = {i, s - at};
    if (at < e) to = {i, e - at};
    at += pieces.lengths[i];
  }
  return {from, to};
}

std::vector<PieceRange> piece_ranges(const std::optional<SelectionPoint>& anchor,
                                     const std::optional<SelectionPoint>& focus, const SelectionPieces& pieces) {
  std::vector<PieceRange> out;
  piece_ranges(anchor, focus, pieces, out);
  return out;
}

void piece_ranges(const std::optional<SelectionPoint>& anchor, const std::optional<SelectionPoint>& focus,
                  const SelectionPieces& pieces, std::vector<PieceRange>& out) {
  out.clear();
  if (!anchor || !focus || *anchor == *focus || pieces.views.empty()) return;
  const SelectionPoint start = std::min(*anchor, *focus);
  const SelectionPoint end = std::max(*anchor, *focus);
  const std::size_t last = std::min(end.piece, pieces.views.size() - 1);
  for (std::size_t i = start.piece; i <= last; ++i) {
    const std::uint32_t length = pieces.lengths[i];
    const std::uint32_t from = i == start.piece ? std::min(start.offset, length) : 0;
    const std::uint32_t to = i == end.piece ? std::min(end.offset, length) : length;
    if (from < to) out.push_back({i, from, to});
  }
}

}  // namespace qel_platform_windows::selectable_view
