/*
 * Turns parsed declarations into the fields of a ComputedStyle. apply_declaration first settles
 * the kinds that cut across properties (unset, current color and texts that carry it) and hands
 * the rest to apply_table, which picks the field by property and checks that the value has the
 * kind the field expects. Some fields depend on each other, such as border widths on the border
 * style and an animation on settings declared before its name, so their helpers keep the specified
 * value beside the one in use. make_computed_style hands out copies of a default style that was
 * itself built by applying a null declaration to every property. The mask bits from
 * current_color_bits are shared by apply_declaration and set_color and have to mean the same in
 * both.
 */
#include "qel_core/style/computed_style.h"

#include <cmath>

#include "qel_core/style/parse_declaration.h"
#include "qel_util/panic.h"

namespace qel_core::style {
namespace {

using P = PropertyId;
using K = ValueKind;

// Stands in for a border or outline color that is absent; an absent background color becomes 0
// instead.
constexpr uint32_t kOpaqueBlack = 0x000000FFu;
// The low byte of a transform_refs entry holds its kind. For this kind, bits 8 to 15 hold the
// index of a step in transform_steps and the bits from 32 up hold that step's handle.
constexpr uint8_t kStepEntryKind = 4;
// Item alignment stretch, the stored value of an unset alignItems.
constexpr uint8_t kAlignStretch = 9;
// The transition timing kind of a spring (2 is the cubic curve).
constexpr uint8_t kSpringTimingKind = 3;

// The kind is tested before the payload type because several kinds share one type: Byte carries
// both Display and Cursor, and Number carries both Scalar and Duration. By type alone, a cursor
// value could be written to the display field. A null result means the value does not fit.
template <class T>
const T* take(const DeclaredValue& v, K kind) {
  if (v.kind != kind) return nullptr;
  return v.get_if<T>();
}

// Writes `field = payload` when the value has the kind; the common row.
template <class T, class F>
ApplyResult as_declared(const DeclaredValue& v, K kind, F& field) {
  // T has to be named by the caller, while F is deduced, so the field may be of any type that can
  // be assigned from T.
  const T* p = take<T>(v, kind);
  if (!p) return ApplyResult::NotAccepted;
  field = *p;
  return ApplyResult::Applied;
}

ApplyResult byte_field(const DeclaredValue& v, K kind, uint8_t& field) {
  const Byte* p = take<Byte>(v, kind);
  if (!p) return ApplyResult::NotAccepted;
  field = p->value;
  return ApplyResult::Applied;
}

// Widens the byte for the two content alignment fields, which are 16 bits wide; the upper byte
// becomes 0.
ApplyResult byte_field16(const DeclaredValue& v, K kind, uint16_t& field) {
  const Byte* p = take<Byte>(v, kind);
  if (!p) return ApplyResult::NotAccepted;
  field = p->value;
  return ApplyResult::Applied;
}

// The number is stored unchanged, with no range check. Opacity and z-index need one and therefore
// have cases of their own in apply_table.
ApplyResult number_field(const DeclaredValue& v, K kind, float& field) {
  const Number* p = take<Number>(v, kind);
  if (!p) return ApplyResult::NotAccepted;
  field = p->value;
  return ApplyResult::Applied;
}

// Side lists of the margin and padding families, as bits of 0 top .. 3 left.
uint8_t sides_of(P p) {
  // Bit n stands for side n as side() numbers them, so 0b1010 is right and left and 0b0101 is top
  // and bottom. A property outside the two families gives 0, for which apply_edges would write
  // nothing and still report Applied.
  switch (p) {
    case P::Margin: case P::Padding: return 0b1111;
    case P::MarginHorizontal: case P::PaddingHorizontal: return 0b1010;
    case P::MarginVertical: case P::PaddingVertical: return 0b0101;
    case P::MarginTop: case P::PaddingTop: return 0b0001;
    case P::MarginRight: case P::PaddingRight: return 0b0010;
    case P::MarginBottom: case P::PaddingBottom: return 0b0100;
    case P::MarginLeft: case P::PaddingLeft: return 0b1000;
    default: return 0;
  }
}

// The numbering is top, right, bottom, left, the same as in the border arrays and the bits of
// sides_of. Any index other than 0, 1 or 2 lands on left.
template <class T>
T& side(Rect<T>& r, int s) {
  switch (s) {
    case 0: return r.top;
    case 1: return r.right;
    case 2: return r.bottom;
    default: return r.left;
  }
}

// A margin or padding family member: a length (or an environment inset with
// its pixel value) written to the sides that the property names, each side
// remembering which inset, if any, it follows.
template <class T, class Insets>
ApplyResult apply_edges(const DeclaredValue& v, K kind, P p, Rect<T>& edges, Insets& insets) {
  T len;
  // Starting from no inset makes a plain length cancel an inset that an earlier declaration left
  // on the same side.
  uint8_t code = kNoEnvInset;
  if (const auto* l = take<T>(v, kind)) {
    len = *l;
  } else if (const auto* e = take<EnvLengthValue>(v, K::EnvLength)) {
    // Only the pixel part goes into the edge, and the inset is remembered by its code. For
    // calc(env(safe-area-inset-bottom) + 16px) the edge gets 16 and the code is 2.
    len = T::length(e->pixels);
    code = e->inset;
  } else {
    return ApplyResult::NotAccepted;
  }
  // The value has been accepted by now, so a refusal never leaves some sides written and others
  // not. For marginVertical the mask is 0b0101, and the loop writes sides 0 and 2 and leaves the
  // rest alone.
  const uint8_t sides = sides_of(p);
  for (int sd = 0; sd < 4; ++sd) {
    if (!(sides & (1u << sd))) continue;
    side(edges, sd) = len;
    insets[size_t(sd)] = code;
  }
  return ApplyResult::Applied;
}

// Converting a float outside the int32_t range is undefined behavior, so NaN and both extremes are
// dealt with before the cast. Within the range the fraction is cut toward zero: 2.9 gives 2 and
// -2.9 gives -2.
int32_t z_index_of(float f) {
  if (std::isnan(f)) return 0;
  // 2147483520 is the largest float below 2^31. The next float is 2^31 itself, which no longer
  // fits, so everything above this bound has to saturate.
  if (f > 2147483520.0f) return INT32_MAX;
  if (f < -2147483648.0f) return INT32_MIN;
  return int32_t(std::trunc(f));
}

// The specified width is recorded whatever the style is, so a width declared while the border
// style is none is not lost. With none in force and a width of 3, the specified value becomes 3
// and the width in use stays 0 until apply_border_style turns the border on.
void set_border_width(ComputedStyle& s, int sd, float w) {
  s.border_widths_specified[size_t(sd)] = w;
  if (s.border_style_none) return;
  // The width in use exists twice, as a number here and as a length in the layout rectangle, and
  // both must change together.
  s.border_widths[size_t(sd)] = w;
  side(s.border, sd) = LengthPercentage::length(w);
}

ApplyResult apply_border_style(ComputedStyle& s, const DeclaredValue& v) {
  const auto* p = take<LineStyleValue>(v, K::LineStyle);
  if (!p) return ApplyResult::NotAccepted;
  s.border_style = p->style;
  bool none = p->none != 0;
  // Widths depend only on whether the style is none. A change between two visible styles ends
  // here, with the new style already stored.
  if (none == s.border_style_none) return ApplyResult::Applied;
  s.border_style_none = none;
  for (int sd = 0; sd < 4; ++sd) {
    // Going to none zeroes the widths in use, and leaving none brings back the specified ones,
    // including those declared in the meantime.
    float w = none ? 0.0f : s.border_widths_specified[size_t(sd)];
    s.border_widths[size_t(sd)] = w;
    side(s.border, sd) = LengthPercentage::length(w);
  }
  // The start and end widths are optional, so none empties them instead of setting them to 0.
  if (none) {
    s.border_start_width = {};
    s.border_end_width = {};
  } else {
    s.border_start_width = s.border_start_width_specified;
    s.border_end_width = s.border_end_width_specified;
  }
  return ApplyResult::Applied;
}

// Creates the record on first use. Callers check the value before calling this, so a refused
// declaration does not leave an empty transition behind.
TransitionRecord& transition_of(ComputedStyle& s) {
  if (!s.transition) s.transition.emplace();
  return *s.transition;
}

ApplyResult apply_transition(ComputedStyle& s, P p, const DeclaredValue& v) {
  switch (p) {
    case P::TransitionProperty: {
      const Byte* b = take<Byte>(v, K::TransitionProperty);
      if (!b) return ApplyResult::NotAccepted;
      transition_of(s).property = b->value;
      return ApplyResult::Applied;
    }
    case P::TransitionDuration:
    case P::TransitionDelay: {
      const Number* n = take<Number>(v, K::Duration);
      if (!n) return ApplyResult::NotAccepted;
      auto& t = transition_of(s);
      (p == P::TransitionDuration ? t.duration : t.delay) = n->value;
      return ApplyResult::Applied;
    }
    // Of the properties that apply_table sends here, only the timing function is left for this
    // branch. It accepts either a curve or a spring.
    default: {
      if (const auto* c = take<CubicBezierValue>(v, K::CubicBezier)) {
        auto& t = transition_of(s);
        t.curve = *c;
        // Choosing one timing kind leaves the parameters of the other in the record, so
        // timing_kind is what tells which of them count.
        t.timing_kind = 2;
        return ApplyResult::Applied;
      }
      if (const auto* sp = take<SpringValue>(v, K::Spring)) {
        auto& t = transition_of(s);
        t.timing_kind = kSpringTimingKind;
        t.spring = *sp;
        return ApplyResult::Applied;
      }
      return ApplyResult::NotAccepted;
    }
  }
}

// Animation settings may be declared before or after the name. Each setting goes into its pending
// field and also into the running record if there is one, so both orders give the same result: a
// duration of 300 ends up in the record whether it came first or last.
ApplyResult apply_animation(ComputedStyle& s, P p, const DeclaredValue& v) {
  // Null while no animation is named. The pointer refers into s.animation and must not be used
  // after that is reset or assigned.
  auto* live = s.animation ? &*s.animation : nullptr;
  switch (p) {
    case P::AnimationDuration:
    case P::AnimationDelay: {
      const Number* n = take<Number>(v, K::Duration);
      if (!n) return ApplyResult::NotAccepted;
      if (p == P::AnimationDuration) {
        s.pending_duration = n->value;
        if (live) live->duration = n->value;
      } else {
        s.pending_delay = n->value;
        if (live) live->delay = n->value;
      }
      return ApplyResult::Applied;
    }
    case P::AnimationTimingFunction: {
      const auto* c = take<CubicBezierValue>(v, K::CubicBezier);
      if (!c) return ApplyResult::NotAccepted;
      s.pending_timing = *c;
      if (live) live->timing = *c;
      return ApplyResult::Applied;
    }
    case P::AnimationIterationCount: {
      const auto* c = take<OptionalIndex>(v, K::IterationCount);
      if (!c) return ApplyResult::NotAccepted;
      s.pending_iteration_count = *c;
      if (live) live->iteration_count = *c;
      return ApplyResult::Applied;
    }
    case P::AnimationFrameRate: {
      const auto* r = take<OptionalFloat>(v, K::OptionalNumber);
      if (!r) return ApplyResult::NotAccepted;
      s.pending_frame_rate = *r;
      if (live) live->frame_rate = *r;
      return ApplyResult::Applied;
    }
    default: {
      const Byte* b = take<Byte>(v, K::AnimationName);
      if (!b) return ApplyResult::NotAccepted;
      // 0xFF means no animation. The pending settings stay, so a name declared later picks them up
      // again.
      if (b->value == 0xFF) {
        s.animation.reset();
      } else if (live) {
        // A record that already exists has received every setting as it was declared, so only the
        // name changes.
        live->name = b->value;
      } else {
        // The first name builds the record from the pending settings, with defaults for those
        // never declared. With only a pending duration of 300, the record gets duration 300, delay
        // 0 and the curve 0, 0, 1, 1, which is linear.
        AnimationRecord a;
        a.duration = s.pending_duration.value_or(1000.0f);
        a.delay = s.pending_delay.value_or(0.0f);
        a.timing = s.pending_timing.value_or(CubicBezierValue{0.0f, 0.0f, 1.0f, 1.0f});
        a.iteration_count = s.pending_iteration_count.value_or(OptionalIndex{});
        a.frame_rate = s.pending_frame_rate.value_or(OptionalFloat{});
        a.name = b->value;
        s.animation = a;
      }
      return ApplyResult::Applied;
    }
  }
}

// Replaces run `run` of the transform steps by `steps`.
ApplyResult apply_transform_run(ComputedStyle& s, size_t run, const style::TransformList& steps) {
  // The steps of all runs lie one after another in transform_steps, and transform_runs holds the
  // length of each run. Replacing a run therefore shifts every later run. With lengths 1, 1, 0, 2
  // and three new steps for run 1, begin is 1, old_end is 2 and delta is 2, so the last two steps
  // move from 2 and 3 to 4 and 5.
  size_t total = s.transform_step_count();
  size_t old_len = s.transform_runs[run];
  // The capacity test comes before any write, so a list that is too long leaves the steps, lengths
  // and references as they were. Subtracting the old length first allows for the room the replaced
  // run gives back.
  if (total - old_len + steps.size() > ComputedStyle::kMaxTransformSteps) {
    return ApplyResult::NotAccepted;
  }
  size_t begin = 0;
  for (size_t r = 0; r < run; ++r) begin += s.transform_runs[r];
  size_t old_end = begin + old_len;
  // Signed, because a shorter run moves the later steps down.
  ptrdiff_t delta = ptrdiff_t(steps.size()) - ptrdiff_t(old_len);
  // The new sequence is assembled in a separate array, since shifting in place could overwrite
  // steps that are still to be moved. The unused tail is value-initialized.
  std::array<style::TransformStep, ComputedStyle::kMaxTransformSteps> next{};
  size_t n = 0;
  for (size_t i = 0; i < begin; ++i) next[n++] = s.transform_steps[i];
  for (const auto& st : steps) next[n++] = st;
  for (size_t i = old_end; i < total; ++i) next[n++] = s.transform_steps[i];
  s.transform_steps = next;
  s.transform_runs[run] = uint8_t(steps.size());

  // The references are rewritten in place: the replaced run's step entries
  // dropped, later steps renumbered, the new run's entries appended.
  std::vector<uint64_t>& refs = s.transform_refs;
  // The write position never passes the read position, so compacting in place cannot overwrite an
  // entry not yet read. The vector is resized only after the loop, which keeps its iterators
  // valid.
  size_t kept = 0;
  for (uint64_t e : refs) {
    // Entries of other kinds do not refer to steps and are kept as they are.
    if ((e & 0xFF) == kStepEntryKind) {
      size_t index = (e >> 8) & 0xFF;
      if (index >= begin && index < old_end) continue;
      if (index >= old_end) {
        // The result cannot be negative: index is at least old_end, so index plus delta is at
        // least begin plus the new run's length.
        uint64_t moved = uint64_t(ptrdiff_t(index) + delta);
        // Only bits 8 to 15 are replaced; the kind and the handle are carried over.
        e = (e & ~uint64_t(0xFF00)) | (moved << 8);
      }
    }
    refs[kept++] = e;
  }
  refs.resize(kept);
  // Only steps with a handle get an entry. The first new step at begin 1 with handle 7 gives 4 | 1
  // << 8 | 7 << 32, which is 0x700000104.
  for (size_t i = 0; i < steps.size(); ++i) {
    if (steps[i].handle) {
      refs.push_back(kStepEntryKind | (uint64_t(begin + i) << 8) | (uint64_t(*steps[i].handle) << 32));
    }
  }
  return ApplyResult::Applied;
}

// Expects the unset and current color kinds to have been settled by apply_declaration; a value of
// such a kind matches no case here. Most cases write one field, and the longer ones keep several
// related fields in step.
ApplyResult apply_table(ComputedStyle& s, P p, const DeclaredValue& v) {
  using R = ApplyResult;
  switch (p) {
    case P::Display: return byte_field(v, K::Display, s.display);
    case P::BoxSizing: return byte_field(v, K::BoxSizing, s.box_sizing);
    case P::Position: {
      const auto* pos = take<PositionValue>(v, K::Position);
      if (!pos) return R::NotAccepted;
      // Fixed and sticky are kept as flags beside the position kind, and all three are written
      // each time so that no flag survives from an earlier declaration.
      s.position = pos->kind;
      s.position_fixed = pos->fixed != 0;
      s.position_sticky = pos->sticky != 0;
      return R::Applied;
    }
    case P::FlexDirection: return byte_field(v, K::FlexDirection, s.flex_direction);
    case P::FlexWrap: return byte_field(v, K::FlexWrap, s.flex_wrap);
    case P::Flex: {
      const auto* f = take<FlexValue>(v, K::Flex);
      if (!f) return R::NotAccepted;
      s.flex_grow = f->grow;
      s.flex_shrink = f->shrink;
      s.flex_basis = f->basis;
      return R::Applied;
    }
    case P::FlexGrow: return number_field(v, K::PlainNumber, s.flex_grow);
    case P::FlexShrink: return number_field(v, K::PlainNumber, s.flex_shrink);
    case P::FlexBasis: return as_declared<Dimension>(v, K::Dimension, s.flex_basis);
    case P::Width: return as_declared<Dimension>(v, K::Dimension, s.width);
    case P::Height: return as_declared<Dimension>(v, K::Dimension, s.height);
    case P::JustifyContent: return byte_field16(v, K::ContentAlignment, s.justify_content);
    case P::AlignContent: return byte_field16(v, K::ContentAlignment, s.align_content);
    case P::AlignItems:
    case P::JustifyItems: {
      const auto* a = take<ItemAlignmentValue>(v, K::ItemAlignment);
      if (!a) return R::NotAccepted;
      ItemAlignmentValue stored = *a;
      // An unset container alignment is stored as stretch, so code that reads the field meets a
      // concrete alignment. The self alignments below keep the unset state instead.
      if (stored.unset != 0) stored = ItemAlignmentValue{0, kAlignStretch};
      (p == P::AlignItems ? s.align_items : s.justify_items) = stored;
      return R::Applied;
    }
    // Packed into 16 bits with the unset flag in the low byte and the alignment in the high byte.
    // A set value of 9 is stored as 0x0900.
    case P::AlignSelf:
    case P::JustifySelf: {
      const auto* a = take<ItemAlignmentValue>(v, K::ItemAlignment);
      if (!a) return R::NotAccepted;
      (p == P::AlignSelf ? s.align_self : s.justify_self) = uint16_t(a->unset | (a->value << 8));
      return R::Applied;
    }
    // The minimum and maximum sizes take a different kind from width and height, so a Dimension
    // value is refused here.
    case P::MinWidth: return as_declared<LengthPercentageAuto>(v, K::LengthPercentageAuto, s.min_width);
    case P::MinHeight: return as_declared<LengthPercentageAuto>(v, K::LengthPercentageAuto, s.min_height);
    case P::MaxWidth: return as_declared<LengthPercentageAuto>(v, K::LengthPercentageAuto, s.max_width);
    case P::MaxHeight: return as_declared<LengthPercentageAuto>(v, K::LengthPercentageAuto, s.max_height);
    case P::AspectRatio: return as_declared<OptionalFloat>(v, K::OptionalNumber, s.aspect_ratio);
    case P::Top: return as_declared<LengthPercentageAuto>(v, K::LengthPercentageAuto, s.inset.top);
    case P::Right: return as_declared<LengthPercentageAuto>(v, K::LengthPercentageAuto, s.inset.right);
    case P::Bottom: return as_declared<LengthPercentageAuto>(v, K::LengthPercentageAuto, s.inset.bottom);
    case P::Left: return as_declared<LengthPercentageAuto>(v, K::LengthPercentageAuto, s.inset.left);
    case P::Margin: case P::MarginHorizontal: case P::MarginVertical: case P::MarginTop:
    case P::MarginRight: case P::MarginBottom: case P::MarginLeft:
      return apply_edges(v, K::LengthPercentageAuto, p, s.margin, s.margin_env_insets);
    // Paddings accept the LengthPercentage kind where margins accept LengthPercentageAuto, which
    // keeps auto out of a padding.
    case P::Padding: case P::PaddingHorizontal: case P::PaddingVertical: case P::PaddingTop:
    case P::PaddingRight: case P::PaddingBottom: case P::PaddingLeft:
      return apply_edges(v, K::LengthPercentage, p, s.padding, s.padding_env_insets);
    case P::Gap: {
      const auto* l = take<LengthPercentage>(v, K::LengthPercentage);
      if (!l) return R::NotAccepted;
      s.gap_width = *l;
      s.gap_height = *l;
      return R::Applied;
    }
    // The gap between rows is a vertical distance, hence the height; the column gap is the width.
    case P::RowGap: return as_declared<LengthPercentage>(v, K::LengthPercentage, s.gap_height);
    case P::ColumnGap: return as_declared<LengthPercentage>(v, K::LengthPercentage, s.gap_width);
    case P::BorderWidth: case P::BorderTopWidth: case P::BorderRightWidth:
    case P::BorderBottomWidth: case P::BorderLeftWidth: {
      const Number* n = take<Number>(v, K::Scalar);
      if (!n) return R::NotAccepted;
      if (p == P::BorderWidth) {
        for (int sd = 0; sd < 4; ++sd) set_border_width(s, sd, n->value);
      } else {
        // The side is the distance of the id from BorderTopWidth, so the four side ids must stay
        // consecutive in the order top, right, bottom, left.
        set_border_width(s, int(p) - int(P::BorderTopWidth), n->value);
      }
      return R::Applied;
    }
    case P::ZIndex: {
      const Number* n = take<Number>(v, K::PlainNumber);
      if (!n) return R::NotAccepted;
      s.z_index = z_index_of(n->value);
      return R::Applied;
    }
    case P::BoxShadow: {
      const auto* l = take<ListRef<css::Shadow>>(v, K::BoxShadows);
      if (!l || !*l) return R::NotAccepted;
      // The mask is taken from the same list as the paint shadows. Updating only one of them would
      // leave the mask describing shadows that are no longer there.
      s.shadow_current_color_mask = shadow_color_mask((*l)->items);
      set_box_shadows(s.paint, shadows_from_value((*l)->items));
      return R::Applied;
    }
    case P::BackgroundImage:
    case P::MaskImage: {
      const auto* l = take<ListRef<css::Gradient>>(v, K::Images);
      if (!l || !*l) return R::NotAccepted;
      if (p == P::BackgroundImage) {
        set_background_images(s.paint, gradients_from_value((*l)->items));
      } else {
        set_mask_images(s.paint, gradients_from_value((*l)->items));
      }
      return R::Applied;
    }
    case P::Filter:
    case P::BackdropFilter: {
      const auto* l = take<ListRef<css::FilterFunction>>(v, K::Filters);
      if (!l || !*l) return R::NotAccepted;
      if (p == P::Filter) {
        s.filter_current_color_mask = filter_color_mask((*l)->items);
        set_filters(s.paint, filters_from_value((*l)->items));
      } else {
        set_backdrop_filters(s.paint, filters_from_value((*l)->items));
      }
      return R::Applied;
    }
    case P::ClipPath: {
      const auto* c = take<ClipPathValue>(v, K::ClipPath);
      if (!c) return R::NotAccepted;
      // Stays empty when the value is not present, and passing the empty shape on replaces any
      // earlier clip.
      std::optional<ClipShape> shape;
      if (c->present) {
        ClipShape cs;
        // Each offset goes into either the fractions or the insets, depending on its own flag, so
        // one shape can mix both. The slot not chosen keeps its default.
        for (int i = 0; i < 4; ++i) {
          (c->offsets[i].fraction ? cs.fractions[i] : cs.insets[i]) = c->offsets[i].value;
          cs.radii[i] = c->radii[i];
        }
        shape = cs;
      }
      set_clip_path(s.paint, shape);
      return R::Applied;
    }
    case P::GlassEffect: return as_declared<GlassEffectValue>(v, K::GlassEffect, s.glass_effect);
    case P::GlassTintColor: return as_declared<ColorValue>(v, K::Color, s.glass_tint_color);
    case P::TintColor: return as_declared<ColorValue>(v, K::Color, s.tint_color);
    case P::AccentColor: return as_declared<ColorValue>(v, K::Color, s.accent_color);
    case P::MixBlendMode: return byte_field(v, K::BlendMode, s.mix_blend_mode);
    case P::OutlineWidth: {
      const Number* n = take<Number>(v, K::Scalar);
      if (!n) return R::NotAccepted;
      // Follows the same rule as the borders: the specified width is remembered, and it takes
      // effect only while the outline style is not none.
      s.outline_width_specified = n->value;
      if (!s.outline_style_none) s.outline_width = n->value;
      return R::Applied;
    }
    case P::OutlineColor: {
      const auto* c = take<ColorValue>(v, K::Color);
      if (!c) return R::NotAccepted;
      s.outline_color = c->present ? c->color : kOpaqueBlack;
      return R::Applied;
    }
    case P::OutlineStyle: {
      const auto* l = take<LineStyleValue>(v, K::LineStyle);
      if (!l) return R::NotAccepted;
      s.outline_style = l->style;
      s.outline_style_none = l->none != 0;
      // Recomputed on each style change, so leaving none restores the last specified width.
      s.outline_width = s.outline_style_none ? 0.0f : s.outline_width_specified;
      return R::Applied;
    }
    case P::OutlineOffset: return number_field(v, K::Scalar, s.outline_offset);
    case P::Visibility: return byte_field(v, K::BinaryKeyword, s.visibility);
    case P::BorderCurve: return byte_field(v, K::BinaryKeyword, s.border_curve);
    case P::BackfaceVisibility: return byte_field(v, K::BinaryKeyword, s.backface_visibility);
    case P::Overflow: return byte_field(v, K::BinaryKeyword, s.overflow);
    case P::Cursor: return byte_field(v, K::Cursor, s.cursor);
    case P::TransitionProperty: case P::TransitionDuration: case P::TransitionDelay:
    case P::TransitionTimingFunction:
      return apply_transition(s, p, v);
    case P::AnimationName: case P::AnimationDuration: case P::AnimationDelay:
    case P::AnimationTimingFunction: case P::AnimationIterationCount: case P::AnimationFrameRate:
      return apply_animation(s, p, v);
    case P::TextDecorationStyle: return byte_field(v, K::TextDecorationStyle, s.text_decoration_style);
    case P::TextDecorationThickness:
      return as_declared<OptionalFloat>(v, K::OptionalScalar, s.text_decoration_thickness);
    case P::TextUnderlineOffset:
      return as_declared<OptionalFloat>(v, K::OptionalScalar, s.text_underline_offset);
    case P::StrokeWidth: return as_declared<OptionalFloat>(v, K::OptionalScalar, s.stroke_width);
    case P::FontSmoothing: return byte_field(v, K::FontSmoothing, s.font_smoothing);
    case P::GridTemplateColumns:
    case P::GridTemplateRows: {
      const auto* t = take<qel_util::Rc<SharedGridTemplate>>(v, K::GridTemplate);
      if (!t || !*t) return R::NotAccepted;
      (p == P::GridTemplateColumns ? s.grid_template_columns : s.grid_template_rows) = (*t)->value;
      return R::Applied;
    }
    case P::GridAutoColumns:
    case P::GridAutoRows: {
      const auto* t = take<ListRef<TrackSize>>(v, K::GridAutoTracks);
      if (!t || !*t) return R::NotAccepted;
      (p == P::GridAutoColumns ? s.grid_auto_columns : s.grid_auto_rows) = (*t)->items;
      return R::Applied;
    }
    case P::GridAutoFlow: return byte_field(v, K::GridAutoFlow, s.grid_auto_flow);
    case P::GridColumn:
    case P::GridRow: {
      // The pair's kind carries its start line's kind (0 to 4).
      if (v.kind_number() > uint16_t(K::GridPlacementPair) + 4) return R::NotAccepted;
      // The exact kind varies with the start line, so take() cannot be used and the payload type
      // decides instead.
      const auto* g = v.get_if<GridPlacementPair>();
      if (!g) return R::NotAccepted;
      (p == P::GridColumn ? s.grid_column : s.grid_row) = *g;
      return R::Applied;
    }
    // The four single line properties write one half of a pair. A gridColumnStart applied after
    // gridColumn replaces the start and keeps the end.
    case P::GridColumnStart: return as_declared<GridLine>(v, K::GridLine, s.grid_column.start);
    case P::GridColumnEnd: return as_declared<GridLine>(v, K::GridLine, s.grid_column.end);
    case P::GridRowStart: return as_declared<GridLine>(v, K::GridLine, s.grid_row.start);
    case P::GridRowEnd: return as_declared<GridLine>(v, K::GridLine, s.grid_row.end);
    case P::Direction: return byte_field(v, K::TriState, s.direction);
    case P::FontStyle: return byte_field(v, K::TriState, s.font_style);
    case P::WritingDirection: return byte_field(v, K::TriState, s.writing_direction);
    case P::UserSelect: return byte_field(v, K::TriState, s.user_select);
    // Start and end values are held in fields of their own and are not turned into left or right
    // here.
    case P::MarginStart:
      return as_declared<OptionalLengthPercentageAuto>(v, K::OptionalLengthPercentageAuto, s.margin_start);
    case P::MarginEnd:
      return as_declared<OptionalLengthPercentageAuto>(v, K::OptionalLengthPercentageAuto, s.margin_end);
    case P::Start:
      return as_declared<OptionalLengthPercentageAuto>(v, K::OptionalLengthPercentageAuto, s.start);
    case P::End:
      return as_declared<OptionalLengthPercentageAuto>(v, K::OptionalLengthPercentageAuto, s.end);
    case P::PaddingStart:
      return as_declared<OptionalLengthPercentage>(v, K::OptionalLengthPercentage, s.padding_start);
    case P::PaddingEnd:
      return as_declared<OptionalLengthPercentage>(v, K::OptionalLengthPercentage, s.padding_end);
    case P::BorderStartWidth:
    case P::BorderEndWidth: {
      const auto* w = take<OptionalFloat>(v, K::OptionalScalar);
      if (!w) return R::NotAccepted;
      bool is_start = p == P::BorderStartWidth;
      (is_start ? s.border_start_width_specified : s.border_end_width_specified) = *w;
      // The specified width is saved above in either case; the one in use stays empty while the
      // border style is none.
      if (!s.border_style_none) (is_start ? s.border_start_width : s.border_end_width) = *w;
      return R::Applied;
    }
    case P::BorderStartColor: return as_declared<ColorValue>(v, K::Color, s.border_start_color);
    case P::BorderEndColor: return as_declared<ColorValue>(v, K::Color, s.border_end_color);
    case P::TextDecorationColor: return as_declared<ColorValue>(v, K::Color, s.text_decoration_color);
    case P::PlaceholderColor: return as_declared<ColorValue>(v, K::Color, s.placeholder_color);
    case P::SelectionColor: return as_declared<ColorValue>(v, K::Color, s.selection_color);
    case P::CaretColor: return as_declared<ColorValue>(v, K::Color, s.caret_color);
    case P::BorderTopStartRadius:
      return as_declared<OptionalFloat>(v, K::OptionalScalar, s.border_top_start_radius);
    case P::BorderTopEndRadius:
      return as_declared<OptionalFloat>(v, K::OptionalScalar, s.border_top_end_radius);
    case P::BorderBottomEndRadius:
      return as_declared<OptionalFloat>(v, K::OptionalScalar, s.border_bottom_end_radius);
    case P::BorderBottomStartRadius:
      return as_declared<OptionalFloat>(v, K::OptionalScalar, s.border_bottom_start_radius);
    case P::BorderTopLeftRadius:
      return as_declared<OptionalFloat>(v, K::OptionalScalar, s.border_top_left_radius);
    case P::BorderTopRightRadius:
      return as_declared<OptionalFloat>(v, K::OptionalScalar, s.border_top_right_radius);
    case P::BorderBottomRightRadius:
      return as_declared<OptionalFloat>(v, K::OptionalScalar, s.border_bottom_right_radius);
    case P::BorderBottomLeftRadius:
      return as_declared<OptionalFloat>(v, K::OptionalScalar, s.border_bottom_left_radius);
    case P::BackgroundColor: {
      const auto* c = take<ColorValue>(v, K::Color);
      if (!c) return R::NotAccepted;
      // An absent background is stored as 0, not as the opaque black used for borders and
      // outlines.
      s.background_color = c->present ? c->color : 0u;
      return R::Applied;
    }
    case P::BorderRadius: return number_field(v, K::Scalar, s.border_radius);
    case P::BorderColor: case P::BorderTopColor: case P::BorderRightColor:
    case P::BorderBottomColor: case P::BorderLeftColor: {
      const auto* c = take<ColorValue>(v, K::Color);
      if (!c) return R::NotAccepted;
      uint32_t col = c->present ? c->color : kOpaqueBlack;
      if (p == P::BorderColor) {
        s.border_colors = {col, col, col, col};
      } else {
        // Relies on the four side color ids being consecutive in the same order as border_colors.
        s.border_colors[size_t(int(p) - int(P::BorderTopColor))] = col;
      }
      return R::Applied;
    }
    case P::BorderStyle: return apply_border_style(s, v);
    case P::ObjectFit: return byte_field(v, K::ObjectFit, s.object_fit);
    case P::ObjectPosition:
      return as_declared<ObjectPositionValue>(v, K::ObjectPosition, s.object_position);
    case P::Translate: case P::Rotate: case P::Scale: case P::Transform: {
      const auto* t = take<TransformListValue>(v, K::TransformList);
      if (!t) return R::NotAccepted;
      // The run number is the distance of the id from Translate, so the four transform ids must be
      // consecutive. Each property replaces its own run and leaves the other three runs' steps
      // intact.
      return apply_transform_run(s, size_t(int(p) - int(P::Translate)), t->steps);
    }
    case P::TransformOrigin:
      return as_declared<TransformOriginValue>(v, K::TransformOrigin, s.transform_origin);
    case P::Opacity: {
      const Number* n = take<Number>(v, K::PlainNumber);
      if (!n) return R::NotAccepted;
      float o = n->value;
      // Clamps to the range 0 to 1 and turns NaN into 0: 1.5 is stored as 1 and -0.2 as 0.
      s.opacity = std::isnan(o) ? 0.0f : std::fmin(std::fmax(o, 0.0f), 1.0f);
      return R::Applied;
    }
    case P::Color: return as_declared<ColorValue>(v, K::Color, s.color);
    case P::FontSize: return as_declared<RelativeLength>(v, K::FontSize, s.font_size);
    case P::FontWeight: return as_declared<FontWeightValue>(v, K::FontWeight, s.font_weight);
    case P::LineHeight: {
      const auto* l = take<LineHeightValue>(v, K::LineHeight);
      if (!l) return R::NotAccepted;
      // At most one of the three fields may be set, so all are cleared first; otherwise a pixel
      // height could outlive a later multiplier. The normal form leaves all three empty.
      s.line_height_pixels.reset();
      s.line_height_multiplier.reset();
      s.line_height_factor.reset();
      switch (l->form) {
        case LineHeightForm::Normal: break;
        case LineHeightForm::Pixels: s.line_height_pixels = l->value; break;
        case LineHeightForm::Multiplier: s.line_height_multiplier = l->value; break;
        case LineHeightForm::Factor: s.line_height_factor = l->value; break;
      }
      return R::Applied;
    }
    case P::FontFamily: return as_declared<OptionalIndex>(v, K::FontFamily, s.font_family);
    case P::LetterSpacing: return as_declared<RelativeLength>(v, K::LetterSpacing, s.letter_spacing);
    case P::TextDecorationLine:
      return as_declared<TextDecorationLineValue>(v, K::TextDecorationLine, s.text_decoration_line);
    case P::TextAlignVertical:
      return as_declared<OptionalFloat>(v, K::TextAlignVertical, s.text_align_vertical);
    case P::FontFeatureSettings:
      return as_declared<OptionalIndex>(v, K::FontFeatureSettings, s.font_feature_settings);
    case P::FontVariant: return as_declared<FontVariantValue>(v, K::FontVariant, s.font_variant);
    case P::TextShadow: {
      const auto* t = take<TextShadowValue>(v, K::TextShadow);
      if (!t) return R::NotAccepted;
      // An absent shadow clears the current color flag as well, so that the flag does not outlast
      // its shadow.
      if (!t->present) {
        s.text_shadow_color.reset();
        s.text_shadow_offset.reset();
        s.text_shadow_blur.reset();
        s.text_shadow_current_color = false;
      } else {
        s.text_shadow_color = t->color;
        s.text_shadow_offset = std::array<float, 2>{t->x, t->y};
        s.text_shadow_blur = t->blur;
        // A shadow declared without a color of its own follows the current color.
        s.text_shadow_current_color = t->has_color == 0;
      }
      return R::Applied;
    }
    case P::TextTransform: return byte_field(v, K::TextTransform, s.text_transform);
    case P::TextAlign: return as_declared<TextAlignValue>(v, K::TextAlign, s.text_align);
    case P::TextIndent: return as_declared<RelativeLength>(v, K::TextIndent, s.text_indent);
    case P::Fill: return as_declared<PaintValue>(v, K::Paint, s.fill);
    case P::Stroke: return as_declared<PaintValue>(v, K::Paint, s.stroke);
    case P::StrokeDasharray: {
      const auto* d = take<ListRef<float>>(v, K::DashArray);
      // Only a wrong kind is refused here. An empty list handle is accepted and clears the dashes,
      // whereas the shadow, image and filter cases refuse one.
      if (!d) return R::NotAccepted;
      // The declaration's list is counted non-atomically and stays on the
      // engine thread; the style keeps its own atomically counted copy,
      // which the paint data may carry to the UI thread.
      if (*d) {
        s.stroke_dasharray = std::make_shared<const std::vector<float>>((*d)->items);
      } else {
        s.stroke_dasharray.reset();
      }
      return R::Applied;
    }
    case P::NumberOfLines: return as_declared<OptionalIndex>(v, K::LineCount, s.number_of_lines);
    case P::TextOverflow: return byte_field(v, K::TextOverflow, s.text_overflow);
    case P::PointerEvents: return byte_field(v, K::PointerEvents, s.pointer_events);
    case P::VerticalAlign: return byte_field(v, K::VerticalAlign, s.vertical_align);
  }
  // Reached when the property id matches none of the cases.
  return R::NotAccepted;
}

// Starts from the null value of every property, then applies the defaults that differ, and last
// clears the bookkeeping that those declarations left behind. The order matters, since the null
// pass would overwrite anything set before it.
ComputedStyle build_defaults() {
  ComputedStyle s;
  for (size_t i = 0; i < kPropertyCount; ++i) {
    auto p = PropertyId(i);
    apply_declaration(s, p, parse_declaration(p, StyleInput::null()));
  }
  // Unlike the null pass, whose results are not looked at, a refusal here stops the program,
  // because every style would otherwise start from a wrong default.
  auto set = [&](P p, StyleInput in) {
    if (apply_declaration(s, p, parse_declaration(p, in)) != ApplyResult::Applied) {
      qel_util::invariant_stop("a default style value is refused");
    }
  };
  set(P::Display, StyleInput::str("flex"));
  set(P::FlexDirection, StyleInput::str("column"));
  set(P::Position, StyleInput::str("relative"));
  set(P::BorderStyle, StyleInput::str("solid"));
  s.opacity = 1.0f;
  s.z_index = 0;
  s.background_color = 0;
  s.outline_color = kOpaqueBlack;
  // Bookkeeping starts empty whatever the resets wrote.
  s.transition.reset();
  s.animation.reset();
  // A pending value left by the null pass would count as declared, and the first animation name
  // would take it in place of the fallback in apply_animation, such as the duration of 1000.
  s.pending_duration.reset();
  s.pending_delay.reset();
  s.pending_timing.reset();
  s.pending_iteration_count.reset();
  s.pending_frame_rate.reset();
  s.current_color_texts.clear();
  s.current_color_mask = 0;
  s.shadow_current_color_mask = 0;
  s.filter_current_color_mask = 0;
  s.text_shadow_current_color = false;
  s.paint.reset();
  // Zero lengths are enough to drop the steps. The references go with them because they point at
  // steps by index.
  s.transform_runs = {0, 0, 0, 0};
  s.transform_refs.clear();
  // Both styles begin as not none, and in that state the specified widths and those in use must be
  // equal; the next lines set both to 0.
  s.border_style_none = false;
  s.outline_style_none = false;
  s.border_widths = s.border_widths_specified = {0, 0, 0, 0};
  s.outline_width = s.outline_width_specified = 0.0f;
  s.margin_env_insets = s.padding_env_insets = {kNoEnvInset, kNoEnvInset, kNoEnvInset, kNoEnvInset};
  return s;
}

}  // namespace

// Gives the bits of current_color_mask that belong to a property. Bits 0 to 3 are the border sides
// in the order of border_colors, and borderColor covers all four. A result of 0 means the property
// is not tracked, which apply_declaration uses as a test.
uint16_t current_color_bits(PropertyId p) {
  switch (p) {
    case P::BorderTopColor: return 1u << 0;
    case P::BorderRightColor: return 1u << 1;
    case P::BorderBottomColor: return 1u << 2;
    case P::BorderLeftColor: return 1u << 3;
    case P::BorderColor: return 0b1111;
    case P::BorderStartColor: return 1u << 4;
    case P::BorderEndColor: return 1u << 5;
    case P::OutlineColor: return 1u << 6;
    case P::BackgroundColor: return 1u << 7;
    case P::TextDecorationColor: return 1u << 8;
    case P::CaretColor: return 1u << 9;
    case P::TintColor: return 1u << 10;
    default: return 0;
  }
}

// The defaults are built once, on the first call, and each caller gets a copy. build_defaults must
// not call this function, since entering the initialization of a local static again from within it
// is undefined behavior.
ComputedStyle make_computed_style() {
  static const ComputedStyle defaults = build_defaults();
  return defaults;
}

ApplyResult apply_declaration(ComputedStyle& s, PropertyId p, const DeclaredValue& v) {
  // A new declaration replaces the earlier one, so the text remembered for this property goes
  // first, whatever the new value turns out to be.
  std::erase_if(s.current_color_texts, [p](const CurrentColorText& e) { return e.property == p; });
  if (v.kind == K::Unset) {
    // Unset is applied as the property's null value through a second call. Stopping when null
    // itself parses to unset also rules out endless recursion.
    DeclaredValue reset = parse_declaration(p, StyleInput::null());
    if (!reset.ok() || reset.kind == K::Unset) qel_util::invariant_stop("every property takes null");
    return apply_declaration(s, p, reset);
  }
  if (v.kind == K::CurrentColorText) {
    const auto& c = v.as<CurrentColorTextValue>();
    // The parsed value inside is applied like any other declaration, and the text is remembered
    // only if that succeeds.
    if (!c.value || apply_declaration(s, p, *c.value) != ApplyResult::Applied) {
      return ApplyResult::NotAccepted;
    }
    // Has to come after the inner call, which erases the texts of this property and would remove
    // the new entry as well.
    s.current_color_texts.push_back({p, c.text});
    return ApplyResult::Applied;
  }
  if (uint16_t bits = current_color_bits(p)) {
    if (v.kind == K::CurrentColor) {
      // Only the bit is set; the stored color stays as it was. For borderColor this sets bits 0 to
      // 3, and a later borderTopColor with a concrete color clears bit 0 and leaves 0b1110.
      s.current_color_mask |= bits;
      return ApplyResult::Applied;
    }
    s.current_color_mask &= uint16_t(~bits);
  } else if (v.kind == K::CurrentColor) {
    // The color property has no bit, since it cannot follow itself. The current color keyword
    // stores an empty value here and is refused for all other untracked properties.
    if (p == P::Color) {
      s.color = ColorValue{};
      return ApplyResult::Applied;
    }
    return ApplyResult::NotAccepted;
  }
  return apply_table(s, p, v);
}

// Writes a concrete color straight to the field, without a DeclaredValue. The cases cover the same
// properties as current_color_bits, and a property added to one list needs adding to the other.
void set_color(ComputedStyle& s, PropertyId p, uint32_t color) {
  // Some fields hold an optional color and need the present flag, while the outline, background
  // and side border fields take the bare number.
  ColorValue present{1, color};
  switch (p) {
    case P::OutlineColor: s.outline_color = color; break;
    case P::BorderStartColor: s.border_start_color = present; break;
    case P::BorderEndColor: s.border_end_color = present; break;
    case P::BackgroundColor: s.background_color = color; break;
    case P::BorderColor: s.border_colors = {color, color, color, color}; break;
    case P::BorderTopColor: case P::BorderRightColor: case P::BorderBottomColor:
    case P::BorderLeftColor:
      s.border_colors[size_t(int(p) - int(P::BorderTopColor))] = color;
      break;
    case P::TintColor: s.tint_color = present; break;
    case P::TextDecorationColor: s.text_decoration_color = present; break;
    case P::CaretColor: s.caret_color = present; break;
    // Returns before the mask is touched, so an unsupported property changes nothing.
    default: return;
  }
  // The property now has a color of its own and no longer follows the current color. For
  // borderColor this clears all four side bits at once.
  s.current_color_mask &= uint16_t(~current_color_bits(p));
}

}  // namespace qel_core::style
