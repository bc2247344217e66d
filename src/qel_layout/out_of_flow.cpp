#include "qel_layout/out_of_flow.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "qel_layout/box_model.h"

namespace qel_layout {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();


// The box's own self alignment in its inset-modified containing block
// (https://drafts.csswg.org/css-position-3/#abspos-layout): auto is normal;
// the place is 0 start, 1 center, 2 end of the axis, or kNormalPlace and
// kStretchPlace, which fill an auto size and keep a fixed one at the start;
// only stretch fills an axis that an aspect ratio would size.
constexpr int kNormalPlace = -1, kStretchPlace = -2;
int inset_alignment(std::optional<AlignItems> own, bool own_direction_differs) {
  switch (own.value_or(AlignItems::normal)) {
    case AlignItems::start:
    case AlignItems::flex_start: return 0;
    case AlignItems::center: return 1;
    case AlignItems::end:
    case AlignItems::flex_end: return 2;
    case AlignItems::self_start: return own_direction_differs ? 2 : 0;
    case AlignItems::self_end: return own_direction_differs ? 0 : 2;
    case AlignItems::baseline: return 0;
    case AlignItems::last_baseline: return 2;
    case AlignItems::normal: return kNormalPlace;
    case AlignItems::stretch: return kStretchPlace;
  }
  return kNormalPlace;
}

// The size of the inset-modified containing block along one axis
// (https://drafts.csswg.org/css-position-3/#resolving-insets): what the
// insets leave of the containing block, never less than zero.
float inset_room(float containing, std::optional<float> start, std::optional<float> end) {
  return std::max(0.0f, containing - start.value_or(0) - end.value_or(0));
}

// One axis of https://www.w3.org/TR/CSS2/visudet.html#abs-non-replaced-width
// with the size already known: position from the insets, the auto margins
// or the static position. `place` is the box's self alignment between two
// insets (inset_alignment).
float solve_axis_position(std::optional<float> start, std::optional<float> end, float size,
                          float margin_start, float margin_end, bool auto_start, bool auto_end,
                          float containing, float static_start, float static_extent,
                          StaticAlign align, bool horizontal, bool rtl, int place) {
  if (start && end) {
    // Worked out from the flow's start: the right edge for a horizontal
    // axis under rtl. The insets leave an area of no less than zero size,
    // which starts at the start inset.
    const bool reversed = horizontal && rtl;
    const float from = reversed ? *end : *start;
    const float lead = reversed ? margin_end : margin_start;
    const float trail = reversed ? margin_start : margin_end;
    const bool lead_auto = reversed ? auto_end : auto_start;
    const bool trail_auto = reversed ? auto_start : auto_end;
    const float room = inset_room(containing, start, end);
    const float free = room - size - lead - trail;
    float pos;
    if (lead_auto && trail_auto) {
      // Horizontally a negative leftover goes to the end margin; vertically
      // both margins stay equal.
      pos = from + (horizontal && free < 0 ? 0 : free / 2);
    } else if (lead_auto) {
      pos = from + free;
    } else if (trail_auto || place < 0) {
      // Over-constrained without a self alignment: the end inset is
      // ignored.
      pos = from + lead;
    } else {
      // A self alignment places the margin box in what the insets leave;
      // one that overflows that area stays within the area and the
      // containing block together as far as it fits there, else starts
      // at their start.
      pos = from + lead + (place == 1 ? free / 2 : place == 2 ? free : 0);
      if (free < 0) {
        const float lo = std::min(0.0f, from), hi = std::max(containing, from + room);
        if (size + lead + trail <= hi - lo) pos = std::clamp(pos, lo + lead, hi - size - trail);
        else pos = lo + lead;
      }
    }
    return reversed ? containing - pos - size : pos;
  }
  if (start) return *start + margin_start;
  if (end) return containing - *end - margin_end - size;
  float outer = size + margin_start + margin_end;
  float off = 0;
  if (align == StaticAlign::center) off = (static_extent - outer) / 2;
  else if (align == StaticAlign::end) off = static_extent - outer;
  return static_start + off + margin_start;
}

StaticAlign static_align_of(int place) {
  return place == 1 ? StaticAlign::center : place == 2 ? StaticAlign::end : StaticAlign::start;
}

LayoutInputs size_probe(AvailableSpace w, float cw, float ch) {
  LayoutInputs in;
  in.parent_width = cw;
  in.parent_height = ch;
  in.available_width = w;
  in.available_height = AvailableSpace::definite(ch);
  in.run_mode = RunMode::size_only;
  in.axis = RequestedAxis::horizontal;
  return in;
}

}  // namespace

OutOfFlowPlacement place_out_of_flow(LayoutTree& tree, std::vector<PendingOutOfFlow> records,
                                     const ContainingBox& box, Direction direction,
                                     bool positioned, bool contains_fixed) {
  OutOfFlowPlacement result;
  result.extent = {kNaN, kNaN, kNaN, kNaN};
  const float cw = std::max(0.0f, box.width), ch = std::max(0.0f, box.height);
  for (PendingOutOfFlow& rec : records) {
    bool here = rec.kind == OutOfFlowKind::absolute ? positioned : contains_fixed;
    if (!here) {
      result.unplaced.push_back(rec);
      continue;
    }
    const LayoutStyle& s = tree.style_of(rec.node);
    ResolvedBox b = resolve_box(s, cw);
    SizeConstraints c = resolve_size_constraints(s, {cw, ch}, b);
    std::optional<float> left = s.inset.left.resolve(cw), right = s.inset.right.resolve(cw);
    std::optional<float> top = s.inset.top.resolve(ch), bottom = s.inset.bottom.resolve(ch);
    const float iw = b.inset_width(), ih = b.inset_height();

    const bool own_differs = s.direction != direction;
    const int place_x = inset_alignment(s.justify_self, own_differs);
    const int place_y = inset_alignment(s.align_self, false);
    std::optional<float> w = c.size.width, h = c.size.height;
    if (w) w = std::max(iw, c.clamp_width(*w));
    if (h) h = std::max(ih, c.clamp_height(*h));
    const bool ratio = has_aspect_ratio(s);
    // A stretched axis takes what the insets leave before the ratio could
    // size it from the other axis.
    if (ratio && !w && left && right && place_x == kStretchPlace)
      w = std::max(iw, c.clamp_width(inset_room(cw, left, right) - b.margin_width()));
    if (ratio && !h && top && bottom && place_y == kStretchPlace)
      h = std::max(ih, c.clamp_height(inset_room(ch, top, bottom) - b.margin_height()));
    // A width the ratio gives from the height is no less than the box's
    // min-content width, unless a min-width or scrolling says otherwise
    // (https://drafts.csswg.org/css-sizing-4/#aspect-ratio-minimum).
    auto width_from_ratio = [&](float height) {
      float from_ratio = ratio_width_from_height(s, b, height);
      if (s.min_size.width.is_auto() && !s.is_scroll_container()) {
        // Measured from the content alone: the box's own sizes would give
        // the ratio's width back.
        LayoutInputs probe = size_probe(AvailableSpace::min_content(), cw, ch);
        probe.sizing_mode = SizingMode::content_size;
        const float min_c = tree.layout_child(rec.node, probe, nullptr).size.width;
        from_ratio = std::max(from_ratio, c.max.width ? std::min(min_c, *c.max.width) : min_c);
      }
      return std::max(iw, c.clamp_width(from_ratio));
    };
    if (ratio && !w && h) w = width_from_ratio(*h);
    // Both insets set and an auto size: the box spans what they leave,
    // unless its self alignment asks for its fit-content size.
    if (!w && left && right && place_x < 0)
      w = std::max(iw, c.clamp_width(inset_room(cw, left, right) - b.margin_width()));
    // A height the ratio gives from the width is still an auto height: the
    // box lays it out and grows to its content unless a min-height or
    // scrolling says otherwise.
    bool h_from_ratio = false;
    if (ratio && !h && w) {
      h = std::max(ih, c.clamp_height(ratio_height_from_width(s, b, *w)));
      h_from_ratio = true;
    }
    bool h_from_insets = false;
    if (!h && top && bottom && place_y < 0) {
      h = std::max(ih, c.clamp_height(inset_room(ch, top, bottom) - b.margin_height()));
      h_from_insets = place_y == kNormalPlace;
    }
    // A height that the insets give sets the width through the ratio; a
    // width that its min or max size then changes sets the height back
    // (the limits transfer through the ratio).
    if (ratio && !w && h) {
      w = width_from_ratio(*h);
      if (h_from_insets && *w != ratio_width_from_height(s, b, *h))
        h = std::max(ih, c.clamp_height(ratio_height_from_width(s, b, *w)));
    }
    if (!w) {
      // Shrink-to-fit: min(max(preferred minimum, available), preferred).
      float avail = inset_room(cw, left, right) - b.margin_width();
      float min_c = tree.layout_child(rec.node, size_probe(AvailableSpace::min_content(), cw, ch),
                                      nullptr).size.width;
      float max_c = tree.layout_child(rec.node, size_probe(AvailableSpace::max_content(), cw, ch),
                                      nullptr).size.width;
      const float fit = std::min(std::max(min_c, avail), max_c);
      // Without a height the min and max heights carry over to the width
      // through the ratio.
      w = std::max(iw, h ? c.clamp_width(fit) : clamp_width_through_ratio(s, b, c, fit));
      if (ratio && !h) {
        h = std::max(ih, c.clamp_height(ratio_height_from_width(s, b, *w)));
        h_from_ratio = true;
      }
    }

    LayoutInputs in;
    in.known_width = w;
    if (!h_from_ratio) in.known_height = h;
    in.parent_width = cw;
    in.parent_height = ch;
    in.available_width = AvailableSpace::definite(cw);
    in.available_height = AvailableSpace::definite(ch);
    in.run_mode = RunMode::full_layout;
    LayoutOutput out = tree.layout_child(rec.node, in, nullptr);
    const float W = out.size.width, H = out.size.height;

    StaticAlign align_x = rec.align_x, align_y = rec.align_y;
    if (rec.self_aligned) {
      // https://drafts.csswg.org/css-position-3/#staticpos-rect: the box's
      // own alignment in the static-position area; start and end follow the
      // containing block's direction horizontally.
      const bool rtl = direction == Direction::rtl;
      if (place_x >= 0) align_x = static_align_of(rtl ? 2 - place_x : place_x);
      if (place_y >= 0) align_y = static_align_of(place_y);
    }
    float x = solve_axis_position(left, right, W, b.margin.left, b.margin.right,
                                  b.margin_auto.left, b.margin_auto.right, cw,
                                  rec.static_x - box.left, rec.static_width, align_x, true,
                                  direction == Direction::rtl, place_x);
    float y = solve_axis_position(top, bottom, H, b.margin.top, b.margin.bottom,
                                  b.margin_auto.top, b.margin_auto.bottom, ch,
                                  rec.static_y - box.top, rec.static_height, align_y, false,
                                  false, place_y);
    float bx = box.left + x, by = box.top + y;

    tree.set_layout(rec.node, box_layout_result(out, b, rec.order, bx - rec.parent_x,
                                                by - rec.parent_y, {W, H}));

    auto lo = [](float a, float v) { return std::isnan(a) ? v : std::min(a, v); };
    auto hi = [](float a, float v) { return std::isnan(a) ? v : std::max(a, v); };
    result.extent.x_start = lo(result.extent.x_start, bx);
    result.extent.x_end = hi(result.extent.x_end, bx + W);
    result.extent.y_start = lo(result.extent.y_start, by);
    result.extent.y_end = hi(result.extent.y_end, by + H);

    // Fixed descendants of a placed box travel on to their own container.
    for (PendingOutOfFlow& inner : out.pending) {
      inner.shift(bx, by);
      result.unplaced.push_back(inner);
    }
  }
  return result;
}

void merge_out_of_flow_extent(LayoutOutput& o, const OverflowExtents& placed,
                              const ContainingBox& box, bool scroll_container) {
  const float ax = std::max(0.0f, box.width), ay = std::max(0.0f, box.height);
  const bool rx = std::signbit(o.overflow.x_end), ry = std::signbit(o.overflow.y_end);
  OverflowExtents p = placed;
  if (scroll_container) {
    if (rx) p.x_end = std::min(p.x_end, ax); else p.x_start = 0;
    if (ry) p.y_end = std::min(p.y_end, ay); else p.y_start = 0;
  }
  auto merge = [](float& start, float& end, float ps, float pe) {
    float mag = std::fabs(end);
    if (!std::isnan(ps)) start = std::min(start, ps);
    if (!std::isnan(pe)) mag = std::max(mag, std::fabs(pe));
    end = mag;
  };
  merge(o.overflow.x_start, o.overflow.x_end, p.x_start, p.x_end);
  merge(o.overflow.y_start, o.overflow.y_end, p.y_start, p.y_end);
  if (scroll_container) {
    if (rx) o.overflow.x_end = -std::min(o.overflow.x_end, ax); else o.overflow.x_start = 0;
    if (ry) o.overflow.y_end = -std::min(o.overflow.y_end, ay); else o.overflow.y_start = 0;
  }
}

void adopt_pending(std::vector<PendingOutOfFlow>& into, std::vector<PendingOutOfFlow>& from,
                   float child_x, float child_y, std::uint32_t& order) {
  for (PendingOutOfFlow& rec : from) {
    rec.shift(child_x, child_y);
    rec.order = order++;
    into.push_back(rec);
  }
  from.clear();
}

void put_own_pending_first(std::vector<PendingOutOfFlow>& pending,
                           std::vector<PendingOutOfFlow>& own) {
  if (own.empty()) return;
  std::uint32_t order = 0;
  for (PendingOutOfFlow& r : own) r.order = order++;
  for (PendingOutOfFlow& r : pending) {
    r.order = order++;
    own.push_back(r);
  }
  pending = std::move(own);
  own.clear();
}

}  // namespace qel_layout
