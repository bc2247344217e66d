/*
 * Turns script values into typed component props, or into an error text that names what was
 * expected. Fixed spellings go through one template that maps a position in a name table to an
 * enumerator. The object-shaped props read their fields one at a time, release each field value
 * once its content is copied out, and pass a failed lookup on unchanged, apart from the refusal of
 * a wrong value.
 */
#include "qel_core/decode/component_props.h"

#include <cmath>
#include <optional>

namespace qel_core::decode {

namespace {

std::unexpected<std::string> props_failure(std::string text) { return std::unexpected(std::move(text)); }

// The cast relies on the order of `choices` matching the numeric values of E: "horizontal" is at
// index 1 of kOrientations, and Orientation::Horizontal is 1. Reordering a table without its enum
// would silently change results.
template <class E, size_t N>
DecodeResult<E> props_choice(Input in, const std::array<std::string_view, N>& choices) {
  auto index = enumeration(in, choices);
  if (!index) return props_failure(std::move(index.error()));
  return static_cast<E>(*index);
}

// A field's number, or none when the field is not a number; a failed
// lookup is the error. The field's value is given back.
DecodeResult<std::optional<double>> field_as_number(Input in, std::string_view name) {
  auto field = field_source(in, name);
  if (!field) return props_failure(std::move(field.error()));
  // The number is copied out before the release, since the field's value must not be used after
  // it.
  const std::optional<double> n = in.host.as_number(field->value);
  in.host.release(field->value);
  return n;
}

}  // namespace

DecodeResult<PlacementSide> placement_side(Input in) { return props_choice<PlacementSide>(in, kPlacementSides); }

DecodeResult<Alignment> alignment(Input in) { return props_choice<Alignment>(in, kAlignments); }

DecodeResult<std::uint8_t> accessibility_role(Input in) {
  return props_choice<std::uint8_t>(in, records::kAccessibilityRoleNames);
}

DecodeResult<SheetDetent> sheet_detent(Input in) {
  const ValueKind kind = in.host.kind(in.value);
  if (kind == ValueKind::String) {
    // Any other string leaves the branches and reaches the common refusal at the end.
    const std::optional<std::string> text = in.host.as_string(in.value);
    if (text == "large") return SheetDetent{SheetDetent::Tag::Large, 0};
    if (text == "medium") return SheetDetent{SheetDetent::Tag::Medium, 0};
  } else if (kind == ValueKind::Object) {
    auto height = field_as_number(in, "height");
    if (!height) return props_failure(std::move(height.error()));
    // A numeric `height` settles the matter: with -1 the value is refused even if a valid
    // `fraction` is present. `fraction` is consulted only when `height` is missing or not a
    // number, as in {"height": "tall", "fraction": 0.5}.
    if (*height) {
      // Negative zero counts as zero.
      if (std::isfinite(**height) && **height >= 0) {
        return SheetDetent{SheetDetent::Tag::Height, static_cast<float>(**height)};
      }
    } else {
      auto fraction = field_as_number(in, "fraction");
      if (!fraction) return props_failure(std::move(fraction.error()));
      // NaN fails both comparisons and infinity the second, so no separate finiteness check is
      // needed.
      if (*fraction && **fraction >= 0 && **fraction <= 1) {
        return SheetDetent{SheetDetent::Tag::Fraction, static_cast<float>(**fraction)};
      }
    }
  }
  return props_failure(expected_error(kSheetDetentWhat, in));
}

DecodeResult<Insets> insets(Input in) {
  if (const std::optional<double> n = in.host.as_number(in.value)) {
    if (!std::isfinite(*n)) return props_failure(expected_error(kInsetsWhat, in));
    const float v = static_cast<float>(*n);
    return Insets{v, v, v, v};
  }
  if (in.host.kind(in.value) != ValueKind::Object) return props_failure(expected_error(kInsetsWhat, in));
  Insets out;
  // Each name is paired with a pointer to its member, so one loop body fills all four sides.
  for (auto [name, side] : {std::pair{"top", &Insets::top}, std::pair{"right", &Insets::right},
                            std::pair{"bottom", &Insets::bottom}, std::pair{"left", &Insets::left}}) {
    auto field = field_source(in, name);
    if (!field) return props_failure(std::move(field.error()));
    // Kind and number are both taken before the release, because the checks below need them.
    const ValueKind k = in.host.kind(field->value);
    const std::optional<double> n = in.host.as_number(field->value);
    in.host.release(field->value);
    // A side not given keeps its initial 0. Null is a different kind and has no exemption, so it
    // goes on to the number check.
    if (k == ValueKind::Undefined) continue;
    if (!n || !std::isfinite(*n)) return props_failure(expected_error(kInsetsWhat, in));
    out.*side = static_cast<float>(*n);
  }
  return out;
}

DecodeResult<Orientation> orientation(Input in) { return props_choice<Orientation>(in, kOrientations); }

DecodeResult<std::uint32_t> node_ref(Input in) {
  if (const std::optional<std::uint32_t> id = in.host.node_id(in.value)) return *id;
  return props_failure(expected_error("a node", in));
}

DecodeResult<std::shared_ptr<element::HeldValue>> opt_callback(Input in) {
  // An undefined value succeeds with an empty pointer, so callers must test the pointer as well as
  // the result.
  if (in.host.kind(in.value) == ValueKind::Undefined) return std::shared_ptr<element::HeldValue>();
  if (in.host.kind(in.value) != ValueKind::Function) return props_failure(expected_error("a function", in));
  // Even a value of kind Function is refused if the host gives no handle for it.
  std::shared_ptr<element::HeldValue> held = in.host.function_handle(in.value);
  if (!held) return props_failure(expected_error("a function", in));
  return held;
}

}  // namespace qel_core::decode
