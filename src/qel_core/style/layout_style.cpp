#include "qel_core/style/layout_style.h"

#include <optional>
#include <utility>
#include <variant>

#include "qel_core/style/grid_values.h"

namespace qel_core::style {
namespace {

namespace L = qel_layout;

// Keyword bytes of the declaration readers.
constexpr uint8_t kDisplayBlock = 0, kDisplayFlowRoot = 1, kDisplayFlex = 2, kDisplayGrid = 3,
                  kDisplayNone = 4;
constexpr uint8_t kBorderBox = 0;
// An unset direction (2) is inherited, which happens outside the style.
constexpr uint8_t kRtl = 1;
constexpr uint8_t kOverflowHidden = 1;
constexpr uint8_t kAutoItem = 0xFE;
constexpr uint8_t kUnsetItem = 0xFF;
// Content alignment bytes 8 and 9 are space-evenly and space-around, the
// engine's order is the other way round.
constexpr uint8_t kSpaceEvenly = 8, kSpaceAround = 9;

L::Display display_of(uint8_t d) {
  switch (d) {
    case kDisplayBlock: return L::Display::block;
    case kDisplayFlowRoot: return L::Display::flow_root;
    case kDisplayNone: return L::Display::none;
    case kDisplayGrid: return L::Display::grid;
    case kDisplayFlex:
    default: return L::Display::flex;
  }
}


L::AlignContent content_of(uint16_t v) {
  uint8_t b = uint8_t(v);
  if (b == kSpaceEvenly) return L::AlignContent::space_evenly;
  if (b == kSpaceAround) return L::AlignContent::space_around;
  if (b > kSpaceAround) return L::AlignContent::normal;
  return L::AlignContent(b);
}


// Item alignment bytes are the engine's AlignItems order, normal to stretch.
std::optional<L::AlignItems> item_alignment(bool set, uint8_t b) {
  if (!set || b > uint8_t(L::AlignItems::stretch)) return std::nullopt;
  return L::AlignItems(b);
}
// align-self and justify-self: the unset byte low, the value high.
std::optional<L::AlignItems> self_alignment(uint16_t v) {
  uint8_t value = uint8_t(v >> 8);
  return item_alignment(uint8_t(v & 0xFF) != kUnsetItem && value != kAutoItem, value);
}

L::TrackBreadth breadth_of(TrackBreadth b) {
  switch (b.kind) {
    case TrackBreadthKind::Length: return L::TrackBreadth::px(b.value);
    case TrackBreadthKind::Percent: return L::TrackBreadth::percent(b.value);
    case TrackBreadthKind::Fr: return L::TrackBreadth::fr(b.value);
    case TrackBreadthKind::Auto: return L::TrackBreadth::automatic();
    case TrackBreadthKind::MinContent: return L::TrackBreadth::min_content();
    case TrackBreadthKind::MaxContent: return L::TrackBreadth::max_content();
    case TrackBreadthKind::FitContentLength: return L::TrackBreadth::fit_content(b.value, false);
    case TrackBreadthKind::FitContentPercent: return L::TrackBreadth::fit_content(b.value, true);
  }
  return L::TrackBreadth::automatic();
}

L::TrackSize track_of(const TrackSize& t) { return {breadth_of(t.min), breadth_of(t.max)}; }

std::vector<L::TrackSize> tracks_of(const std::vector<TrackSize>& tracks) {
  std::vector<L::TrackSize> out;
  out.reserve(tracks.size());
  for (const TrackSize& t : tracks) out.push_back(track_of(t));
  return out;
}

// The engine reads a count for a fixed repeat only; auto-fill and auto-fit
// keep its default count, as the engine's own readers build them.
L::RepeatCount repeat_of(style::RepeatCount c) {
  switch (c.kind) {
    case style::RepeatKind::AutoFill:
      return {L::RepeatKind::auto_fill};
    case style::RepeatKind::AutoFit:
      return {L::RepeatKind::auto_fit};
    case style::RepeatKind::Count:
      break;
  }
  return {L::RepeatKind::count, c.count};
}

L::GridTemplate template_of(const style::GridTemplate& t) {
  L::GridTemplate out;
  out.entries.reserve(t.entries.size());
  for (const style::TemplateEntry& e : t.entries) {
    L::TemplateEntry entry;
    if (const auto* single = std::get_if<TrackSize>(&e)) {
      entry.tracks.push_back(track_of(*single));
    } else {
      const auto& r = std::get<style::TrackRepeat>(e);
      entry.repeat = true;
      entry.count = repeat_of(r.count);
      entry.tracks = tracks_of(r.tracks);
      entry.line_names = r.line_names;
    }
    out.entries.push_back(std::move(entry));
  }
  out.line_names = t.line_names;
  return out;
}

// A name alone is a line with integer 0; a span without a count spans one.
L::GridLine line_of(const GridLine& g) {
  switch (g.kind) {
    case GridLineKind::Auto: break;
    case GridLineKind::Line: return {L::GridLineKind::line, g.number, {}};
    case GridLineKind::NamedLine: return {L::GridLineKind::line, g.number, g.name};
    case GridLineKind::Span: return {L::GridLineKind::span, g.number, {}};
    case GridLineKind::NamedSpan: return {L::GridLineKind::span, g.number, g.name};
  }
  return {};
}

L::GridPlacement placement_of(const GridPlacementPair& p) {
  return {line_of(p.start), line_of(p.end)};
}

}  // namespace

qel_layout::LayoutStyle to_layout_style(const ComputedStyle& s) {
  L::LayoutStyle out;
  out.display = display_of(s.display);
  switch (s.position) {
    case PositionKind::Static: out.position = L::Position::static_; break;
    case PositionKind::Relative: out.position = L::Position::relative; break;
    case PositionKind::Absolute: out.position = L::Position::absolute; break;
    case PositionKind::Fixed: out.position = L::Position::fixed; break;
  }
  if (s.position_fixed) out.position = L::Position::fixed;
  out.box_sizing = s.box_sizing == kBorderBox ? L::BoxSizing::border_box : L::BoxSizing::content_box;
  out.direction = s.direction == kRtl ? L::Direction::rtl : L::Direction::ltr;
  L::Overflow ov = s.overflow == kOverflowHidden ? L::Overflow::hidden : L::Overflow::visible;
  out.overflow = {ov, ov};
  // A sticky element is laid out where it stands: its insets only say where
  // it sticks while its scroll view scrolls (the sticky phase's ranges), so
  // they never offset it as a relative element's would.
  if (!s.position_sticky) {
    out.inset = {to_layout_length(s.inset.left), to_layout_length(s.inset.right),
                 to_layout_length(s.inset.top), to_layout_length(s.inset.bottom)};
  }
  out.size = {to_layout_length(s.width), to_layout_length(s.height)};
  out.min_size = {to_layout_length(s.min_width), to_layout_length(s.min_height)};
  out.max_size = {to_layout_length(s.max_width), to_layout_length(s.max_height)};
  if (s.aspect_ratio.present) out.aspect_ratio = s.aspect_ratio.value;
  out.margin = {to_layout_length(s.margin.left), to_layout_length(s.margin.right),
                to_layout_length(s.margin.top), to_layout_length(s.margin.bottom)};
  out.padding = {to_layout_length(s.padding.left), to_layout_length(s.padding.right),
                 to_layout_length(s.padding.top), to_layout_length(s.padding.bottom)};
  out.border = {to_layout_length(s.border.left), to_layout_length(s.border.right),
                to_layout_length(s.border.top), to_layout_length(s.border.bottom)};
  out.gap = {to_layout_length(s.gap_width), to_layout_length(s.gap_height)};
  out.flex_direction = s.flex_direction <= 3 ? L::FlexDirection(s.flex_direction) : L::FlexDirection::row;
  out.flex_wrap = s.flex_wrap <= 2 ? L::FlexWrap(s.flex_wrap) : L::FlexWrap::nowrap;
  out.flex_grow = s.flex_grow;
  out.flex_shrink = s.flex_shrink;
  out.flex_basis = to_layout_length(s.flex_basis);
  out.align_items = item_alignment(s.align_items.unset == 0, s.align_items.value)
                        .value_or(L::AlignItems::normal);
  out.align_self = self_alignment(s.align_self);
  out.align_content = content_of(s.align_content);
  out.justify_content = content_of(s.justify_content);
  out.grid_template = {template_of(s.grid_template_columns), template_of(s.grid_template_rows)};
  out.grid_auto_tracks = {tracks_of(s.grid_auto_columns), tracks_of(s.grid_auto_rows)};
  out.grid_auto_flow = s.grid_auto_flow <= 3 ? L::GridAutoFlow(s.grid_auto_flow) : L::GridAutoFlow::row;
  out.grid_placement = {placement_of(s.grid_column), placement_of(s.grid_row)};
  out.justify_items = item_alignment(s.justify_items.unset == 0, s.justify_items.value)
                          .value_or(L::AlignItems::normal);
  out.justify_self = self_alignment(s.justify_self);
  return out;
}

bool asks_baseline(const ComputedStyle& s) {
  const auto baseline = [](std::optional<L::AlignItems> a) { return a == L::AlignItems::baseline; };
  return baseline(item_alignment(s.align_items.unset == 0, s.align_items.value)) ||
         baseline(item_alignment(s.justify_items.unset == 0, s.justify_items.value)) ||
         baseline(self_alignment(s.align_self)) || baseline(self_alignment(s.justify_self));
}

std::vector<std::string_view> layout_style_gaps(const ComputedStyle& s) {
  std::vector<std::string_view> gaps;
  auto gap = [&](PropertyId p) { gaps.push_back(property_name(p)); };
  // The engine stores sticky as relative but keeps no mark of it, so the
  // sticky offsets cannot reach it.
  if (s.position_sticky) gap(PropertyId::Position);
  return gaps;
}

bool has_logical_edges(const ComputedStyle& s) {
  return s.margin_start.present || s.margin_end.present || s.start.present || s.end.present ||
         s.padding_start.present || s.padding_end.present || s.border_start_width.present ||
         s.border_end_width.present || s.border_start_color.present || s.border_end_color.present ||
         s.border_top_start_radius.present || s.border_top_end_radius.present ||
         s.border_bottom_start_radius.present || s.border_bottom_end_radius.present;
}

bool resolve_logical_edges(ComputedStyle& s, uint8_t direction) {
  const bool rtl = direction == kRtl;
  bool any = false;
  // The start value lands left (right to left: right), the end value on the
  // other side.
  auto place = [&](auto& left, auto& right, const auto& start, const auto& end, auto value_of) {
    if (start.present) (rtl ? right : left) = value_of(start);
    if (end.present) (rtl ? left : right) = value_of(end);
    any = any || start.present || end.present;
  };
  auto plain = [](const auto& o) { return o.value; };
  place(s.margin.left, s.margin.right, s.margin_start, s.margin_end, plain);
  place(s.inset.left, s.inset.right, s.start, s.end, plain);
  place(s.padding.left, s.padding.right, s.padding_start, s.padding_end, plain);
  // Border widths are held twice: as the layout's lengths and as the
  // painted widths (sides top, right, bottom, left). Under a border style
  // of none the logical widths are not present, so the sides stay zero.
  place(s.border.left, s.border.right, s.border_start_width, s.border_end_width,
        [](const OptionalFloat& w) { return LengthPercentage::length(w.value); });
  place(s.border_widths[3], s.border_widths[1], s.border_start_width, s.border_end_width,
        [](const OptionalFloat& w) { return w.value; });
  place(s.border_colors[3], s.border_colors[1], s.border_start_color, s.border_end_color,
        [](const ColorValue& c) { return c.color; });
  auto radius = [](const OptionalFloat& r) { return OptionalFloat{1, r.value}; };
  place(s.border_top_left_radius, s.border_top_right_radius, s.border_top_start_radius,
        s.border_top_end_radius, radius);
  place(s.border_bottom_left_radius, s.border_bottom_right_radius, s.border_bottom_start_radius,
        s.border_bottom_end_radius, radius);
  return any;
}

}  // namespace qel_core::style
