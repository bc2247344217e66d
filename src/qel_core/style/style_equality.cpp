/*
 * Decides whether two style entries, or two declared values, have the same contents. values_equal
 * picks the comparison by entry type and hands declarations to values_equal_deep, which looks
 * through list references and nested values and leaves the remaining payloads to DeclaredValue's
 * own ==. The element comparisons are plugged into lists_equal and refs_equal, so the public list
 * functions and the deep comparison share the same rules. Type and payload index are checked
 * before a typed read of the second operand, and later branches rely on that.
 */
#include "qel_core/style/style_equality.h"

namespace qel_core::style {
namespace {

bool step_equal(const style::TransformStep& a, const style::TransformStep& b) {
  return a.kind == b.kind && a.value == b.value && a.handle == b.handle;
}

bool stop_equal(const css::GradientStop& a, const css::GradientStop& b) {
  if (a.color != b.color || a.kind != b.kind) return false;
  // A stop without a position may carry a leftover number, so two such stops with 7 and 99 are
  // equal. Testing a alone is enough because the kinds already match.
  return a.kind == css::StopPosition::None || a.position == b.position;
}

bool gradient_equal(const css::Gradient& a, const css::Gradient& b) {
  if (a.repeating != b.repeating || a.kind != b.kind) return false;
  // Each kind reads only some of the geometry slots: Linear slot 0, LinearCorner none, Radial
  // slots 0 and 1, Conic all three. Comparing an unused slot would report a change when only
  // leftover numbers differ. A new kind needs its own case here, or its geometry is ignored.
  switch (a.kind) {
    case css::GradientKind::Linear:
      if (a.geometry[0] != b.geometry[0]) return false;
      break;
    case css::GradientKind::LinearCorner:
      if (a.extent != b.extent || a.circle != b.circle) return false;
      break;
    case css::GradientKind::Radial:
      if (a.circle != b.circle || a.extent != b.extent || a.geometry[0] != b.geometry[0] ||
          a.geometry[1] != b.geometry[1]) {
        return false;
      }
      break;
    case css::GradientKind::Conic:
      for (int i = 0; i < 3; ++i) {
        if (a.geometry[i] != b.geometry[i]) return false;
      }
      break;
  }
  if (a.stops.size() != b.stops.size()) return false;
  for (size_t i = 0; i < a.stops.size(); ++i) {
    if (!stop_equal(a.stops[i], b.stops[i])) return false;
  }
  return true;
}

bool filter_equal(const css::FilterFunction& a, const css::FilterFunction& b) {
  if (a.kind != b.kind || a.amount != b.amount) return false;
  // y, blur and colour count for drop shadows only, while has_color counts for every kind. Two
  // blurs with colours 1 and 2 are equal as long as their has_color flags agree.
  if (a.kind == css::FilterKind::DropShadow &&
      (a.y != b.y || a.blur != b.blur || a.color != b.color)) {
    return false;
  }
  return a.has_color == b.has_color;
}

bool shadow_equal(const css::Shadow& a, const css::Shadow& b) {
  return a.inset == b.inset && a.x == b.x && a.y == b.y && a.blur == b.blur &&
         a.spread == b.spread && a.color == b.color && a.has_color == b.has_color;
}

template <class T, class Eq>
bool lists_equal(const std::vector<T>& a, const std::vector<T>& b, Eq eq) {
  // Order matters, and two empty lists are equal. The size check also keeps b[i] in range below.
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (!eq(a[i], b[i])) return false;
  }
  return true;
}

template <class T, class Eq>
bool refs_equal(const ListRef<T>& a, const ListRef<T>& b, Eq eq) {
  // Two null references are equal, but a null one differs from a reference to an empty list.
  // Identical references get no shortcut: a shared list that holds a NaN shadow offset is unequal
  // even to itself.
  if (!a || !b) return !a && !b;
  return lists_equal(a->items, b->items, eq);
}

// Tags of reference words whose 16-bit field takes part in equality.
constexpr uint8_t kStepTag = 4;
bool ref_field_counts(uint8_t tag) { return tag == 5 || tag == 8; }

}  // namespace

bool transform_steps_equal(const style::TransformList& a, const style::TransformList& b) {
  return lists_equal(a, b, step_equal);
}
bool shadow_lists_equal(const std::vector<css::Shadow>& a, const std::vector<css::Shadow>& b) {
  return lists_equal(a, b, shadow_equal);
}
bool value_lists_equal(const std::vector<css::Gradient>& a, const std::vector<css::Gradient>& b) {
  return lists_equal(a, b, gradient_equal);
}
bool filter_lists_equal(const std::vector<css::FilterFunction>& a,
                        const std::vector<css::FilterFunction>& b) {
  return lists_equal(a, b, filter_equal);
}

namespace {

// Only a NaN differs from itself, so the second half is true just when both are NaN. This depends
// on IEEE comparisons; a build with fast-math options could fold it to false.
bool tolerant(float a, float b) { return a == b || (a != a && b != b); }

// The kinds whose floats may stand for "not set".
bool unset_tolerant_equal(const DeclaredValue& a, const DeclaredValue& b, bool& decided) {
  // Set early so that the cases can return their result directly. A case that breaks out, because
  // the payload is of another type, reaches the reset at the end and the caller goes on with the
  // general comparison. The payload indexes of a and b must already match, since b is read with
  // as<> and no test of its own.
  decided = true;
  switch (a.kind) {
    case ValueKind::PlainNumber:
    case ValueKind::Duration:
      if (const auto* x = a.get_if<Number>()) return tolerant(x->value, b.as<Number>().value);
      break;
    case ValueKind::OptionalNumber:
      if (const auto* x = a.get_if<OptionalFloat>()) {
        const auto& y = b.as<OptionalFloat>();
        // The float of an absent number is ignored, so two absent values are equal whatever they
        // hold.
        return x->present == y.present && (!x->present || tolerant(x->value, y.value));
      }
      break;
    case ValueKind::Flex:
      if (const auto* x = a.get_if<FlexValue>()) {
        const auto& y = b.as<FlexValue>();
        return tolerant(x->grow, y.grow) && tolerant(x->shrink, y.shrink) && x->basis == y.basis;
      }
      break;
    case ValueKind::LetterSpacing:
    case ValueKind::TextIndent:
    case ValueKind::FontSize:
      if (const auto* x = a.get_if<RelativeLength>()) {
        const auto& y = b.as<RelativeLength>();
        // Each part counts only when its flag is set. Pixels use plain ==, so a NaN there is still
        // unequal; only the factor is tolerant.
        return x->absolute == y.absolute && (!x->absolute || x->pixels == y.pixels) &&
               x->relative == y.relative && (!x->relative || tolerant(x->factor, y.factor));
      }
      break;
    case ValueKind::CubicBezier:
      if (const auto* x = a.get_if<CubicBezierValue>()) {
        const auto& y = b.as<CubicBezierValue>();
        return tolerant(x->x1, y.x1) && tolerant(x->y1, y.y1) && tolerant(x->x2, y.x2) &&
               tolerant(x->y2, y.y2);
      }
      break;
    default:
      break;
  }
  decided = false;
  return false;
}

}  // namespace

bool values_equal_deep(const DeclaredValue& a, const DeclaredValue& b, NanRule rule) {
  // Every as<> on b below depends on the matching payload index.
  if (a.kind != b.kind || a.payload.index() != b.payload.index()) return false;
  if (rule == NanRule::UnsetTolerant) {
    bool decided = false;
    bool equal = unset_tolerant_equal(a, b, decided);
    if (decided) return equal;
  }
  if (const auto* x = a.get_if<ListRef<css::Shadow>>()) {
    return refs_equal(*x, b.as<ListRef<css::Shadow>>(), shadow_equal);
  }
  if (const auto* x = a.get_if<ListRef<css::Gradient>>()) {
    return refs_equal(*x, b.as<ListRef<css::Gradient>>(), gradient_equal);
  }
  if (const auto* x = a.get_if<ListRef<css::FilterFunction>>()) {
    return refs_equal(*x, b.as<ListRef<css::FilterFunction>>(), filter_equal);
  }
  if (const auto* x = a.get_if<TransformListValue>()) {
    return transform_steps_equal(x->steps, b.as<TransformListValue>().steps);
  }
  if (const auto* x = a.get_if<CurrentColorTextValue>()) {
    const auto& y = b.as<CurrentColorTextValue>();
    if (x->text != y.text) return false;
    // With a nested value missing on either side, the two are equal only if both lack it; this
    // also guards the dereferences on the next line.
    if (!x->value || !y.value) return !x->value && !y.value;
    // Passing the rule on keeps NaN tolerance in force for the nested value.
    return values_equal_deep(*x->value, *y.value, rule);
  }
  return a == b;
}

bool values_equal(const StyleValue& a, const StyleValue& b) {
  // A declaration and an implied declaration of the same property and value differ, because they
  // are different alternatives. The check also makes every std::get on b below succeed.
  if (a.index() != b.index()) return false;
  switch (kind_of(a)) {
    case StyleValueKind::Declaration: {
      const auto& x = std::get<DeclarationEntry>(a);
      const auto& y = std::get<DeclarationEntry>(b);
      // The default rule applies here, so a declaration with a NaN number counts as changed even
      // against itself.
      return x.property == y.property && values_equal_deep(x.value, y.value);
    }
    case StyleValueKind::ImpliedDeclaration: {
      const auto& x = std::get<ImpliedDeclarationEntry>(a);
      const auto& y = std::get<ImpliedDeclarationEntry>(b);
      return x.property == y.property && values_equal_deep(x.value, y.value);
    }
    case StyleValueKind::TransformList: {
      const auto& x = std::get<TransformListEntry>(a);
      const auto& y = std::get<TransformListEntry>(b);
      return x.property == y.property && transform_steps_equal(x.steps, y.steps);
    }
    case StyleValueKind::TransformStep: {
      const auto& x = std::get<TransformStepEntry>(a);
      const auto& y = std::get<TransformStepEntry>(b);
      return x.value == y.value && x.kind == y.kind && x.handle == y.handle;
    }
    case StyleValueKind::TransformRef: {
      const auto& x = std::get<TransformRefEntry>(a);
      const auto& y = std::get<TransformRefEntry>(b);
      // The low byte of the word is the tag, the next byte counts only for tag 4, and the bits
      // from 16 up only for tags 5 and 8. So 0x0104 and 0x0204 differ (tag 4, bytes 1 and 2),
      // while the same bytes under tag 6 would compare equal.
      uint8_t tag = uint8_t(x.word & 0xFF);
      if (tag != uint8_t(y.word & 0xFF)) return false;
      if (tag == kStepTag && ((x.word >> 8) & 0xFF) != ((y.word >> 8) & 0xFF)) return false;
      if (ref_field_counts(tag) && (x.word >> 16) != (y.word >> 16)) return false;
      return x.value == y.value;
    }
    case StyleValueKind::ColorDependency:
      return std::get<ColorDependencyEntry>(a).property ==
             std::get<ColorDependencyEntry>(b).property;
  }
  return false;
}

}  // namespace qel_core::style
