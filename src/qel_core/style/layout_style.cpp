#include "qel_core/style/layout_style.h"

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
    case kDisplayFlex:
    case kDisplayGrid:
    default: return L::Display::flex;
  }
}

L::Length dimension(Dimension d) { return to_layout_length(d).value_or(L::Length::automatic()); }

L::AlignContent content_of(uint16_t v) {
  uint8_t b = uint8_t(v);
  if (b == kSpaceEvenly) return L::AlignContent::space_evenly;
  if (b == kSpaceAround) return L::AlignContent::space_around;
  if (b > kSpaceAround) return L::AlignContent::normal;
  return L::AlignContent(b);
}

bool content_size(Dimension d) { return !to_layout_length(d).has_value(); }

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
  out.inset = {to_layout_length(s.inset.left), to_layout_length(s.inset.right),
               to_layout_length(s.inset.top), to_layout_length(s.inset.bottom)};
  out.size = {dimension(s.width), dimension(s.height)};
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
  out.flex_basis = dimension(s.flex_basis);
  uint8_t items = s.align_items.value;
  out.align_items = s.align_items.unset == 0 && items <= uint8_t(L::AlignItems::stretch)
                        ? L::AlignItems(items)
                        : L::AlignItems::normal;
  uint8_t self_unset = uint8_t(s.align_self & 0xFF);
  uint8_t self = uint8_t(s.align_self >> 8);
  if (self_unset != kUnsetItem && self != kAutoItem && self <= uint8_t(L::AlignItems::stretch)) {
    out.align_self = L::AlignItems(self);
  }
  out.align_content = content_of(s.align_content);
  out.justify_content = content_of(s.justify_content);
  return out;
}

std::vector<std::string_view> layout_style_gaps(const ComputedStyle& s) {
  std::vector<std::string_view> gaps;
  auto gap = [&](PropertyId p) { gaps.push_back(property_name(p)); };
  if (s.display == kDisplayGrid) gap(PropertyId::Display);
  if (s.position_sticky) gap(PropertyId::Position);
  if (content_size(s.width)) gap(PropertyId::Width);
  if (content_size(s.height)) gap(PropertyId::Height);
  if (content_size(s.flex_basis)) gap(PropertyId::FlexBasis);
  if (!s.grid_template_columns.entries.empty()) gap(PropertyId::GridTemplateColumns);
  if (!s.grid_template_rows.entries.empty()) gap(PropertyId::GridTemplateRows);
  if (!s.grid_auto_columns.empty()) gap(PropertyId::GridAutoColumns);
  if (!s.grid_auto_rows.empty()) gap(PropertyId::GridAutoRows);
  if (s.grid_column != GridPlacementPair{}) gap(PropertyId::GridColumn);
  if (s.grid_row != GridPlacementPair{}) gap(PropertyId::GridRow);
  if (uint8_t(s.justify_self & 0xFF) != kUnsetItem) gap(PropertyId::JustifySelf);
  if (s.margin_start.present) gap(PropertyId::MarginStart);
  if (s.margin_end.present) gap(PropertyId::MarginEnd);
  if (s.padding_start.present) gap(PropertyId::PaddingStart);
  if (s.padding_end.present) gap(PropertyId::PaddingEnd);
  if (s.start.present) gap(PropertyId::Start);
  if (s.end.present) gap(PropertyId::End);
  if (s.border_start_width.present) gap(PropertyId::BorderStartWidth);
  if (s.border_end_width.present) gap(PropertyId::BorderEndWidth);
  for (uint8_t code : s.margin_env_insets) {
    if (code != kNoEnvInset) {
      gap(PropertyId::Margin);
      break;
    }
  }
  for (uint8_t code : s.padding_env_insets) {
    if (code != kNoEnvInset) {
      gap(PropertyId::Padding);
      break;
    }
  }
  return gaps;
}

}  // namespace qel_core::style
