// The fixed utility names. The table is searched by length first and then
// by whole-word compares, so a name that is not here costs a few compares
// and no allocation.
#include <array>

#include "qel_core/style/parse_declaration.h"
#include "qel_core/style/utility/builders.h"
#include "qel_core/style/utility/declaration_items.h"
#include "qel_core/style/utility/dispatch.h"

namespace qel_core::style::utility {

namespace {

using P = PropertyId;
using V = VisualKind;

// How a static name builds its declarations.
enum class Form : uint8_t {
  Keyword,       // property = keyword text
  Keyword2,      // property = keyword text, then property2 = the same text
  // Such a row still emits an item, holding the unset value. That lets a later text-current
  // displace the colour of an earlier text-red-500.
  Null,          // property = the null value
  FlexDisplay,   // display = text, then a default flexDirection row
  // An empty text selects the numeric basis of 0, and any other text is parsed as the basis
  // keyword.
  Flex3,         // flexGrow, flexShrink numbers, flexBasis (number 0 or text)
  Number,        // property = number
  TextOverflow,  // textOverflow = keyword, the parser's code
  LineClamp,     // numberOfLines = count (direct)
  // Four items from one name: a single line, the ellipsis, no wrapping and hidden overflow. The
  // row itself carries no data.
  Truncate,
  UserSelect,     // the parser's code
  PointerEvents,  // the parser's code
  Wrap,           // text flow, no-wrap flag in a
  // A text flow item of its own kind, whose flag is left at 0.
  Pretty,
  SpaceReverse,  // text flow, axis in a
  FontVariant,   // set a, clear b
  Visual,        // visual kind, no payload
  EmptyList,     // visual kind with an empty shadow list
  // The form number in a is the gradient's own and has nothing to do with this enum.
  Geometry,      // gradient geometry: form a, flags b c, angle f
  FilterFn,      // filter function a, target b, slot c, amount 1
  FilterClear,   // target a
  Groups,        // transition groups a
  Easing,        // cubic-bezier(0.25, 0.1, 0.25, 1)
  Preset,        // animation preset a
  OutlineStyle,  // outline_style_declarations(text)
  // Gives an empty list of declarations, which still counts as a recognised name.
  Nothing,       // known, sets nothing
};

// One row of the table. What a, b, c and f hold depends on the form, and build() is the place that
// reads them back, so a new form needs both its rows and its case there to agree. The defaults let
// short rows leave out the trailing fields.
struct Entry {
  std::string_view name;
  Form form;
  // Forms that do not read the property leave it at this default or pass it as filler to reach the
  // later fields; it does not mean that they set display.
  P property = P::Display;
  std::string_view text = {};
  uint8_t a = 0, b = 0, c = 0;
  float f = 0.0f;
  // Read by the Keyword2 form alone. It is placed last so that the other rows can omit it.
  P property2 = P::Display;
};

// Angles are in radians and run clockwise from the top: 0 points up, a quarter turn right, a half
// turn down and three quarters left.
constexpr float kHalfPi = 1.5707964f;
constexpr float kPi = 3.1415927f;
constexpr float kThreeHalfPi = 4.712389f;

constexpr Entry kw(std::string_view n, P p, std::string_view t) { return {n, Form::Keyword, p, t}; }
// The two properties are neighbours in the arguments but not in the row, where the text and the
// number fields lie between them.
constexpr Entry kw2(std::string_view n, P p, P p2, std::string_view t) {
  return {n, Form::Keyword2, p, t, 0, 0, 0, 0.0f, p2};
}
// The visual kind is narrowed into a, and build() casts it back, so it has to fit in 8 bits.
constexpr Entry vis(std::string_view n, V k) {
  return {n, Form::Visual, P::Display, {}, uint8_t(k)};
}
// The arguments move by one place: form goes to a, and the flags fa and fb go to b and c. The
// angle matters for the straight directions; the corner rows leave it at 0 and use the flags.
constexpr Entry geometry(std::string_view n, uint8_t form, uint8_t fa, uint8_t fb, float angle) {
  return {n, Form::Geometry, P::Display, {}, form, fa, fb, angle};
}
// Kind, target and slot fill a, b and c in that order. The amount is not part of the row, since
// build() supplies it.
constexpr Entry filter(std::string_view n, css::FilterKind k, uint8_t target, uint8_t slot) {
  return {n, Form::FilterFn, P::Display, {}, uint8_t(k), target, slot};
}
// Two bit masks, one to switch on and one to switch off. Oldstyle-nums sets 0x02 and clears 0x04,
// and lining-nums does the opposite, so the later class wins. Normal-nums clears 0xFE, which
// leaves the small-caps bit 0x01 alone.
constexpr Entry variant(std::string_view n, uint8_t set, uint8_t clear) {
  return {n, Form::FontVariant, P::Display, {}, set, clear};
}

// Row order matters only if a name appears twice, since the first match is used. Several names
// share one outcome: inline and inline-block both give block, and overflow-x-hidden hides overflow
// on both axes. A keyword's text has to be one that the property's parser accepts, or the item is
// emitted unset.
constexpr Entry kEntries[] = {
    // Display, visibility, position, box and overflow.
    kw("block", P::Display, "block"),
    kw("inline", P::Display, "block"),
    kw("inline-block", P::Display, "block"),
    {"flex", Form::FlexDisplay, P::Display, "flex"},
    {"inline-flex", Form::FlexDisplay, P::Display, "flex"},
    kw("grid", P::Display, "grid"),
    kw("inline-grid", P::Display, "grid"),
    kw("flow-root", P::Display, "flow-root"),
    kw("hidden", P::Display, "none"),
    kw("visible", P::Visibility, "visible"),
    kw("invisible", P::Visibility, "hidden"),
    kw("collapse", P::Visibility, "hidden"),
    kw("static", P::Position, "static"),
    kw("fixed", P::Position, "fixed"),
    kw("absolute", P::Position, "absolute"),
    kw("relative", P::Position, "relative"),
    kw("sticky", P::Position, "sticky"),
    kw("box-border", P::BoxSizing, "border-box"),
    kw("box-content", P::BoxSizing, "content-box"),
    kw("overflow-visible", P::Overflow, "visible"),
    kw("overflow-hidden", P::Overflow, "hidden"),
    kw("overflow-clip", P::Overflow, "hidden"),
    kw("overflow-x-hidden", P::Overflow, "hidden"),
    kw("overflow-y-hidden", P::Overflow, "hidden"),
    {"aspect-auto", Form::Null, P::AspectRatio},
    // Flexbox.
    kw("flex-row", P::FlexDirection, "row"),
    kw("flex-row-reverse", P::FlexDirection, "row-reverse"),
    kw("flex-col", P::FlexDirection, "column"),
    kw("flex-col-reverse", P::FlexDirection, "column-reverse"),
    kw("flex-wrap", P::FlexWrap, "wrap"),
    kw("flex-wrap-reverse", P::FlexWrap, "wrap-reverse"),
    kw("flex-nowrap", P::FlexWrap, "nowrap"),
    {"flex-1", Form::Flex3, P::FlexGrow, {}, 1, 1, 0},
    {"flex-auto", Form::Flex3, P::FlexGrow, "auto", 1, 1},
    {"flex-initial", Form::Flex3, P::FlexGrow, "auto", 0, 1},
    {"flex-none", Form::Flex3, P::FlexGrow, "auto", 0, 0},
    {"grow", Form::Number, P::FlexGrow, {}, 0, 0, 0, 1.0f},
    {"shrink", Form::Number, P::FlexShrink, {}, 0, 0, 0, 1.0f},
    // Box alignment.
    kw("justify-start", P::JustifyContent, "flex-start"),
    kw("justify-end", P::JustifyContent, "flex-end"),
    kw("justify-center", P::JustifyContent, "center"),
    kw("justify-between", P::JustifyContent, "space-between"),
    kw("justify-around", P::JustifyContent, "space-around"),
    kw("justify-evenly", P::JustifyContent, "space-evenly"),
    kw("justify-stretch", P::JustifyContent, "stretch"),
    kw("justify-normal", P::JustifyContent, "normal"),
    kw("content-start", P::AlignContent, "flex-start"),
    kw("content-end", P::AlignContent, "flex-end"),
    kw("content-center", P::AlignContent, "center"),
    kw("content-between", P::AlignContent, "space-between"),
    kw("content-around", P::AlignContent, "space-around"),
    kw("content-evenly", P::AlignContent, "space-evenly"),
    kw("content-stretch", P::AlignContent, "stretch"),
    kw("content-normal", P::AlignContent, "stretch"),
    kw("items-start", P::AlignItems, "flex-start"),
    kw("items-end", P::AlignItems, "flex-end"),
    kw("items-center", P::AlignItems, "center"),
    kw("items-baseline", P::AlignItems, "baseline"),
    kw("items-stretch", P::AlignItems, "stretch"),
    kw("self-auto", P::AlignSelf, "auto"),
    kw("self-start", P::AlignSelf, "flex-start"),
    kw("self-end", P::AlignSelf, "flex-end"),
    kw("self-center", P::AlignSelf, "center"),
    kw("self-stretch", P::AlignSelf, "stretch"),
    kw("self-baseline", P::AlignSelf, "baseline"),
    kw("justify-items-start", P::JustifyItems, "start"),
    kw("justify-items-end", P::JustifyItems, "end"),
    kw("justify-items-center", P::JustifyItems, "center"),
    kw("justify-items-stretch", P::JustifyItems, "stretch"),
    kw("justify-items-normal", P::JustifyItems, "normal"),
    kw("justify-self-auto", P::JustifySelf, "auto"),
    kw("justify-self-start", P::JustifySelf, "flex-start"),
    kw("justify-self-end", P::JustifySelf, "flex-end"),
    kw("justify-self-center", P::JustifySelf, "center"),
    kw("justify-self-stretch", P::JustifySelf, "stretch"),
    kw2("place-content-start", P::AlignContent, P::JustifyContent, "start"),
    kw2("place-content-end", P::AlignContent, P::JustifyContent, "end"),
    kw2("place-content-center", P::AlignContent, P::JustifyContent, "center"),
    kw2("place-content-between", P::AlignContent, P::JustifyContent, "space-between"),
    kw2("place-content-stretch", P::AlignContent, P::JustifyContent, "stretch"),
    kw2("place-items-start", P::AlignItems, P::JustifyItems, "start"),
    kw2("place-items-end", P::AlignItems, P::JustifyItems, "end"),
    kw2("place-items-center", P::AlignItems, P::JustifyItems, "center"),
    kw2("place-items-stretch", P::AlignItems, P::JustifyItems, "stretch"),
    kw2("place-self-auto", P::AlignSelf, P::JustifySelf, "auto"),
    kw2("place-self-start", P::AlignSelf, P::JustifySelf, "start"),
    kw2("place-self-end", P::AlignSelf, P::JustifySelf, "end"),
    kw2("place-self-center", P::AlignSelf, P::JustifySelf, "center"),
    kw2("place-self-stretch", P::AlignSelf, P::JustifySelf, "stretch"),
    // Grid.
    kw("grid-cols-none", P::GridTemplateColumns, "none"),
    kw("grid-rows-none", P::GridTemplateRows, "none"),
    kw("col-auto", P::GridColumn, "auto"),
    kw("row-auto", P::GridRow, "auto"),
    kw("col-span-full", P::GridColumn, "1 / -1"),
    kw("row-span-full", P::GridRow, "1 / -1"),
    kw("grid-flow-row", P::GridAutoFlow, "row"),
    kw("grid-flow-col", P::GridAutoFlow, "column"),
    kw("grid-flow-dense", P::GridAutoFlow, "row dense"),
    kw("grid-flow-row-dense", P::GridAutoFlow, "row dense"),
    kw("grid-flow-col-dense", P::GridAutoFlow, "column dense"),
    kw("auto-cols-auto", P::GridAutoColumns, "auto"),
    kw("auto-cols-min", P::GridAutoColumns, "min-content"),
    kw("auto-cols-max", P::GridAutoColumns, "max-content"),
    kw("auto-cols-fr", P::GridAutoColumns, "minmax(0, 1fr)"),
    kw("auto-rows-auto", P::GridAutoRows, "auto"),
    kw("auto-rows-min", P::GridAutoRows, "min-content"),
    kw("auto-rows-max", P::GridAutoRows, "max-content"),
    kw("auto-rows-fr", P::GridAutoRows, "minmax(0, 1fr)"),
    // Text.
    kw("text-left", P::TextAlign, "left"),
    kw("text-center", P::TextAlign, "center"),
    kw("text-right", P::TextAlign, "right"),
    kw("text-justify", P::TextAlign, "justify"),
    kw("text-start", P::TextAlign, "start"),
    kw("text-end", P::TextAlign, "end"),
    kw("uppercase", P::TextTransform, "uppercase"),
    kw("lowercase", P::TextTransform, "lowercase"),
    kw("capitalize", P::TextTransform, "capitalize"),
    kw("normal-case", P::TextTransform, "none"),
    kw("italic", P::FontStyle, "italic"),
    kw("not-italic", P::FontStyle, "normal"),
    kw("underline", P::TextDecorationLine, "underline"),
    kw("line-through", P::TextDecorationLine, "line-through"),
    kw("no-underline", P::TextDecorationLine, "none"),
    kw("decoration-solid", P::TextDecorationStyle, "solid"),
    kw("decoration-double", P::TextDecorationStyle, "double"),
    kw("decoration-dotted", P::TextDecorationStyle, "dotted"),
    kw("decoration-dashed", P::TextDecorationStyle, "dashed"),
    kw("decoration-wavy", P::TextDecorationStyle, "wavy"),
    kw("decoration-auto", P::TextDecorationThickness, "auto"),
    kw("decoration-from-font", P::TextDecorationThickness, "auto"),
    kw("underline-offset-auto", P::TextUnderlineOffset, "auto"),
    kw("antialiased", P::FontSmoothing, "antialiased"),
    kw("subpixel-antialiased", P::FontSmoothing, "auto"),
    kw("align-baseline", P::VerticalAlign, "baseline"),
    kw("align-middle", P::VerticalAlign, "middle"),
    kw("align-text-top", P::VerticalAlign, "text-top"),
    kw("align-text-bottom", P::VerticalAlign, "text-bottom"),
    {"text-current", Form::Null, P::Color},
    {"text-inherit", Form::Null, P::Color},
    {"text-wrap", Form::Wrap, P::Display, {}, 0},
    {"text-balance", Form::Wrap, P::Display, {}, 0},
    {"whitespace-normal", Form::Wrap, P::Display, {}, 0},
    {"text-nowrap", Form::Wrap, P::Display, {}, 1},
    {"whitespace-nowrap", Form::Wrap, P::Display, {}, 1},
    {"text-pretty", Form::Pretty},
    {"text-ellipsis", Form::TextOverflow, P::TextOverflow, "ellipsis"},
    {"text-clip", Form::TextOverflow, P::TextOverflow, "clip"},
    {"truncate", Form::Truncate},
    {"line-clamp-none", Form::LineClamp, P::NumberOfLines, {}, 0},
    {"select-none", Form::UserSelect, P::UserSelect, "none"},
    {"select-text", Form::UserSelect, P::UserSelect, "text"},
    {"select-auto", Form::UserSelect, P::UserSelect, "auto"},
    {"pointer-events-auto", Form::PointerEvents, P::PointerEvents, "auto"},
    {"pointer-events-none", Form::PointerEvents, P::PointerEvents, "none"},
    variant("small-caps", 0x01, 0x00),
    variant("normal-nums", 0x00, 0xFE),
    variant("oldstyle-nums", 0x02, 0x04),
    variant("lining-nums", 0x04, 0x02),
    variant("tabular-nums", 0x08, 0x10),
    variant("proportional-nums", 0x10, 0x08),
    {"text-shadow-none", Form::EmptyList, P::Display, {}, uint8_t(V::TextShadowList)},
    // Backgrounds, borders, outlines, effects, transforms and motion.
    vis("bg-none", V::BackgroundNone),
    geometry("bg-linear-to-t", 0, 0, 0, 0.0f),
    geometry("bg-linear-to-r", 0, 0, 0, kHalfPi),
    geometry("bg-linear-to-b", 0, 0, 0, kPi),
    geometry("bg-linear-to-l", 0, 0, 0, kThreeHalfPi),
    geometry("bg-gradient-to-t", 0, 0, 0, 0.0f),
    geometry("bg-gradient-to-r", 0, 0, 0, kHalfPi),
    geometry("bg-gradient-to-b", 0, 0, 0, kPi),
    geometry("bg-gradient-to-l", 0, 0, 0, kThreeHalfPi),
    geometry("bg-linear-to-tr", 1, 1, 0, 0.0f),
    geometry("bg-linear-to-br", 1, 1, 1, 0.0f),
    geometry("bg-linear-to-bl", 1, 0, 1, 0.0f),
    geometry("bg-linear-to-tl", 1, 0, 0, 0.0f),
    geometry("bg-gradient-to-tr", 1, 1, 0, 0.0f),
    geometry("bg-gradient-to-br", 1, 1, 1, 0.0f),
    geometry("bg-gradient-to-bl", 1, 0, 1, 0.0f),
    geometry("bg-gradient-to-tl", 1, 0, 0, 0.0f),
    geometry("bg-radial", 2, 3, 0, 0.0f),
    geometry("bg-conic", 3, 0, 0, 0.0f),
    kw("border-none", P::BorderStyle, "none"),
    kw("border-solid", P::BorderStyle, "solid"),
    kw("border-dashed", P::BorderStyle, "dashed"),
    kw("border-dotted", P::BorderStyle, "dotted"),
    kw("border-hidden", P::BorderStyle, "hidden"),
    kw("outline-none", P::OutlineStyle, "none"),
    kw("outline-hidden", P::OutlineStyle, "none"),
    {"outline-solid", Form::OutlineStyle, P::OutlineStyle, "solid"},
    {"outline-dotted", Form::OutlineStyle, P::OutlineStyle, "dotted"},
    {"outline-dashed", Form::OutlineStyle, P::OutlineStyle, "dashed"},
    kw("corner-round", P::BorderCurve, "circular"),
    kw("corner-squircle", P::BorderCurve, "continuous"),
    kw("glass", P::GlassEffect, "regular"),
    kw("glass-clear", P::GlassEffect, "clear"),
    kw("glass-none", P::GlassEffect, "none"),
    kw("object-contain", P::ObjectFit, "contain"),
    kw("object-cover", P::ObjectFit, "cover"),
    kw("object-fill", P::ObjectFit, "fill"),
    kw("object-none", P::ObjectFit, "none"),
    kw("object-scale-down", P::ObjectFit, "scale-down"),
    kw("backface-visible", P::BackfaceVisibility, "visible"),
    kw("backface-hidden", P::BackfaceVisibility, "hidden"),
    {"shadow-none", Form::EmptyList, P::Display, {}, uint8_t(V::BoxShadowList)},
    {"inset-shadow-none", Form::EmptyList, P::Display, {}, uint8_t(V::InsetShadowList)},
    vis("ring-inset", V::RingInset),
    {"filter-none", Form::FilterClear, P::Display, {}, kElementFilter},
    {"backdrop-filter-none", Form::FilterClear, P::Display, {}, kBackdropFilter},
    filter("grayscale", css::FilterKind::Grayscale, kElementFilter, 3),
    filter("invert", css::FilterKind::Invert, kElementFilter, 5),
    filter("sepia", css::FilterKind::Sepia, kElementFilter, 7),
    filter("backdrop-grayscale", css::FilterKind::Grayscale, kBackdropFilter, 3),
    filter("backdrop-invert", css::FilterKind::Invert, kBackdropFilter, 5),
    filter("backdrop-sepia", css::FilterKind::Sepia, kBackdropFilter, 8),
    vis("transform-none", V::TransformNone),
    vis("translate-none", V::TranslateNone),
    vis("scale-none", V::ScaleNone),
    vis("rotate-none", V::RotateNone),
    {"transform", Form::Nothing},
    {"transform-cpu", Form::Nothing},
    {"transform-gpu", Form::Nothing},
    {"transform-flat", Form::Nothing},
    {"transition", Form::Groups, P::Display, {}, 0x8F},
    {"transition-all", Form::Groups, P::Display, {}, 0xFF},
    {"transition-colors", Form::Groups, P::Display, {}, 0x01},
    {"transition-opacity", Form::Groups, P::Display, {}, 0x02},
    {"transition-transform", Form::Groups, P::Display, {}, 0x04},
    {"transition-shadow", Form::Groups, P::Display, {}, 0x08},
    vis("transition-none", V::TransitionNone),
    {"ease-initial", Form::Easing},
    {"animate-spin", Form::Preset, P::Display, {}, 0},
    {"animate-ping", Form::Preset, P::Display, {}, 1},
    {"animate-pulse", Form::Preset, P::Display, {}, 2},
    {"animate-bounce", Form::Preset, P::Display, {}, 3},
    {"animate-none", Form::Preset, P::Display, {}, 255},
    {"space-x-reverse", Form::SpaceReverse, P::Display, {}, kHorizontal},
    {"space-y-reverse", Form::SpaceReverse, P::Display, {}, kVertical},
};

// The shortest names, such as flex and grid, have 4 characters. A shorter row would never be
// reached until this bound is lowered.
constexpr size_t kMinLength = 4;
// Names such as justify-items-stretch have 21 characters. Adding a longer row means raising this
// bound, because the lookup turns longer names away before it looks at the table.
constexpr size_t kMaxLength = 21;

// Runs the table text through the same parser as an ordinary declaration, so static names hold the
// same parsed value as written styles. If the parser refuses the text, the result is the unset
// value, not a missing item.
DeclaredValue keyword(P property, std::string_view text) {
  DeclaredValue v = parse_declaration(property, StyleInput::str(text));
  if (!v.ok()) return DeclaredValue::unset();
  return v;
}

// Builds the items that need just a kind and a flag. The amount stays at its default; child
// spacing, which does need one, is built in the spacing utilities.
DeclarationItem text_flow(TextFlowKind kind, uint8_t flag) {
  TextFlow f;
  f.kind = kind;
  f.flag = flag;
  return DeclarationItem::text_flow(std::move(f));
}

// Turns a row into fresh declarations. Property forms fill d and leave the switch to return it,
// while most visual forms return the list made by their builder straight away. The reserved sizes
// equal the number of items pushed.
Declarations build(const Entry& e) {
  Declarations d;
  switch (e.form) {
    case Form::Keyword:
      d.reserve(1);
      d.push_back(DeclarationItem::property(e.property, keyword(e.property, e.text)));
      break;
    case Form::Keyword2:
      d.reserve(2);
      // The same text is parsed once per property, because the two parsers may map it to different
      // values. For place-items-center, align-items comes first and justify-items second.
      d.push_back(DeclarationItem::property(e.property, keyword(e.property, e.text)));
      d.push_back(DeclarationItem::property(e.property2, keyword(e.property2, e.text)));
      break;
    case Form::Null:
      d.reserve(1);
      d.push_back(DeclarationItem::property(e.property, DeclaredValue::unset()));
      break;
    case Form::FlexDisplay:
      d.reserve(2);
      d.push_back(DeclarationItem::property(P::Display, keyword(P::Display, e.text)));
      // The direction goes in as a default value item, not as an ordinary property, which keeps it
      // distinct from a direction that a class such as flex-col sets on purpose. Code 0 stands for
      // row.
      d.push_back(DeclarationItem::default_value(P::FlexDirection,
                                                 DeclaredValue(ValueKind::FlexDirection, Byte{0})));
      break;
    case Form::Flex3:
      d.reserve(3);
      // Worked rows: flex-1 gives grow 1, shrink 1 and basis 0; flex-initial gives grow 0, shrink
      // 1 and basis auto; flex-none gives 0, 0 and auto.
      d.push_back(property_declaration(P::FlexGrow, float(e.a)));
      d.push_back(property_declaration(P::FlexShrink, float(e.b)));
      if (e.text.empty()) {
        d.push_back(property_declaration(P::FlexBasis, 0.0f));
      } else {
        d.push_back(DeclarationItem::property(P::FlexBasis, keyword(P::FlexBasis, e.text)));
      }
      break;
    case Form::Number:
      d.reserve(1);
      // The number comes from f, which is 1 for both grow and shrink.
      d.push_back(property_declaration(e.property, e.f));
      break;
    case Form::TextOverflow:
      d.reserve(1);
      d.push_back(DeclarationItem::property(P::TextOverflow, keyword(P::TextOverflow, e.text)));
      break;
    case Form::LineClamp:
      d.reserve(1);
      // Built directly, without the parser. The leading 1 marks the count as present, so
      // line-clamp-none declares a count of 0 instead of leaving the property unset.
      d.push_back(DeclarationItem::property(
          P::NumberOfLines, DeclaredValue(ValueKind::LineCount, OptionalIndex{1, e.a})));
      break;
    case Form::Truncate:
      d.reserve(4);
      // The line count is fixed at 1 here, and the three items after it handle the overflowing
      // text of that line. A later class may still replace one of the four without touching the
      // rest.
      d.push_back(DeclarationItem::property(
          P::NumberOfLines, DeclaredValue(ValueKind::LineCount, OptionalIndex{1, 1})));
      d.push_back(DeclarationItem::property(P::TextOverflow, keyword(P::TextOverflow, "ellipsis")));
      d.push_back(text_flow(TextFlowKind::Wrap, 1));
      d.push_back(DeclarationItem::property(P::Overflow, keyword(P::Overflow, "hidden")));
      break;
    case Form::UserSelect:
      d.reserve(1);
      d.push_back(DeclarationItem::property(P::UserSelect, keyword(P::UserSelect, e.text)));
      break;
    case Form::PointerEvents:
      d.reserve(1);
      d.push_back(DeclarationItem::property(P::PointerEvents, keyword(P::PointerEvents, e.text)));
      break;
    case Form::Wrap:
      d.reserve(1);
      // Flag 0 allows wrapping and 1 forbids it, so text-wrap and text-nowrap produce the same
      // kind of item and differ only in the flag.
      d.push_back(text_flow(TextFlowKind::Wrap, e.a));
      break;
    case Form::Pretty:
      d.reserve(1);
      d.push_back(text_flow(TextFlowKind::Pretty, 0));
      break;
    case Form::SpaceReverse:
      d.reserve(1);
      // The flag holds the axis, in the same way as the child spacing item that space_x and
      // space_y produce.
      d.push_back(text_flow(TextFlowKind::SpaceReverse, e.a));
      break;
    case Form::FontVariant:
      return visual_declaration(V::FontVariant, FontVariantFlags{e.a, e.b});
    case Form::Visual:
      // The kind says everything here, so no payload is passed: ring-inset and the names ending in
      // none are of this sort.
      return visual_declaration(V(e.a));
    case Form::EmptyList:
      // The kind in a decides which list is emptied: text shadow, box shadow or inset shadow. The
      // empty list is declared explicitly, so it is a value in its own right and not an absent
      // one.
      return visual_declaration(V(e.a), empty_shared_list());
    case Form::Geometry: {
      // For bg-linear-to-r this gives form 0 and angle 1.5707964. Corners use form 1 with flag_a
      // set for right and flag_b set for bottom: br is 1 and 1, tr is 1 and 0, bl is 0 and 1, tl
      // is 0 and 0.
      GradientGeometry g;
      g.form = e.a;
      g.flag_a = e.b;
      g.flag_b = e.c;
      g.angle = e.f;
      return visual_declaration(V::GradientGeometry, g);
    }
    case Form::FilterFn:
      // Names without a value apply the filter at its full amount of 1. The slot depends on the
      // target too: sepia has slot 7 for the element and 8 for the backdrop, so one table of slots
      // would not serve both.
      return visual_declaration(V::FilterFunction,
                                FilterSlot{css::FilterKind(e.a), 1.0f, e.b, e.c});
    case Form::FilterClear:
      // The target says whether the element's own filters or the backdrop filters are cleared; the
      // other set is not mentioned.
      return visual_declaration(V::FilterClear, uint8_t(e.a));
    case Form::Groups:
      // The groups are bits. Colours, opacity, transform and shadow use 0x01, 0x02, 0x04 and 0x08,
      // and the plain transition name includes all four of them in 0x8F.
      return visual_declaration(V::TransitionGroups, uint8_t(e.a));
    case Form::Easing:
      // The curve is written out here because the row has no room for four floats; f holds just
      // one.
      return visual_declaration(V::Easing, CubicBezierValue{0.25f, 0.1f, 0.25f, 1.0f});
    case Form::Preset:
      // The presets are numbered from 0 in table order, and animate-none uses 255 to stay clear of
      // them.
      return visual_declaration(V::AnimationPreset, uint8_t(e.a));
    case Form::OutlineStyle:
      // The visible styles go through this builder, while outline-none and outline-hidden are
      // plain keyword rows that set the style to none.
      return outline_style_declarations(e.text);
    case Form::Nothing:
      break;
  }
  return d;
}

}  // namespace

// An empty optional means the name is not in the table. A list without items means it is known and
// sets nothing, as with transform-gpu, so callers have to test the optional and not the size of
// the list.
std::optional<Declarations> static_utility(std::string_view name) {
  // Both bounds are inclusive. An empty name is turned away here as well, so the scan does not see
  // it.
  if (name.size() < kMinLength || name.size() > kMaxLength) return std::nullopt;
  for (const Entry& e : kEntries) {
    // The declarations are built anew on each match, so the caller owns the result and may change
    // or move it without affecting the table.
    if (e.name.size() == name.size() && e.name == name) return build(e);
  }
  return std::nullopt;
}

// The count the family tests hold the table to.
size_t static_utility_count() { return std::size(kEntries); }

}  // namespace qel_core::style::utility
