// Typography utilities: font features, weights, families and sizes, text
// colour and shadow, letter spacing, line height, indent, line clamp,
// decoration, underline offset, fill, stroke and caret.
#include <cmath>

#include "qel_core/css/color.h"
#include "qel_core/css/values.h"
#include "qel_core/style/parse_declaration.h"
#include "qel_core/style/utility/builders.h"
#include "qel_core/style/utility/declaration_items.h"
#include "qel_core/style/utility/handlers.h"
#include "qel_core/style/utility/values.h"

namespace qel_core::style::utility {

namespace {

using P = PropertyId;

DeclarationItem color_declaration(P property, css::PackedColor c) {
  return DeclarationItem::property(property, DeclaredValue(ValueKind::Color, ColorValue{1, c}));
}

// The colour matters only for PaintForm::Color; callers using the keyword forms leave it at 0.
DeclarationItem paint_declaration(P property, PaintForm form, css::PackedColor c = 0) {
  return DeclarationItem::property(property, DeclaredValue(ValueKind::Paint, PaintValue{form, c}));
}

// A bracketed value whose decoded text is a length, in pixels.
std::optional<float> bracketed_spacing_length(const UtilityTheme& theme, std::string_view value) {
  // Tested first so that a bare spacing step such as "4" is left to the caller's own number
  // handling and is not scaled by the theme here.
  if (!is_bracketed_value(value)) return std::nullopt;
  SpacingValue s = resolve_spacing(theme, value, false, false);
  // The result is a bare number of pixels with no room for a unit, so other forms are refused.
  if (s.form != SpacingValue::Form::Pixels) return std::nullopt;
  return s.value;
}

// Appends the line-height declaration of a modifier; false when it gives
// no match.
bool append_line_height(const UtilityTheme& theme, std::optional<std::string_view> modifier,
                        Declarations& d) {
  // Having no modifier counts as success and leaves d unchanged. False means that a modifier was
  // given but could not be read, and the caller then drops the whole class.
  if (!modifier) return true;
  std::optional<Declarations> lh = line_height_declaration(theme, *modifier);
  if (!lh) return false;
  for (DeclarationItem& item : *lh) d.push_back(std::move(item));
  return true;
}

}  // namespace

// In this handler, as in those below, nullopt means that the value is no match. Only bracketed
// text is taken, and the property's own parser decides whether its content is valid.
QEL_UTILITY_HANDLER(font_features) {
  if (!is_bracketed_value(value)) return std::nullopt;
  DecodeBuffer buf;
  std::optional<std::string_view> inner = arbitrary_value(value, buf);
  if (!inner) return std::nullopt;
  std::optional<DeclarationItem> item = accepted_text_declaration(P::FontFeatureSettings, *inner);
  if (!item) return std::nullopt;
  return single_item(std::move(*item));
}

// Tries the theme's weights, then its families, then bracketed text, so a key present in both
// scales gives a weight.
QEL_UTILITY_HANDLER(font) {
  if (const uint16_t* w = find_key(theme.font_weight, value)) {
    return single_item(property_declaration(P::FontWeight, float(*w)));
  }
  if (const auto* f = find_key(theme.font_family, value)) {
    // A family key without a name stands for the default text font, so the property is unset
    // instead of being given a name.
    if (!*f) return single_item(DeclarationItem::property(P::FontFamily, DeclaredValue::unset()));
    return single_item(text_declaration(P::FontFamily, **f));
  }
  if (!is_bracketed_value(value)) return std::nullopt;
  DecodeBuffer buf;
  std::optional<std::string_view> inner = arbitrary_value(value, buf);
  if (!inner) return std::nullopt;
  std::string_view t = *inner;
  // The 12-character hint forces a family: "[family-name:700]" names a family called 700, while
  // "[700]" is a weight.
  if (t.size() >= 12 && t.starts_with("family-name:")) {
    return single_item(text_declaration(P::FontFamily, unquote(t.substr(12))));
  }
  // A finite number from zero up is a weight; other text falls through and is taken as a family
  // name.
  if (std::optional<float> n = css::parse_finite(css::trim(t)); n && *n >= 0.0f) {
    return single_item(property_declaration(P::FontWeight, *n));
  }
  return single_item(text_declaration(P::FontFamily, unquote(t)));
}

// Reads the value as a shadow step first, then as the current colour, then as a colour. A theme
// shadow therefore wins over a colour with the same name.
QEL_UTILITY_HANDLER(text_shadow) {
  if (size_t slash = value.find('/'); slash != std::string_view::npos) {
    const ShadowLayers* layers = find_key(theme.text_shadow, value.substr(0, slash));
    std::optional<float> o = resolve_opacity(value.substr(slash + 1));
    // Both halves must resolve. For "red-500/50" no shadow step is found, so control passes on to
    // the colour checks below, which see the whole value with its slash.
    if (layers && o) {
      // The theme is read-only while classes compile, so the opacity is applied to a copy of the
      // layers.
      ShadowLayers copy = *layers;
      for (css::Shadow& s : copy) s.color = with_alpha(s.color, *o);
      Declarations d;
      d.reserve(2);
      d.push_back(DeclarationItem::visual(VisualKind::TextShadowList, share_list(std::move(copy))));
      d.push_back(DeclarationItem::visual(VisualKind::TextShadowOpacity, *o));
      return d;
    }
  } else if (const ShadowLayers* layers = find_key(theme.text_shadow, value)) {
    return visual_declaration(VisualKind::TextShadowList, share_layers(*layers));
  }
  if (std::optional<float> f = current_colour_value(value)) {
    return single_item(DeclarationItem::current_color_visual(ColorTarget::TextShadow, *f));
  }
  if (std::optional<css::PackedColor> c = resolve_colour(theme, value)) {
    return visual_declaration(VisualKind::TextShadowColor, *c);
  }
  return std::nullopt;
}

// One prefix serves both font sizes and text colours, and a slash can introduce a line height or a
// colour modifier. The code first decides whether to split off a modifier, then tries a named
// size, a bracketed size or colour, and finally a colour from the unsplit value.
QEL_UTILITY_HANDLER(text) {
  std::string_view main = value;
  std::optional<std::string_view> modifier;
  if (value.starts_with('[')) {
    std::optional<ArbitrarySplit> s = split_arbitrary_modifier(value);
    if (!s) return std::nullopt;
    // With a modifier, a '#' in the brackets signals a colour, so "[#ff0000]/50" stays whole for
    // resolve_colour. "[14px]/6" is split into the size 14px and the line-height modifier 6.
    if (!(s->modifier && s->bracketed.find('#') != std::string_view::npos)) {
      main = s->bracketed;
      modifier = s->modifier;
    }
  } else if (size_t slash = value.find('/'); slash != std::string_view::npos) {
    // Split only when the part before the slash is a known size; "red-500/50" must keep its slash
    // for the colour lookup at the end.
    if (find_key(theme.font_size, value.substr(0, slash))) {
      main = value.substr(0, slash);
      modifier = value.substr(slash + 1);
    }
  }
  if (const FontSizeEntry* e = find_key(theme.font_size, main)) {
    Declarations d;
    d.reserve(2);
    d.push_back(property_declaration(P::FontSize, e->size));
    // An explicit modifier takes the place of the line height that belongs to the size step. If it
    // cannot be read, the class is refused instead of falling back to the step's own value.
    if (modifier) {
      if (!append_line_height(theme, modifier, d)) return std::nullopt;
    } else if (e->line_height) {
      d.push_back(DeclarationItem::default_value(
          P::LineHeight,
          DeclaredValue(ValueKind::LineHeight,
                        LineHeightValue{LineHeightForm::Multiplier, *e->line_height})));
    }
    return d;
  }
  if (is_bracketed_value(main)) {
    DecodeBuffer buf;
    std::optional<std::string_view> inner = arbitrary_value(main, buf);
    if (inner) {
      std::string_view t = *inner;
      std::optional<float> length;
      if (t.starts_with("length:")) {
        length = resolve_length(theme, t.substr(7));
      } else if (t.starts_with("color:")) {
        // A hinted colour with a modifier is not built here, since that would lose the modifier;
        // it goes on to resolve_colour.
        if (!modifier) {
          if (std::optional<css::PackedColor> c = css::parse_color(t.substr(6))) {
            return single_item(color_declaration(P::Color, *c));
          }
        }
      } else {
        // Without a hint the text is tried as a length; if it is none, length stays empty and the
        // colour lookup below gets its turn.
        length = resolve_length(theme, t);
      }
      if (length) {
        Declarations d;
        d.reserve(2);
        d.push_back(property_declaration(P::FontSize, *length));
        if (!append_line_height(theme, modifier, d)) return std::nullopt;
        return d;
      }
    }
  }
  // Passes value and not main, so that a modifier split off above is still part of what is
  // resolved.
  if (std::optional<css::PackedColor> c = resolve_colour(theme, value)) {
    return single_item(color_declaration(P::Color, *c));
  }
  return std::nullopt;
}

QEL_UTILITY_HANDLER(tracking) {
  if (const float* em = find_key(theme.tracking, value)) {
    // The scale holds em amounts, so a negated class only flips the sign: 0.05 becomes -0.05 em.
    float amount = negative ? -*em : *em;
    return single_item(DeclarationItem::property(
        P::LetterSpacing,
        DeclaredValue(ValueKind::LetterSpacing, RelativeLength{0, 0.0f, 1, amount})));
  }
  if (!is_bracketed_value(value)) return std::nullopt;
  DecodeBuffer buf;
  std::optional<std::string_view> inner = arbitrary_value(value, buf);
  if (!inner) return std::nullopt;
  std::optional<DeclarationItem> item = accepted_text_declaration(P::LetterSpacing, *inner);
  if (!item) return std::nullopt;
  return single_item(std::move(*item));
}

// Shares its reader with the modifier of a font size, so a value accepted after "leading-" is read
// the same way after the slash in a text size.
QEL_UTILITY_HANDLER(leading) { return line_height_declaration(theme, value); }

QEL_UTILITY_HANDLER(indent) {
  // Refused before either form is read, so neither a spacing step nor a bracketed value can be
  // negated.
  if (negative) return std::nullopt;
  if (is_bracketed_value(value)) {
    DecodeBuffer buf;
    std::optional<std::string_view> inner = arbitrary_value(value, buf);
    if (!inner) return std::nullopt;
    std::optional<DeclarationItem> item = accepted_text_declaration(P::TextIndent, *inner);
    if (!item) return std::nullopt;
    return single_item(std::move(*item));
  }
  return spacing_declaration(theme, value, P::TextIndent, false, false);
}

QEL_UTILITY_HANDLER(line_clamp) {
  std::optional<float> n = integer_value(value);
  if (!n) return std::nullopt;
  // As a float the limit rounds up to 4294967296. Values from there on are capped, because
  // converting a float beyond the range of uint32_t is undefined; the next float below,
  // 4294967040, still fits.
  uint32_t count = *n >= 4294967295.0f ? 0xFFFFFFFFu : uint32_t(*n);
  return single_item(DeclarationItem::property(
      P::NumberOfLines, DeclaredValue(ValueKind::LineCount, OptionalIndex{1, count})));
}

// Thickness and colour share this prefix. Whole numbers are taken as thickness first, then the
// colour forms are tried, and a bracketed length comes last.
QEL_UTILITY_HANDLER(decoration) {
  if (std::optional<float> n = integer_value(value)) {
    return single_item(property_declaration(P::TextDecorationThickness, *n));
  }
  if (std::optional<float> f = current_colour_value(value)) {
    return single_item(DeclarationItem::current_color(P::TextDecorationColor, *f));
  }
  if (std::optional<std::string> expr = colour_expression(value)) {
    std::optional<DeclarationItem> item = accepted_text_declaration(P::TextDecorationColor, *expr);
    // Once the value has been recognised as a colour expression, a refusal by the property parser
    // is final; it is not tried again as a colour or a length.
    if (!item) return std::nullopt;
    return single_item(std::move(*item));
  }
  if (std::optional<css::PackedColor> c = resolve_colour(theme, value)) {
    return single_item(color_declaration(P::TextDecorationColor, *c));
  }
  if (std::optional<float> len = bracketed_spacing_length(theme, value)) {
    return single_item(property_declaration(P::TextDecorationThickness, *len));
  }
  return std::nullopt;
}

QEL_UTILITY_HANDLER(underline_offset) {
  std::optional<float> n = integer_value(value);
  if (!n) n = bracketed_spacing_length(theme, value);
  if (!n) return std::nullopt;
  // The sign is applied after both readings, so a negated "4" gives -4 and a negated "[3px]" gives
  // -3.
  float v = negative ? -*n : *n;
  return single_item(property_declaration(P::TextUnderlineOffset, v));
}

// The keywords are compared before the theme is consulted, so a theme colour named "none",
// "current" or "inherit" is not reached from here.
QEL_UTILITY_HANDLER(fill) {
  if (value == "none") return single_item(paint_declaration(P::Fill, PaintForm::None));
  if (value == "current") return single_item(paint_declaration(P::Fill, PaintForm::CurrentColor));
  if (value == "inherit") return single_item(paint_declaration(P::Fill, PaintForm::Unset));
  if (std::optional<css::PackedColor> c = resolve_colour(theme, value)) {
    return single_item(paint_declaration(P::Fill, PaintForm::Color, *c));
  }
  return std::nullopt;
}

QEL_UTILITY_HANDLER(stroke) {
  // A plain number is a stroke width, tested before the paint forms; an infinite result is not
  // accepted as a width.
  if (std::optional<float> n = canonical_number(value); n && std::isfinite(*n)) {
    return single_item(property_declaration(P::StrokeWidth, *n));
  }
  if (value == "current") return single_item(paint_declaration(P::Stroke, PaintForm::CurrentColor));
  if (value == "inherit") return single_item(paint_declaration(P::Stroke, PaintForm::Unset));
  if (value == "none") return single_item(paint_declaration(P::Stroke, PaintForm::None));
  if (std::optional<css::PackedColor> c = resolve_colour(theme, value)) {
    return single_item(paint_declaration(P::Stroke, PaintForm::Color, *c));
  }
  // Reached only when no colour matched, so bracketed text is read as a width last.
  if (is_bracketed_value(value)) {
    DecodeBuffer buf;
    std::optional<std::string_view> inner = arbitrary_value(value, buf);
    if (!inner) return std::nullopt;
    std::string_view t = *inner;
    // Both hints are 7 characters long and are simply dropped: "[length:2px]" and "[2px]" go
    // through the same parser.
    if (t.starts_with("length:")) {
      t.remove_prefix(7);
    } else if (t.starts_with("number:")) {
      t.remove_prefix(7);
    }
    std::optional<float> px = css::parse_length_number(t);
    // A negative or unreadable width falls through to no match.
    if (px && *px >= 0.0f) return single_item(property_declaration(P::StrokeWidth, *px));
  }
  return std::nullopt;
}

// The two colour forms use different items: the current colour becomes a visual item aimed at the
// caret, while a fixed colour travels in a TextFlow.
QEL_UTILITY_HANDLER(caret) {
  if (std::optional<float> f = current_colour_value(value)) {
    return single_item(DeclarationItem::current_color_visual(ColorTarget::Caret, *f));
  }
  if (std::optional<css::PackedColor> c = resolve_colour(theme, value)) {
    TextFlow flow;
    flow.kind = TextFlowKind::CaretColor;
    flow.color = *c;
    return single_item(DeclarationItem::text_flow(std::move(flow)));
  }
  return std::nullopt;
}

}  // namespace qel_core::style::utility
