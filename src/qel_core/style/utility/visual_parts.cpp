/*
 * Turns the slots gathered in a VisualPartsAccumulator into finished fields of a ComputedStyle.
 * build_visual_parts runs one builder for each group bit it is given, and a builder reads its
 * slots by type and writes its result as a whole, so several utilities can feed one property.
 * commit_current_color is a separate step that puts a concrete colour wherever the style's masks
 * and stored texts mark one as following the current colour. Rebuilding box shadows, filters or
 * text shadows clears their marks, so marks for the new values have to be set after the build and
 * before the commit.
 */
#include "qel_core/style/utility/visual_parts.h"

#include <cmath>
#include <vector>

#include "qel_core/css/current_color.h"
#include "qel_core/css/gradient.h"
#include "qel_core/style/current_color.h"
#include "qel_core/style/parse_value.h"
#include "qel_core/style/shared_style.h"

namespace qel_core::style::utility {

namespace {

using K = VisualKind;

// Null means either an empty slot or a payload of another type, and callers treat both as not
// declared. The pointer aims into the slot, so it must not outlive a change to the accumulator.
template <class T>
const T* slot_as(const VisualPartsAccumulator& parts, K kind) {
  const std::optional<VisualValue>& v = parts.slot(kind);
  return v ? std::get_if<T>(&v->payload) : nullptr;
}

std::optional<float> opacity_of(const VisualPartsAccumulator& parts, K kind) {
  const float* f = slot_as<float>(parts, kind);
  return f ? std::optional<float>(*f) : std::nullopt;
}

std::optional<css::PackedColor> color_of(const VisualPartsAccumulator& parts, K kind) {
  const css::PackedColor* c = slot_as<css::PackedColor>(parts, kind);
  return c ? std::optional<css::PackedColor>(*c) : std::nullopt;
}

// A shadow list recoloured by its colour slot, when one is declared.
void append_layers(std::vector<StoredShadow>& out, const VisualPartsAccumulator& parts, K list,
                   K color, K opacity) {
  const auto* layers = slot_as<ListRef<css::Shadow>>(parts, list);
  // Two cases end here: no list was declared, or the slot holds a null list. Either way the other
  // layers of the caller remain.
  if (!layers || !*layers) return;
  std::optional<css::PackedColor> override_color = color_of(parts, color);
  for (const css::Shadow& s : (*layers)->items) {
    // The opacity slot acts only through the override colour. Without a colour slot each shadow
    // keeps its own colour and the opacity is ignored.
    css::PackedColor c = override_color ? color_with_opacity(*override_color, opacity_of(parts, opacity)) : s.color;
    out.push_back({s.x, s.y, s.blur, s.spread, c, s.inset});
  }
}

void apply(ComputedStyle& style, PropertyId property, DeclaredValue value) {
  (void)apply_declaration(style, property, value);
}

// An empty list is declared as well, so a rebuild replaces the steps of an earlier build even when
// no slot is left.
void apply_steps(ComputedStyle& style, PropertyId run, style::TransformList steps) {
  apply(style, run, DeclaredValue(ValueKind::TransformList, TransformListValue{std::move(steps)}));
}

void build_screen(const VisualPartsAccumulator& parts, ComputedStyle& style, float w, float h) {
  for (const ScreenSize& s : parts.screen_items()) {
    // With factors 0.5 and 0 on an 800 by 600 screen this gives 400.
    const float value = s.x_factor * w + s.y_factor * h;
    // The number goes through the property's own parser, so a size the property does not take is
    // skipped and the style keeps its value.
    DeclaredValue v = parse_value(s.property, StyleInput::num(value));
    if (v.ok()) apply(style, s.property, std::move(v));
  }
}

void build_transform(const VisualPartsAccumulator& parts, ComputedStyle& style) {
  using style::StepKind;
  style::TransformList translate;
  if (const UnitValue* x = slot_as<UnitValue>(parts, K::TranslateX)) {
    // Unit 0 is a length, and every other unit is a fraction.
    translate.push_back({x->value, x->unit == 0 ? StepKind::TranslateX : StepKind::TranslateXFraction, {}});
  }
  if (const UnitValue* y = slot_as<UnitValue>(parts, K::TranslateY)) {
    translate.push_back({y->value, y->unit == 0 ? StepKind::TranslateY : StepKind::TranslateYFraction, {}});
  }
  apply_steps(style, PropertyId::Translate, std::move(translate));

  style::TransformList rotate;
  if (const float* r = slot_as<float>(parts, K::Rotate)) rotate.push_back({*r, StepKind::RotateZ, {}});
  apply_steps(style, PropertyId::Rotate, std::move(rotate));

  style::TransformList scale;
  const float* sx = slot_as<float>(parts, K::ScaleX);
  const float* sy = slot_as<float>(parts, K::ScaleY);
  // Equal factors on both axes fold into one uniform step: 1.5 and 1.5 give Scale 1.5. A single
  // axis, or two different factors, stay separate steps.
  if (sx && sy && *sx == *sy) {
    scale.push_back({*sx, StepKind::Scale, {}});
  } else {
    if (sx) scale.push_back({*sx, StepKind::ScaleX, {}});
    if (sy) scale.push_back({*sy, StepKind::ScaleY, {}});
  }
  apply_steps(style, PropertyId::Scale, std::move(scale));

  style::TransformList rest;
  // Transform steps do not commute, so the order is fixed by this table and not by the order in
  // which the slots were filled.
  constexpr std::pair<K, StepKind> kOrder[] = {{K::RotateX, StepKind::RotateX},
                                               {K::RotateY, StepKind::RotateY},
                                               {K::RotateZ, StepKind::RotateZ},
                                               {K::SkewX, StepKind::SkewX},
                                               {K::SkewY, StepKind::SkewY}};
  for (auto [kind, step] : kOrder) {
    if (const float* v = slot_as<float>(parts, kind)) rest.push_back({*v, step, {}});
  }
  apply_steps(style, PropertyId::Transform, std::move(rest));

  // A depth of 0 or less shows nothing in depth, as "none" does.
  if (const OptionalFloat* depth = slot_as<OptionalFloat>(parts, K::Perspective)) {
    // Without a slot this line is not reached and the style keeps its perspective, unlike the four
    // step lists above, which are overwritten on each build.
    style.perspective = depth->present && depth->value > 0 ? std::optional<float>(depth->value) : std::nullopt;
  }
}

// Ring and offset widths are pixel amounts.
std::optional<float> width_of(const VisualPartsAccumulator& parts, K kind) {
  if (const float* f = slot_as<float>(parts, kind)) return *f;
  return std::nullopt;
}

// Layers go in a fixed order: inset shadows, inset ring, ring offset, ring, outer shadows. CSS
// paints the first layer on top, so reordering the pushes changes what covers what.
void build_box_shadow(const VisualPartsAccumulator& parts, ComputedStyle& style) {
  std::vector<StoredShadow> layers;
  append_layers(layers, parts, K::InsetShadowList, K::InsetShadowColor, K::InsetShadowOpacity);
  // Rings without a colour of their own take this colour now, at build time. Since the mask is
  // cleared below, a later commit does not touch them unless their bits are set again.
  const css::PackedColor current = parts.current_color();
  if (std::optional<float> inset_ring = width_of(parts, K::InsetRingWidth)) {
    layers.push_back({0, 0, 0, *inset_ring, color_of(parts, K::InsetRingColor).value_or(current), 1});
  }
  if (std::optional<float> ring = width_of(parts, K::RingWidth)) {
    // Only the presence of the slot counts, not its payload.
    const uint8_t inset = parts.slot(K::RingInset) ? 1 : 0;
    const float offset = width_of(parts, K::RingOffsetWidth).value_or(0.0f);
    if (offset > 0) {
      layers.push_back({0, 0, 0, offset, color_of(parts, K::RingOffsetColor).value_or(0xFFFFFFFFu), inset});
    }
    // The ring spreads past its offset. Offset 4 and ring 2 give layers with spreads 4 and 6, and
    // the offset layer in front leaves a band of 2 pixels visible.
    layers.push_back({0, 0, 0, offset + *ring, color_of(parts, K::RingColor).value_or(current), inset});
  }
  append_layers(layers, parts, K::BoxShadowList, K::BoxShadowColor, K::BoxShadowOpacity);
  // The bits are indexes into the old list and would recolour unrelated layers of the new one.
  style.shadow_current_color_mask = 0;
  set_box_shadows(style.paint, std::move(layers));
}

void build_gradient(const VisualPartsAccumulator& parts, ComputedStyle& style) {
  // This slot wins over any geometry or stops that are also present.
  if (parts.slot(K::BackgroundNone)) {
    set_background_images(style.paint, {});
    return;
  }
  const GradientGeometry* geometry = slot_as<GradientGeometry>(parts, K::GradientGeometry);
  // Must be worked out before the fallback below fills the pointer. The bracketed slot is read
  // only when the other geometry slot is empty.
  const bool bracketed = geometry == nullptr;
  if (!geometry) geometry = slot_as<GradientGeometry>(parts, K::GradientGeometryBracketed);
  // Stops alone draw nothing, and the images already in the style stay.
  if (!geometry) return;
  const StopColor* from = slot_as<StopColor>(parts, K::GradientFromColor);
  const StopColor* via = slot_as<StopColor>(parts, K::GradientViaColor);
  const StopColor* to = slot_as<StopColor>(parts, K::GradientToColor);
  auto position = [&](K kind, float fallback) {
    const float* f = slot_as<float>(parts, kind);
    return f ? *f : fallback;
  };
  std::vector<css::GradientStop> stops;
  // A missing end colour becomes 0, which is fully transparent, so a gradient with one colour
  // fades out. A middle stop needs a colour, and its position alone adds nothing.
  stops.push_back({css::StopPosition::Fraction, position(K::GradientFromPosition, 0.0f), from ? from->color : 0u});
  if (via) stops.push_back({css::StopPosition::Fraction, position(K::GradientViaPosition, 0.5f), via->color});
  stops.push_back({css::StopPosition::Fraction, position(K::GradientToPosition, 1.0f), to ? to->color : 0u});
  // A colour in the theme's syntax blends through the perceptual space;
  // only a bracketed angle with every colour plain keeps the stops as given.
  const bool any_theme_color = (from && from->plain == 0) || (via && via->plain == 0) || (to && to->plain == 0);
  // Missing colours count as neither kind, so a bracketed geometry with no colours at all is not
  // blended.
  const bool blend = any_theme_color || !bracketed;
  if (blend) stops = css::resolve_gradient_stops(std::move(stops), css::ColorSpace::Oklab, css::HueMethod::Shorter);
  css::Gradient g;
  g.stops = std::move(stops);
  // The meaning of each geometry entry depends on the kind: the centre comes first for a radial
  // gradient, but after the angle for a conic one.
  switch (geometry->form) {
    case 1:
      g.kind = css::GradientKind::LinearCorner;
      g.extent = geometry->flag_a;
      g.circle = geometry->flag_b;
      g.geometry[0] = geometry->flag_b ? 1.0f : -1.0f;
      break;
    case 2:
      g.kind = css::GradientKind::Radial;
      g.extent = geometry->flag_a;
      g.circle = geometry->flag_b;
      g.geometry[0] = geometry->center_x;
      g.geometry[1] = geometry->center_y;
      g.geometry[2] = 0.5f;
      break;
    case 3:
      g.kind = css::GradientKind::Conic;
      g.geometry[0] = geometry->angle;
      g.geometry[1] = geometry->center_x;
      g.geometry[2] = geometry->center_y;
      break;
    default:
      g.kind = css::GradientKind::Linear;
      g.geometry[0] = geometry->angle;
      break;
  }
  set_background_images(style.paint, {std::move(g)});
}

// Filters come out in slot order, whatever order they were declared in, and empty slots leave no
// gap. The three zeros are the y offset, blur and colour, which only drop shadows fill.
std::vector<StoredFilter> filter_slots(const VisualPartsAccumulator& parts, uint8_t target) {
  std::vector<StoredFilter> out;
  for (uint8_t i = 0; i < VisualPartsAccumulator::kFilterSlots; ++i) {
    if (const std::optional<FilterSlot>& f = parts.filter(target, i)) out.push_back({f->function, f->amount, 0, 0, 0});
  }
  return out;
}

void build_filter(const VisualPartsAccumulator& parts, ComputedStyle& style) {
  std::vector<StoredFilter> list = filter_slots(parts, kElementFilter);
  // Drop shadows follow all the slot filters. Filters apply in sequence, so the shadow is cast by
  // the already filtered result.
  if (const auto* drops = slot_as<ListRef<css::FilterFunction>>(parts, K::DropShadowList); drops && *drops) {
    std::optional<css::PackedColor> override_color = color_of(parts, K::DropShadowColor);
    for (const css::FilterFunction& f : (*drops)->items) {
      css::PackedColor c = f.color;
      // The list can hold other functions too, and those keep their colour field as it is.
      if (f.kind == css::FilterKind::DropShadow && override_color) {
        c = color_with_opacity(*override_color, opacity_of(parts, K::DropShadowOpacity));
      }
      list.push_back({f.kind, f.amount, f.y, f.blur, c});
    }
  }
  // As with box shadows, old bits must not be applied to the new list.
  style.filter_current_color_mask = 0;
  set_filters(style.paint, std::move(list));
}

void build_transition(const VisualPartsAccumulator& parts, ComputedStyle& style, const UtilityTheme& theme) {
  if (parts.slot(K::TransitionNone)) {
    style.transition.reset();
    return;
  }
  const uint8_t* groups = slot_as<uint8_t>(parts, K::TransitionGroups);
  const float* duration = slot_as<float>(parts, K::TransitionDuration);
  const float* delay = slot_as<float>(parts, K::TransitionDelay);
  const CubicBezierValue* easing = slot_as<CubicBezierValue>(parts, K::Easing);
  const Spring* spring = slot_as<Spring>(parts, K::SpringEasing);
  // With nothing declared, the transition already in the style stays. Only the none slot above
  // removes it.
  if (!groups && !duration && !delay && !easing && !spring) return;
  TransitionRecord t;
  t.property = groups ? *groups : 0xFF;
  // The theme's duration is a default for a declared group only. A delay on its own gives a
  // duration of 0, while an explicit duration wins in both cases.
  t.duration = duration ? *duration : (groups ? theme.transition_duration : 0.0f);
  t.delay = delay ? *delay : 0.0f;
  // A spring takes precedence over a curve, and the theme's curve is used only when neither is
  // declared.
  if (spring) {
    t.timing_kind = 0;
    t.spring = {spring->a, spring->b, spring->c};
  } else if (easing) {
    t.curve = *easing;
  } else {
    t.curve = {theme.transition_ease.x1, theme.transition_ease.y1, theme.transition_ease.x2, theme.transition_ease.y2};
  }
  style.transition = t;
}

void build_text_shadow(const VisualPartsAccumulator& parts, ComputedStyle& style, StyleExtras& extras) {
  const auto* layers = slot_as<ListRef<css::Shadow>>(parts, K::TextShadowList);
  // A missing slot leaves the style and the extras alone, whereas a null or empty list goes on and
  // clears both.
  if (!layers) return;
  std::vector<css::Shadow> out;
  // Works on a copy, because the recolouring below must not reach the list held by the slot.
  if (*layers) out = (*layers)->items;
  if (std::optional<css::PackedColor> c = color_of(parts, K::TextShadowColor)) {
    const css::PackedColor color = color_with_opacity(*c, opacity_of(parts, K::TextShadowOpacity));
    for (css::Shadow& s : out) {
      s.color = color;
      s.has_color = 1;
    }
  }
  style.text_shadow_current_color = false;
  if (out.empty()) {
    style.text_shadow_color.reset();
    style.text_shadow_offset.reset();
    style.text_shadow_blur.reset();
  } else {
    // The largest blur, the last among equals, in the total order of floats.
    size_t best = 0;
    for (size_t i = 1; i < out.size(); ++i) {
      // The style has room for one shadow, so one is chosen to stand for the list. Blurs 2, 8, 8
      // give index 2, because an equal blur also moves the choice forward.
      if (std::isless(out[best].blur, out[i].blur) || out[best].blur == out[i].blur) best = i;
    }
    style.text_shadow_color = out[best].color;
    style.text_shadow_offset = std::array<float, 2>{out[best].x, out[best].y};
    style.text_shadow_blur = out[best].blur;
  }
  // The full list goes to the extras. This has to come last, since the move empties the vector the
  // fields above are read from.
  extras.text_shadows = std::move(out);
}

}  // namespace

css::PackedColor color_with_opacity(css::PackedColor color, std::optional<float> opacity) {
  return scaled_current_color(color, opacity.value_or(1.0f));
}

// Groups whose bit is not set keep what the style already holds, so a caller must pass the bit of
// each group whose slots changed. Font variant and animation also need a value in the accumulator,
// so for them a bare bit changes nothing.
void build_visual_parts(const VisualPartsAccumulator& parts, ComputedStyle& style, StyleExtras& extras,
                        const UtilityTheme& theme, float screen_width, float screen_height, uint16_t groups) {
  if (groups & kPartScreen) build_screen(parts, style, screen_width, screen_height);
  if (groups & kPartTransform) build_transform(parts, style);
  if (groups & kPartBoxShadow) build_box_shadow(parts, style);
  if (groups & kPartGradient) build_gradient(parts, style);
  if (groups & kPartFilter) build_filter(parts, style);
  // No filter slots means an empty list here, which replaces the earlier backdrop filters.
  if (groups & kPartBackdropFilter) set_backdrop_filters(style.paint, filter_slots(parts, kBackdropFilter));
  if ((groups & kPartFontVariant) && parts.font_variant()) {
    apply(style, PropertyId::FontVariant, DeclaredValue(ValueKind::FontVariant, FontVariantValue{1, *parts.font_variant()}));
  }
  if (groups & kPartTransition) build_transition(parts, style, theme);
  if ((groups & kPartAnimation) && parts.animation()) {
    const AnimationPreset& a = *parts.animation();
    // State 2 removes the animation, and any other state starts a fresh record, so nothing of the
    // previous one carries over.
    if (a.state == 2) {
      style.animation.reset();
    } else {
      AnimationRecord r;
      r.duration = a.duration;
      r.timing = a.easing;
      r.name = a.preset;
      style.animation = r;
    }
  }
  if (groups & kPartTextShadow) build_text_shadow(parts, style, extras);
}

// Can be run again with another colour: the texts and the property mask are put back, and the
// shadow mask is only read.
void commit_current_color(ComputedStyle& style, css::PackedColor color) {
  if (!style.current_color_texts.empty()) {
    // The texts are moved out because apply_declaration receives the same style, and a change to
    // its list during the loop would invalidate the iteration.
    std::vector<CurrentColorText> taken = std::exchange(style.current_color_texts, {});
    for (const CurrentColorText& e : taken) {
      const std::string text = css::replace_current_color(e.text, color);
      DeclaredValue v = parse_value(e.property, StyleInput::str(text));
      // A text that does not parse once the colour is filled in leaves the property as it was.
      if (v.ok()) (void)apply_declaration(style, e.property, v);
    }
    // Putting the originals back keeps the keyword in them, so the next colour is substituted into
    // the source text and not into an earlier result.
    style.current_color_texts = std::move(taken);
  }
  if (const uint64_t mask = style.shadow_current_color_mask; mask != 0 && style.paint) {
    std::vector<StoredShadow> layers = style.paint->box_shadows;
    // The mask has 64 bits, and a shift by 64 or more would be undefined. Mask 5 recolours layers
    // 0 and 2, and layers past the 64th keep their colour.
    for (size_t i = 0; i < layers.size() && i < 64; ++i) {
      if ((mask >> i) & 1) layers[i].color = color;
    }
    set_box_shadows(style.paint, std::move(layers));
  }
  if (style.filter_current_color_mask != 0) recolor_filters(style.paint, style.filter_current_color_mask, color);
  if (style.text_shadow_current_color) style.text_shadow_color = color;
  if (const uint16_t mask = style.current_color_mask; mask != 0) {
    // Bit i of the mask stands for entry i, so this order must match the code that sets the bits.
    // Mask 0x41 has bits 0 and 6 and recolours the top border and the outline.
    constexpr PropertyId kOrder[] = {PropertyId::BorderTopColor,  PropertyId::BorderRightColor,
                                     PropertyId::BorderBottomColor, PropertyId::BorderLeftColor,
                                     PropertyId::BorderStartColor, PropertyId::BorderEndColor,
                                     PropertyId::OutlineColor,    PropertyId::BackgroundColor,
                                     PropertyId::TextDecorationColor, PropertyId::CaretColor,
                                     PropertyId::TintColor};
    for (size_t i = 0; i < std::size(kOrder); ++i) {
      if ((mask >> i) & 1) set_color(style, kOrder[i], color);
    }
    // Restores the marks from the copy taken before the loop, whatever set_color did to the field,
    // so these properties go on following the current colour.
    style.current_color_mask = mask;
  }
}

}  // namespace qel_core::style::utility
