/*
 * Chooses the reader for a property and runs it on a style input. Most readers here are short
 * wrappers over a keyword table or a number check; those for lists, sizes, grids and transforms
 * are named in the table but defined elsewhere. The table is built at compile time, indexed by the
 * numeric PropertyId, and checked to have an entry for each property. parse_declaration then needs
 * only a bounds check and one indirect call. Null input yields a property's reset value, and input
 * that cannot be used yields invalid().
 */
#include "qel_core/style/parse_declaration.h"

#include <array>
#include <cmath>

#include "qel_core/css/keyword.h"
#include "qel_core/css/values.h"
#include "qel_core/style/readers.h"

namespace qel_core::style {

namespace {

using css::keywords;

// ---- keyword sets, values as the declared-value kinds number them ----------

constexpr auto kDisplay = keywords({
    {"block", 0}, {"flow-root", 1}, {"flex", 2}, {"grid", 3}, {"none", 4}});
constexpr auto kBoxSizing = keywords({{"border-box", 0}, {"content-box", 1}});
// Numbers 0 to 3 are cast straight to PositionKind in read_position, so they must agree with that
// enum. Sticky, 4, is handled apart.
constexpr auto kPosition = keywords({
    {"static", 0}, {"relative", 1}, {"absolute", 2}, {"fixed", 3}, {"sticky", 4}});
constexpr auto kFlexDirection = keywords({
    {"row", 0}, {"column", 1}, {"row-reverse", 2}, {"column-reverse", 3}});
constexpr auto kFlexWrap = keywords({{"nowrap", 0}, {"wrap", 1}, {"wrap-reverse", 2}});
constexpr auto kContentAlignment = keywords({
    {"normal", 0}, {"start", 1}, {"end", 2}, {"flex-start", 3}, {"flex-end", 4},
    {"center", 5}, {"stretch", 6}, {"space-between", 7}, {"space-evenly", 8},
    {"space-around", 9}});
// A marker that read_item_alignment intercepts. It must differ from each real alignment number and
// is never stored.
constexpr uint8_t kAutoItem = 0xFE;
constexpr auto kItemAlignment = keywords({
    {"normal", 0}, {"start", 1}, {"end", 2}, {"flex-start", 3}, {"flex-end", 4},
    {"self-start", 5}, {"self-end", 6}, {"center", 7}, {"baseline", 8}, {"stretch", 9},
    {"auto", kAutoItem}});
// Shared by "none" and "hidden", which read_line_style turns into a flag; the marker itself is not
// stored.
constexpr uint8_t kNoneStyle = 0xFE;
constexpr auto kLineStyle = keywords({
    {"solid", 0}, {"dashed", 1}, {"dotted", 2}, {"none", kNoneStyle}, {"hidden", kNoneStyle}});
// "collapse" is accepted but stored as 1, the same as "hidden".
constexpr auto kVisibility = keywords({{"visible", 0}, {"hidden", 1}, {"collapse", 1}});
constexpr auto kBorderCurve = keywords({{"circular", 0}, {"continuous", 1}});
constexpr auto kVisibleHidden = keywords({{"visible", 0}, {"hidden", 1}});
// Here 2 means "inherit", while in kWritingDirection the same number means "auto".
constexpr auto kDirection = keywords({{"ltr", 0}, {"rtl", 1}, {"inherit", 2}});
constexpr auto kWritingDirection = keywords({{"ltr", 0}, {"rtl", 1}, {"auto", 2}});
constexpr auto kFontStyle = keywords({{"normal", 0}, {"italic", 1}});
constexpr auto kUserSelect = keywords({{"none", 0}, {"text", 1}, {"auto", 2}});
constexpr auto kObjectFit = keywords({
    {"cover", 0}, {"contain", 1}, {"fill", 2}, {"none", 3}, {"scale-down", 4}});
constexpr auto kTextTransform = keywords({
    {"none", 0}, {"uppercase", 1}, {"lowercase", 2}, {"capitalize", 3}});
// Alignment in the low bits, the physical flag in bit 7.
constexpr auto kTextAlign = keywords({
    {"auto", 0}, {"left", 0x80 | 1}, {"right", 0x80 | 3}, {"start", 1}, {"center", 2},
    {"end", 3}, {"justify", 4}});
constexpr auto kTextOverflow = keywords({
    {"ellipsis", 0}, {"ellipsis-start", 1}, {"ellipsis-middle", 2}, {"clip", 3}});
constexpr auto kPointerEvents = keywords({
    {"auto", 0}, {"none", 1}, {"box-none", 2}, {"box-only", 3}});
constexpr auto kTextDecorationStyle = keywords({
    {"solid", 0}, {"double", 1}, {"dotted", 2}, {"dashed", 3}, {"wavy", 4}});
constexpr auto kFontSmoothing = keywords({{"auto", 0}, {"antialiased", 1}});
// Fractions of the box: 0, 0.5, 1 as 0, 1, 2.
constexpr auto kTextAlignVertical = keywords({
    {"top", 0}, {"auto", 0}, {"center", 1}, {"bottom", 2}});
// "none" is 0xFF, the same byte the reader gives for null, so the two cannot be told apart
// afterwards.
constexpr auto kAnimationName = keywords({
    {"spin", 0}, {"ping", 1}, {"pulse", 2}, {"bounce", 3}, {"none", 0xFF}});

// Shared body of the readers that store one keyword byte. The initial byte is used for null and
// need not occur in the set: several callers pass 0xFF or 2 to mark a value that no keyword
// produces. The text is looked up as given, without trimming.
template <size_t N>
DeclaredValue byte_keyword(const css::KeywordSet<N>& set, ValueKind kind, uint8_t initial,
                           const StyleInput& in) {
  if (in.is_null()) return {kind, Byte{initial}};
  if (!in.is_str()) return invalid();
  std::optional<uint8_t> v = set.find(in.text);
  if (!v) return invalid();
  return {kind, Byte{*v}};
}

DeclaredValue scalar(float v) { return {ValueKind::Scalar, Number{v}}; }
// The 1 marks the number as present, so an explicit 0 stays distinct from absent_scalar().
DeclaredValue optional_scalar(float v) { return {ValueKind::OptionalScalar, OptionalFloat{1, v}}; }
DeclaredValue absent_scalar() { return {ValueKind::OptionalScalar, OptionalFloat{}}; }

// The larger of n and 0; NaN gives 0.
float non_negative(float n) { return std::fmax(n, 0.0f); }

// ---- readers ----------------------------------------------------------------

DeclaredValue read_display(PropertyId, const StyleInput& in) {
  // 2 is "flex" in kDisplay, so null resets to flex and not to block.
  return byte_keyword(kDisplay, ValueKind::Display, 2, in);
}
DeclaredValue read_box_sizing(PropertyId, const StyleInput& in) {
  // Null gives 0, "border-box".
  return byte_keyword(kBoxSizing, ValueKind::BoxSizing, 0, in);
}
DeclaredValue read_position(PropertyId, const StyleInput& in) {
  if (in.is_null()) return {ValueKind::Position, PositionValue{}};
  if (!in.is_str()) return invalid();
  std::optional<uint8_t> v = kPosition.find(in.text);
  if (!v) return invalid();
  PositionValue p;
  // Sticky is stored as relative positioning plus a flag, so code that looks only at kind treats
  // it as relative.
  if (*v == 4) {
    p.sticky = 1;
    p.kind = PositionKind::Relative;
  } else {
    p.kind = PositionKind(*v);
    // Fixed keeps its own kind and also raises the fixed flag, so the two members always agree for
    // values read here.
    p.fixed = p.kind == PositionKind::Fixed;
  }
  return {ValueKind::Position, p};
}
DeclaredValue read_flex_direction(PropertyId, const StyleInput& in) {
  // Null resets to 1, "column", not to "row".
  return byte_keyword(kFlexDirection, ValueKind::FlexDirection, 1, in);
}
DeclaredValue read_flex_wrap(PropertyId, const StyleInput& in) {
  return byte_keyword(kFlexWrap, ValueKind::FlexWrap, 0, in);
}
// The number is stored without clamping, so a z-index may be negative. Text is refused, even text
// that spells a number.
DeclaredValue read_plain_number(PropertyId, const StyleInput& in) {
  if (in.is_null()) return {ValueKind::PlainNumber, Number{0.0f}};
  if (!in.is_number()) return invalid();
  return {ValueKind::PlainNumber, Number{in.number}};
}
DeclaredValue read_opacity(PropertyId, const StyleInput& in) {
  // Fully opaque is the reset value, unlike the 0 used by read_plain_number for the same
  // ValueKind.
  if (in.is_null()) return {ValueKind::PlainNumber, Number{1.0f}};
  if (!in.is_number()) return invalid();
  // fmax and fmin also take a NaN to 0.
  return {ValueKind::PlainNumber, Number{std::fmin(std::fmax(in.number, 0.0f), 1.0f)}};
}
DeclaredValue read_content_alignment(PropertyId, const StyleInput& in) {
  return byte_keyword(kContentAlignment, ValueKind::ContentAlignment, 0, in);
}
// One reader for the align and justify properties of items; the id matters only for the word
// "auto".
DeclaredValue read_item_alignment(PropertyId id, const StyleInput& in) {
  if (in.is_null()) return {ValueKind::ItemAlignment, ItemAlignmentValue{}};
  if (!in.is_str()) return invalid();
  std::optional<uint8_t> v = kItemAlignment.find(in.text);
  if (!v) return invalid();
  if (*v == kAutoItem) {
    // "auto" exists for the self properties only, and means unset.
    if (id != PropertyId::AlignSelf && id != PropertyId::JustifySelf) return invalid();
    // The same default value that null gives.
    return {ValueKind::ItemAlignment, ItemAlignmentValue{}};
  }
  return {ValueKind::ItemAlignment, ItemAlignmentValue{0, *v}};
}
// Negative widths are raised to 0 here, whereas a negative radius is refused by the readers
// further down.
DeclaredValue read_border_width(PropertyId, const StyleInput& in) {
  if (in.is_null()) return scalar(0.0f);
  if (!in.is_number()) return invalid();
  return scalar(non_negative(in.number));
}
// Null gives an absent width and not 0, so that "not given" and "zero width" remain different for
// the start and end borders.
DeclaredValue read_optional_border_width(PropertyId, const StyleInput& in) {
  if (in.is_null()) return absent_scalar();
  if (!in.is_number()) return invalid();
  return optional_scalar(non_negative(in.number));
}
// A radius is a length of at least 0: a negative one (or NaN) is refused,
// as CSS refuses it, and named in the invalid-value warning.
bool is_radius(const StyleInput& in) { return in.is_number() && in.number >= 0; }
// The overall radius has a plain value with 0 for null, while the corner reader below can report a
// corner as absent.
DeclaredValue read_border_radius(PropertyId, const StyleInput& in) {
  if (in.is_null()) return scalar(0.0f);
  if (!is_radius(in)) return invalid();
  return scalar(in.number);
}
DeclaredValue read_corner_radius(PropertyId, const StyleInput& in) {
  if (in.is_null()) return absent_scalar();
  if (!is_radius(in)) return invalid();
  return optional_scalar(in.number);
}
DeclaredValue read_line_style(PropertyId, const StyleInput& in) {
  if (in.is_null()) return {ValueKind::LineStyle, LineStyleValue{}};
  if (!in.is_str()) return invalid();
  std::optional<uint8_t> v = kLineStyle.find(in.text);
  if (!v) return invalid();
  // "none" and "hidden" set the first member and leave the style number at 0; a drawn style clears
  // it and stores its number, so "dotted" gives {0, 2}.
  if (*v == kNoneStyle) return {ValueKind::LineStyle, LineStyleValue{1, 0}};
  return {ValueKind::LineStyle, LineStyleValue{0, *v}};
}
DeclaredValue read_outline_width(PropertyId, const StyleInput& in) {
  if (in.is_null()) return scalar(0.0f);
  if (in.is_number()) return scalar(non_negative(in.number));
  // Anything that is neither null nor a number is read as a length text; text that does not parse
  // is refused.
  std::optional<float> px = css::parse_length_number(in.text);
  if (!px) return invalid();
  return scalar(non_negative(*px));
}
// Unlike the width, the offset is not clamped, so a negative one is kept.
DeclaredValue read_outline_offset(PropertyId, const StyleInput& in) {
  if (in.is_null()) return scalar(0.0f);
  if (in.is_number()) return scalar(in.number);
  std::optional<float> px = css::parse_length_number(in.text);
  if (!px) return invalid();
  return scalar(*px);
}
// Null gives the default ColorValue, while a parsed colour carries 1 in its first member. A fully
// transparent colour is thus still a set colour.
DeclaredValue read_color(PropertyId, const StyleInput& in) {
  if (in.is_null()) return {ValueKind::Color, ColorValue{}};
  if (!in.is_str()) return invalid();
  std::optional<css::PackedColor> c = css::parse_color(in.text);
  if (!c) return invalid();
  return {ValueKind::Color, ColorValue{1, *c}};
}
DeclaredValue read_visibility(PropertyId, const StyleInput& in) {
  return byte_keyword(kVisibility, ValueKind::BinaryKeyword, 0, in);
}
DeclaredValue read_border_curve(PropertyId, const StyleInput& in) {
  return byte_keyword(kBorderCurve, ValueKind::BinaryKeyword, 0, in);
}
DeclaredValue read_visible_hidden(PropertyId, const StyleInput& in) {
  return byte_keyword(kVisibleHidden, ValueKind::BinaryKeyword, 0, in);
}
// Null gives 2, the same byte as the word "inherit".
DeclaredValue read_direction(PropertyId, const StyleInput& in) {
  return byte_keyword(kDirection, ValueKind::TriState, 2, in);
}
DeclaredValue read_writing_direction(PropertyId, const StyleInput& in) {
  return byte_keyword(kWritingDirection, ValueKind::TriState, 2, in);
}
// The table yields only 0 and 1, so the 2 stored for null means that no font style was chosen.
DeclaredValue read_font_style(PropertyId, const StyleInput& in) {
  return byte_keyword(kFontStyle, ValueKind::TriState, 2, in);
}
// Null gives 2, which is "auto" in this table.
DeclaredValue read_user_select(PropertyId, const StyleInput& in) {
  return byte_keyword(kUserSelect, ValueKind::TriState, 2, in);
}
// 0xFF lies outside the table, so a null object fit stays distinct from "cover", which is 0.
DeclaredValue read_object_fit(PropertyId, const StyleInput& in) {
  return byte_keyword(kObjectFit, ValueKind::ObjectFit, 0xFF, in);
}
DeclaredValue read_text_transform(PropertyId, const StyleInput& in) {
  return byte_keyword(kTextTransform, ValueKind::TextTransform, 0xFF, in);
}
DeclaredValue read_text_align(PropertyId, const StyleInput& in) {
  if (in.is_null()) return {ValueKind::TextAlign, TextAlignValue{}};
  if (!in.is_str()) return invalid();
  std::optional<uint8_t> v = kTextAlign.find(in.text);
  if (!v) return invalid();
  // Splits the packed byte: "right" is 0x83, giving physical 1 and alignment 3, while "end" is 3,
  // giving physical 0 and alignment 3. The two share an alignment and differ only in the flag.
  return {ValueKind::TextAlign, TextAlignValue{uint8_t(*v >> 7), uint8_t(*v & 0x7F)}};
}
DeclaredValue read_text_overflow(PropertyId, const StyleInput& in) {
  return byte_keyword(kTextOverflow, ValueKind::TextOverflow, 0xFF, in);
}
// The null byte 0xFF differs from "auto", which is 0, so a written "auto" can be told from a
// reset.
DeclaredValue read_pointer_events(PropertyId, const StyleInput& in) {
  return byte_keyword(kPointerEvents, ValueKind::PointerEvents, 0xFF, in);
}
DeclaredValue read_text_decoration_style(PropertyId, const StyleInput& in) {
  return byte_keyword(kTextDecorationStyle, ValueKind::TextDecorationStyle, 0xFF, in);
}
// Null gives 2, which neither "auto" nor "antialiased" produces.
DeclaredValue read_font_smoothing(PropertyId, const StyleInput& in) {
  return byte_keyword(kFontSmoothing, ValueKind::FontSmoothing, 2, in);
}
DeclaredValue read_text_align_vertical(PropertyId, const StyleInput& in) {
  if (in.is_null()) return {ValueKind::TextAlignVertical, OptionalFloat{}};
  if (!in.is_str()) return invalid();
  std::optional<uint8_t> v = kTextAlignVertical.find(in.text);
  if (!v) return invalid();
  // Converts the table number to a fraction of the box: center is 1 and becomes 0.5, bottom is 2
  // and becomes 1. "auto" shares 0 with "top".
  return {ValueKind::TextAlignVertical, OptionalFloat{1, float(*v) * 0.5f}};
}
DeclaredValue read_animation_name(PropertyId, const StyleInput& in) {
  return byte_keyword(kAnimationName, ValueKind::AnimationName, 0xFF, in);
}
// An empty OptionalIndex means endless repetition or no count given, and both null and "infinite"
// produce it. Numbers are cut to whole counts, so 2.7 gives 2.
DeclaredValue read_iteration_count(PropertyId, const StyleInput& in) {
  if (in.is_null()) return {ValueKind::IterationCount, OptionalIndex{}};
  if (in.is_number()) {
    const float n = in.number;
    uint32_t count = 0;
    // Converting a float that does not fit into uint32_t is undefined, so large values are capped
    // first. The float literal rounds up to 4294967296, and the next smaller float does fit.
    if (n >= 4294967295.0f) count = 4294967295u;
    else if (n > 0.0f) count = uint32_t(n);
    return {ValueKind::IterationCount, OptionalIndex{1, count}};
  }
  if (in.text == "infinite") return {ValueKind::IterationCount, OptionalIndex{}};
  return invalid();
}
DeclaredValue read_frame_rate(PropertyId, const StyleInput& in) {
  if (in.is_null()) return {ValueKind::OptionalNumber, OptionalFloat{}};
  if (!in.is_number()) return invalid();
  // Zero, negative and non-finite rates are treated as no rate at all instead of being refused, so
  // they give the same value as null.
  if (std::isfinite(in.number) && in.number > 0.0f)
    return {ValueKind::OptionalNumber, OptionalFloat{1, in.number}};
  return {ValueKind::OptionalNumber, OptionalFloat{}};
}
DeclaredValue read_number_of_lines(PropertyId, const StyleInput& in) {
  if (in.is_null()) return {ValueKind::LineCount, OptionalIndex{}};
  // The negated test also refuses NaN. Unlike the iteration count, a negative number of lines is
  // invalid and does not become 0.
  if (!in.is_number() || !(in.number >= 0.0f)) return invalid();
  // The same cap as for the iteration count keeps the conversion within uint32_t; fractions are
  // dropped, so 2.9 gives 2.
  const uint32_t count = in.number >= 4294967295.0f ? 4294967295u : uint32_t(in.number);
  return {ValueKind::LineCount, OptionalIndex{1, count}};
}
DeclaredValue read_decoration_thickness(PropertyId, const StyleInput& in) {
  if (in.is_null()) return absent_scalar();
  if (in.is_number()) return optional_scalar(non_negative(in.number));
  // Both words mean that no thickness is given, so they share the value of null.
  if (in.text == "auto" || in.text == "from-font") return absent_scalar();
  std::optional<float> px = css::parse_length_number(in.text);
  if (!px) return invalid();
  return optional_scalar(non_negative(*px));
}
// Follows the thickness reader, except that negative offsets are kept and "from-font" is not a
// word here.
DeclaredValue read_underline_offset(PropertyId, const StyleInput& in) {
  if (in.is_null()) return absent_scalar();
  if (in.is_number()) return optional_scalar(in.number);
  if (in.text == "auto") return absent_scalar();
  std::optional<float> px = css::parse_length_number(in.text);
  if (!px) return invalid();
  return optional_scalar(*px);
}
DeclaredValue read_stroke_width(PropertyId, const StyleInput& in) {
  if (in.is_null()) return absent_scalar();
  if (in.is_number()) {
    // A negative stroke width is refused, whether given as a number or as text, whereas border and
    // outline widths are clamped to 0.
    if (!(in.number >= 0.0f)) return invalid();
    return optional_scalar(in.number);
  }
  std::optional<float> px = css::parse_length_number(in.text);
  if (!px || *px < 0.0f) return invalid();
  return optional_scalar(*px);
}

// ---- the dispatch table -----------------------------------------------------

struct ReaderTable {
  // Indexed by size_t(PropertyId). Entries start as null pointers, and a call through one that was
  // never filled would be undefined, which is why the table is checked below.
  std::array<Reader, kPropertyCount> readers{};
  // Which entries were filled; kept beside the pointers because comparing
  // a function's address is not a constant expression everywhere.
  std::array<bool, kPropertyCount> filled{};
};

// Runs during compilation. Every assignment must go through set or set_range, because these keep
// the filled marks in step with the pointers.
constexpr ReaderTable make_readers() {
  ReaderTable table;
  using P = PropertyId;
  // A second call for the same property silently replaces the first, so order matters if a range
  // and a single entry overlap.
  auto set = [&](P id, Reader r) {
    table.readers[size_t(id)] = r;
    table.filled[size_t(id)] = true;
  };
  // Fills from first to last, both included, by enum number. It relies on the enumerators in
  // between being exactly the intended family: a property inserted inside a range takes its reader
  // without any message.
  auto set_range = [&](P first, P last, Reader r) {
    for (size_t i = size_t(first); i <= size_t(last); ++i) set(P(i), r);
  };
  set(P::Display, read_display);
  set(P::BoxSizing, read_box_sizing);
  set(P::Position, read_position);
  set(P::FlexDirection, read_flex_direction);
  set(P::FlexWrap, read_flex_wrap);
  set(P::Flex, read_flex_property);
  set(P::FlexGrow, read_plain_number);
  set(P::FlexShrink, read_plain_number);
  set(P::FlexBasis, read_dimension_property);
  set(P::JustifyContent, read_content_alignment);
  set(P::AlignItems, read_item_alignment);
  set(P::AlignSelf, read_item_alignment);
  set(P::AlignContent, read_content_alignment);
  set(P::Width, read_dimension_property);
  set(P::Height, read_dimension_property);
  set(P::MinWidth, read_min_size_property);
  set(P::MinHeight, read_min_size_property);
  set(P::MaxWidth, read_max_size_or_inset_property);
  set(P::MaxHeight, read_max_size_or_inset_property);
  set(P::AspectRatio, read_aspect_ratio_property);
  // The four-sided insets use the same reader as the maximum sizes.
  set_range(P::Top, P::Left, read_max_size_or_inset_property);
  set_range(P::Margin, P::MarginLeft, read_margin_property);
  set_range(P::Padding, P::PaddingLeft, read_padding_property);
  set_range(P::Gap, P::ColumnGap, read_gap_property);
  // These widths store a plain scalar with 0 for null; the start and end widths further down use
  // the optional reader.
  set_range(P::BorderWidth, P::BorderLeftWidth, read_border_width);
  set(P::ZIndex, read_plain_number);
  set(P::BoxShadow, read_box_shadows_property);
  set(P::BackgroundImage, read_images_property);
  set(P::Filter, read_filters_property);
  set(P::BackdropFilter, read_filters_property);
  set(P::MaskImage, read_images_property);
  set(P::ClipPath, read_clip_path_property);
  set(P::GlassEffect, read_glass_effect_property);
  set(P::GlassTintColor, read_color);
  set(P::MixBlendMode, read_blend_mode_property);
  set(P::OutlineWidth, read_outline_width);
  set(P::OutlineColor, read_color);
  set(P::OutlineStyle, read_line_style);
  set(P::OutlineOffset, read_outline_offset);
  set(P::Visibility, read_visibility);
  set(P::Cursor, read_cursor_property);
  set(P::TransitionProperty, read_transition_property_property);
  set(P::TransitionDuration, read_duration_property);
  set(P::TransitionDelay, read_duration_property);
  set(P::TransitionTimingFunction, read_timing_function_property);
  set(P::AnimationName, read_animation_name);
  set(P::AnimationDuration, read_duration_property);
  set(P::AnimationDelay, read_duration_property);
  set(P::AnimationTimingFunction, read_timing_function_property);
  set(P::AnimationIterationCount, read_iteration_count);
  set(P::AnimationFrameRate, read_frame_rate);
  set(P::TextDecorationStyle, read_text_decoration_style);
  set(P::TextDecorationThickness, read_decoration_thickness);
  set(P::TextUnderlineOffset, read_underline_offset);
  set(P::FontSmoothing, read_font_smoothing);
  set(P::GridTemplateColumns, read_grid_template_property);
  set(P::GridTemplateRows, read_grid_template_property);
  set(P::GridAutoColumns, read_grid_auto_tracks_property);
  set(P::GridAutoRows, read_grid_auto_tracks_property);
  set(P::GridAutoFlow, read_grid_auto_flow_property);
  set(P::GridColumn, read_grid_placement_property);
  set(P::GridColumnStart, read_grid_line_property);
  set(P::GridColumnEnd, read_grid_line_property);
  set(P::GridRow, read_grid_placement_property);
  set(P::GridRowStart, read_grid_line_property);
  set(P::GridRowEnd, read_grid_line_property);
  set(P::JustifyItems, read_item_alignment);
  set(P::JustifySelf, read_item_alignment);
  set(P::Direction, read_direction);
  set(P::MarginStart, read_optional_margin_property);
  set(P::MarginEnd, read_optional_margin_property);
  set(P::PaddingStart, read_optional_padding_property);
  set(P::PaddingEnd, read_optional_padding_property);
  set(P::Start, read_optional_margin_property);
  set(P::End, read_optional_margin_property);
  set(P::BorderStartWidth, read_optional_border_width);
  set(P::BorderEndWidth, read_optional_border_width);
  set(P::BorderStartColor, read_color);
  set(P::BorderEndColor, read_color);
  // The start and end corners are a range of their own but share the reader of the physical
  // corners, so both can be absent.
  set_range(P::BorderTopStartRadius, P::BorderBottomStartRadius, read_corner_radius);
  set(P::BackgroundColor, read_color);
  set(P::BorderRadius, read_border_radius);
  // Begins after BorderRadius itself, which has a different reader because its value cannot be
  // absent.
  set_range(P::BorderTopLeftRadius, P::BorderBottomLeftRadius, read_corner_radius);
  set_range(P::BorderColor, P::BorderLeftColor, read_color);
  set(P::BorderStyle, read_line_style);
  set(P::BorderCurve, read_border_curve);
  set(P::TintColor, read_color);
  set(P::AccentColor, read_color);
  set(P::ObjectFit, read_object_fit);
  set(P::ObjectPosition, read_object_position_property);
  set(P::BackfaceVisibility, read_visible_hidden);
  // Covers the properties from Translate to Transform with one reader, which receives the id and
  // can tell them apart by it.
  set_range(P::Translate, P::Transform, read_transform_list_property);
  set(P::TransformOrigin, read_transform_origin_property);
  set(P::Opacity, read_opacity);
  set(P::Overflow, read_visible_hidden);
  set(P::Color, read_color);
  set(P::FontSize, read_font_size_property);
  set(P::FontWeight, read_font_weight_property);
  set(P::LineHeight, read_line_height_property);
  set(P::FontFamily, read_font_family_property);
  set(P::FontStyle, read_font_style);
  set(P::LetterSpacing, read_spacing_property);
  set(P::TextDecorationLine, read_text_decoration_line_property);
  set(P::TextDecorationColor, read_color);
  set(P::WritingDirection, read_writing_direction);
  set(P::TextAlignVertical, read_text_align_vertical);
  set(P::FontFeatureSettings, read_font_feature_settings_property);
  set(P::FontVariant, read_font_variant_property);
  set(P::TextShadow, read_text_shadow_property);
  set(P::TextTransform, read_text_transform);
  set(P::TextAlign, read_text_align);
  set(P::TextIndent, read_spacing_property);
  set(P::PlaceholderColor, read_color);
  set(P::SelectionColor, read_color);
  set(P::CaretColor, read_color);
  set(P::Fill, read_paint_property);
  set(P::Stroke, read_paint_property);
  set(P::StrokeWidth, read_stroke_width);
  set(P::StrokeDasharray, read_dash_array_property);
  set(P::NumberOfLines, read_number_of_lines);
  set(P::TextOverflow, read_text_overflow);
  set(P::UserSelect, read_user_select);
  set(P::PointerEvents, read_pointer_events);
  set(P::VerticalAlign, read_vertical_align_property);
  return table;
}

// Being constexpr, the table is complete before the program runs, so no start-up order or locking
// is involved in reading it.
constexpr ReaderTable kTable = make_readers();
constexpr const std::array<Reader, kPropertyCount>& kReaders = kTable.readers;

// Looks at the filled marks and not at the pointers. It shows that each slot was assigned, not
// that the reader chosen for it is the right one.
constexpr bool every_property_has_a_reader() {
  for (bool f : kTable.filled)
    if (!f) return false;
  return true;
}
// Adding a property without an entry in make_readers stops the build here, so the gap cannot turn
// into a null call at run time.
static_assert(every_property_has_a_reader());

}  // namespace

// The single entry point for all properties. The id is passed on because some readers serve
// several properties and branch on it, as read_item_alignment does for "auto".
DeclaredValue parse_declaration(PropertyId property, const StyleInput& input) {
  const size_t index = size_t(property);
  // An id cast from an arbitrary number may lie outside the enum, so it is refused before it can
  // index past the array. Within range, the compile-time check above makes a null test
  // unnecessary.
  if (index >= kPropertyCount) return invalid();
  return kReaders[index](property, input);
}

}  // namespace qel_core::style
