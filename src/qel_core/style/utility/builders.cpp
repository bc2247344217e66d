#include "qel_core/style/utility/builders.h"

#include "qel_core/style/parse_declaration.h"
#include "qel_core/style/parse_value.h"
#include "qel_core/style/utility/declaration_items.h"
#include "qel_core/style/utility/values.h"

namespace qel_core::style::utility {

namespace {
bool never_negative(PropertyId p);
}  // namespace

DeclarationItem property_declaration(PropertyId property, float number) {
  // A negative number for a property that cannot be negative is kept as
  // the number itself, whatever the property's parser would make of it
  // (some clamp to 0), so that the negative check of the dispatch sees it
  // and refuses the whole utility.
  if (number < 0.0f && never_negative(property)) {
    return DeclarationItem::property(property,
                                     DeclaredValue(ValueKind::PlainNumber, Number{number}));
  }
  DeclaredValue v = parse_declaration(property, StyleInput::num(number));
  if (!v.ok()) v = DeclaredValue::unset();
  return DeclarationItem::property(property, std::move(v));
}

DeclarationItem text_declaration(PropertyId property, std::string_view text) {
  DeclaredValue v = parse_value(property, StyleInput::str(text));
  if (!v.ok()) v = DeclaredValue::unset();
  return DeclarationItem::property(property, std::move(v));
}

std::optional<DeclarationItem> accepted_text_declaration(PropertyId property,
                                                         std::string_view text) {
  DeclaredValue v = parse_value(property, StyleInput::str(text));
  if (!v.ok()) return std::nullopt;
  return DeclarationItem::property(property, std::move(v));
}

Declarations single_item(DeclarationItem item) {
  Declarations d;
  d.reserve(1);
  d.push_back(std::move(item));
  return d;
}

Declarations visual_declaration(VisualKind kind, VisualValue::Payload payload) {
  return single_item(DeclarationItem::visual(kind, std::move(payload)));
}

Declarations border_width_declarations(std::span<const PropertyId> widths, float pixels) {
  Declarations d;
  d.reserve(widths.size() + 1);
  for (PropertyId p : widths) d.push_back(property_declaration(p, pixels));
  d.push_back(DeclarationItem::current_color_default(PropertyId::BorderColor));
  return d;
}

Declarations outline_declarations(float pixels) {
  Declarations d;
  d.reserve(3);
  d.push_back(property_declaration(PropertyId::OutlineWidth, pixels));
  DeclaredValue solid = parse_declaration(PropertyId::OutlineStyle, StyleInput::str("solid"));
  d.push_back(DeclarationItem::default_value(PropertyId::OutlineStyle, std::move(solid)));
  d.push_back(DeclarationItem::current_color_default(PropertyId::OutlineColor));
  return d;
}

Declarations outline_style_declarations(std::string_view word) {
  Declarations d;
  d.reserve(3);
  d.push_back(text_declaration(PropertyId::OutlineStyle, word));
  DeclaredValue width = parse_declaration(PropertyId::OutlineWidth, StyleInput::num(3.0f));
  d.push_back(DeclarationItem::default_value(PropertyId::OutlineWidth, std::move(width)));
  d.push_back(DeclarationItem::current_color_default(PropertyId::OutlineColor));
  return d;
}

namespace {

std::optional<float> bracketed_length(const UtilityTheme& theme, std::string_view text) {
  DecodeBuffer buf;
  std::optional<std::string_view> inner = arbitrary_value(text, buf);
  if (!inner) return std::nullopt;
  return resolve_length(theme, *inner);
}

}  // namespace

std::optional<Declarations> radius_declarations(const UtilityTheme& theme, std::string_view text,
                                                std::span<const PropertyId> corners) {
  std::optional<float> r;
  if (text == "none") {
    r = 0.0f;
  } else if (text == "full") {
    r = 9999.0f;
  } else if (const float* v = find_key(theme.radius, text)) {
    r = *v;
  } else {
    r = bracketed_length(theme, text);
  }
  if (!r) return std::nullopt;
  Declarations d;
  d.reserve(corners.size());
  for (PropertyId p : corners) d.push_back(property_declaration(p, *r));
  return d;
}

std::optional<Declarations> blur_declaration(const UtilityTheme& theme, std::string_view text,
                                             bool backdrop) {
  std::optional<float> r;
  if (text == "none") {
    r = 0.0f;
  } else if (const float* v = find_key(theme.blur, text)) {
    r = *v;
  } else {
    r = bracketed_length(theme, text);
  }
  if (!r) return std::nullopt;
  return visual_declaration(
      VisualKind::FilterFunction,
      FilterSlot{css::FilterKind::Blur, *r, backdrop ? kBackdropFilter : kElementFilter, 0});
}

ListRef<css::Shadow> share_layers(std::span<const css::Shadow> layers) {
  return share_list(std::vector<css::Shadow>(layers.begin(), layers.end()));
}

ListRef<css::Shadow> empty_shared_list() { return share_list(std::vector<css::Shadow>{}); }

ListRef<css::FilterFunction> drop_shadow_filters(std::span<const css::Shadow> layers) {
  std::vector<css::FilterFunction> out;
  out.reserve(layers.size());
  for (const css::Shadow& s : layers) {
    css::FilterFunction f;
    f.kind = css::FilterKind::DropShadow;
    f.amount = s.x;
    f.y = s.y;
    f.blur = s.blur;
    f.color = s.color;
    f.has_color = 1;
    out.push_back(f);
  }
  return share_list(std::move(out));
}

namespace {

bool never_negative(PropertyId p) {
  using P = PropertyId;
  switch (p) {
    case P::FlexBasis:
    case P::Width:
    case P::Height:
    case P::MinWidth:
    case P::MinHeight:
    case P::MaxWidth:
    case P::MaxHeight:
    case P::Padding:
    case P::PaddingHorizontal:
    case P::PaddingVertical:
    case P::PaddingTop:
    case P::PaddingRight:
    case P::PaddingBottom:
    case P::PaddingLeft:
    case P::Gap:
    case P::RowGap:
    case P::ColumnGap:
    case P::BorderWidth:
    case P::BorderTopWidth:
    case P::BorderRightWidth:
    case P::BorderBottomWidth:
    case P::BorderLeftWidth:
    case P::OutlineWidth:
    case P::PaddingStart:
    case P::PaddingEnd:
    case P::BorderStartWidth:
    case P::BorderEndWidth:
    case P::BorderTopStartRadius:
    case P::BorderTopEndRadius:
    case P::BorderBottomEndRadius:
    case P::BorderBottomStartRadius:
    case P::BorderRadius:
    case P::BorderTopLeftRadius:
    case P::BorderTopRightRadius:
    case P::BorderBottomRightRadius:
    case P::BorderBottomLeftRadius:
    case P::FontSize:
    case P::LineHeight:
      return true;
    default:
      return false;
  }
}

bool carries_negative(const DeclaredValue& v) {
  auto neg = [](float f) { return f < 0.0f; };
  if (const auto* n = v.get_if<Number>()) return neg(n->value);
  if (const auto* o = v.get_if<OptionalFloat>()) return o->present && neg(o->value);
  if (const auto* d = v.get_if<Dimension>()) {
    return (d->kind == DimensionKind::Length || d->kind == DimensionKind::Percent) && neg(d->value);
  }
  if (const auto* l = v.get_if<LengthPercentageAuto>()) {
    return l->kind != LengthPercentageAutoKind::Auto && neg(l->value);
  }
  if (const auto* l = v.get_if<LengthPercentage>()) return neg(l->value);
  if (const auto* o = v.get_if<OptionalLengthPercentageAuto>()) {
    return o->present && o->value.kind != LengthPercentageAutoKind::Auto && neg(o->value.value);
  }
  if (const auto* o = v.get_if<OptionalLengthPercentage>())
    return o->present && neg(o->value.value);
  if (const auto* h = v.get_if<LineHeightValue>()) {
    return (h->form == LineHeightForm::Pixels || h->form == LineHeightForm::Multiplier) &&
           neg(h->value);
  }
  if (const auto* r = v.get_if<RelativeLength>()) {
    return (r->absolute && neg(r->pixels)) || (r->relative && neg(r->factor));
  }
  return false;
}

}  // namespace

std::optional<Declarations> reject_negative(Declarations list) {
  for (const DeclarationItem& item : list) {
    if (item.kind != ItemKind::Property) continue;
    const PropertyItem& p = std::get<PropertyItem>(item.payload);
    if (never_negative(p.property) && carries_negative(p.value)) return std::nullopt;
  }
  return list;
}

}  // namespace qel_core::style::utility
