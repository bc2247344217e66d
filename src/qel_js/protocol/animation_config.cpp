/*
 * Turns script values into drive configurations, easings and interpolation output ranges. The
 * strict readers go through get and answer a JsResult whose error, dom::Pending, means an
 * exception already waits in the context, so callers pass it straight up without throwing again.
 * The easing readers go through lenient_property instead, which clears such exceptions. The two
 * meet in read_timing, where read_easing_guarded wraps the lenient read and turns a recorded
 * budget failure back into a thrown one. The item budget travels by reference, so what one array
 * uses up is gone for the arrays read after it.
 */
#include "qel_js/protocol/animation_config.h"

#include <charconv>
#include <cmath>

#include <fmt/format.h>

#include "qel_core/css/color.h"
#include "qel_js/context/handles.h"
#include "qel_js/host/host.h"
#include "qel_js/protocol/style.h"
#include "qel_js/protocol/values.h"

namespace qel_js::protocol {

namespace {

namespace animation = qel_core::animation;
using animation::Easing;
using handles::Value;

constexpr float kDegreesPerRadian = 57.29578f;

// A property read; a read that throws leaves its exception pending.
dom::JsResult<Value> get(JSContext* ctx, JSValueConst object, const char* key) {
  // Value takes over the reference that QuickJS returns, so every way out of the function releases
  // it.
  Value v(ctx, JS_GetPropertyStr(ctx, object, key));
  if (v.is_exception()) return std::unexpected(dom::Pending{});
  return v;
}

// Null counts as missing too, so a script can write `velocity: null` to get the default.
bool absent(JSValueConst v) { return JS_IsUndefined(v) || JS_IsNull(v); }

// The lenient counterpart of optional_number: a value of the wrong type gives the fallback instead
// of an exception.
float number_or(JSValueConst value, float otherwise) {
  const std::optional<double> n = number_of(value);
  return n ? static_cast<float>(*n) : otherwise;
}

// Unknown names do not fail. They end in JumpEnd together with "end" and "jump-end", the same
// choice read_easing makes when no position is given.
animation::StepPosition step_position(std::string_view s) {
  if (s == "start" || s == "jump-start") return animation::StepPosition::JumpStart;
  if (s == "jump-none") return animation::StepPosition::JumpNone;
  if (s == "jump-both") return animation::StepPosition::JumpBoth;
  return animation::StepPosition::JumpEnd;
}

// "in" has no line of its own: it shares the last return with unknown names.
animation::CurveMode curve_mode(std::string_view s) {
  if (s == "out") return animation::CurveMode::Out;
  if (s == "inOut") return animation::CurveMode::InOut;
  return animation::CurveMode::In;
}

// The match is exact and case-sensitive. An unknown name gives none rather than an error, and the
// caller picks the default: ease-in-out in read_timing.
std::optional<Easing> easing_named(std::string_view name) {
  if (name == "linear") return Easing::linear();
  if (name == "easeIn") return Easing::preset(animation::Kind::EaseIn);
  if (name == "easeOut") return Easing::preset(animation::Kind::EaseOut);
  if (name == "easeInOut") return Easing::preset(animation::Kind::EaseInOut);
  if (name == "ease") return Easing::cubic_bezier(0.25f, 0.1f, 0.25f, 1.0f);
  return std::nullopt;
}

// A decimal number with nothing around it but white space.
std::optional<double> decimal(std::string_view text) {
  auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; };
  while (!text.empty() && space(text.front())) text.remove_prefix(1);
  while (!text.empty() && space(text.back())) text.remove_suffix(1);
  // Reached for text that was empty or all white space, such as what is left of a bare "deg" once
  // its unit is cut off.
  if (text.empty()) return std::nullopt;
  double out = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  // The end check refuses trailing text: "12px" parses as 12 but stops before the "p". from_chars
  // also accepts "inf" and "nan", which is why the result must be finite as well.
  if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(out)) return std::nullopt;
  return out;
}

// An angle of the angle form in degrees, or none.
std::optional<float> angle_degrees(std::string_view text) {
  // Keeps the substr below in range: with fewer than three characters the subtraction would wrap
  // around and substr would throw.
  if (text.size() < 3) return std::nullopt;
  const std::string_view unit = text.substr(text.size() - 3);
  if (unit != "deg" && unit != "rad") return std::nullopt;
  // White space between number and unit is accepted because decimal trims it, so "90 deg" gives
  // 90. White space after the unit is not: the last three characters of "90deg " are "eg ".
  const std::optional<double> n = decimal(text.substr(0, text.size() - 3));
  if (!n) return std::nullopt;
  const float f = static_cast<float>(*n);
  // "3.14159rad" gives about 180, while "90deg" passes through unchanged.
  return unit == "rad" ? f * kDegreesPerRadian : f;
}

dom::JsResult<std::string> text_of(JSContext* ctx, JSValueConst value) {
  // The conversion to UTF-8 can itself fail. The exception is then already pending, so nothing is
  // thrown here.
  handles::CString text(ctx, value);
  if (!text.ok()) return std::unexpected(dom::Pending{});
  return text.str();
}

}  // namespace

// --- Errors ----------------------------------------------------------------------

dom::Pending throw_type_error(JSContext* ctx, std::string_view text) {
  if (text.find('\0') != std::string_view::npos) text = {};
  // A string_view need not end in a NUL, but "%s" needs one, hence the copy. Passing the text as
  // an argument rather than as the format keeps a "%" from the script from being read as a
  // conversion.
  const std::string owned(text);
  JS_ThrowTypeError(ctx, "%s", owned.c_str());
  return dom::Pending{};
}

std::string cut_message(std::string text) {
  if (text.size() <= kMessageCut) return text;
  // text[end] is the first byte to be dropped. If a two-byte character fills bytes 254 and 255,
  // byte 255 is a continuation byte, so end moves back to 254 and the whole character goes. The
  // size check above guarantees that this index exists.
  size_t end = kMessageCut;
  // Back off continuation bytes so the cut falls between characters.
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  text.resize(end);
  return text;
}

dom::Pending throw_conversion(JSContext* ctx, JSValueConst found, std::string_view wanted) {
  // The message names the kind of the value found, not its content, so no script text gets in and
  // cut_message is not needed.
  return throw_type_error(
      ctx, fmt::format(fmt::runtime(host::kConversionError), host::value_kind_name(host::value_kind(ctx, found)), wanted));
}

// --- Values ----------------------------------------------------------------------

std::optional<uint32_t> animated_node_id(JSContext* ctx, JSValueConst value) {
  const std::optional<double> n = animated_marker(ctx, value);
  // Written as a negated comparison so that NaN is refused along with negative numbers. The range
  // has to be settled before the cast, because converting a double outside the range of uint32_t
  // is undefined. 7.9 gives 7, while -0.5 gives none.
  if (!n || !(*n >= 0.0) || *n > 4294967295.0) return std::nullopt;
  return static_cast<uint32_t>(*n);
}

uint32_t node_id_of_number(double value) {
  // NaN fails every comparison, so the negated test sends it to 0 together with zero and negative
  // numbers. Unlike animated_node_id, this function has no failing case: -3 gives 0 and 5e9 gives
  // the largest id.
  if (!(value > 0.0)) return 0;
  if (value >= 4294967295.0) return 0xFFFF'FFFFu;
  return static_cast<uint32_t>(value);
}

// There are three outcomes to keep apart: an error with an exception pending, an empty optional
// for a key not given, and a number. Callers apply their default to the empty case alone.
dom::JsResult<std::optional<float>> optional_number(JSContext* ctx, JSValueConst object, const char* key) {
  auto v = get(ctx, object, key);
  if (!v) return std::unexpected(v.error());
  if (absent(v->get())) return std::optional<float>();
  const std::optional<double> n = number_of(v->get());
  if (!n) return std::unexpected(throw_conversion(ctx, v->get(), "f64"));
  return std::optional<float>(static_cast<float>(*n));
}

dom::JsResult<std::optional<bool>> optional_bool(JSContext* ctx, JSValueConst object, const char* key) {
  auto v = get(ctx, object, key);
  if (!v) return std::unexpected(v.error());
  if (absent(v->get())) return std::optional<bool>();
  // There is no truthiness here: 1 or "true" throws instead of counting as true.
  if (!JS_IsBool(v->get())) return std::unexpected(throw_conversion(ctx, v->get(), "bool"));
  return std::optional<bool>(JS_VALUE_GET_BOOL(v->get()) != 0);
}

Value lenient_property(JSContext* ctx, JSValueConst object, const char* key) {
  Value v(ctx, JS_GetPropertyStr(ctx, object, key));
  if (v.is_exception()) {
    // The exception has to be taken out of the context. Left pending, it would surface later in a
    // call that had itself succeeded.
    handles::take_exception(ctx);
    return Value(ctx, JS_UNDEFINED);
  }
  return v;
}

dom::JsResult<std::string> required_string(JSContext* ctx, JSValueConst object, const char* key) {
  auto v = get(ctx, object, key);
  if (!v) return std::unexpected(v.error());
  // No absent check comes first, so a missing key throws as well, with undefined as the value
  // found.
  if (!JS_IsString(v->get())) return std::unexpected(throw_conversion(ctx, v->get(), "String"));
  return text_of(ctx, v->get());
}

// --- Budget ------------------------------------------------------------------------

uint32_t charge_or_record(JSContext* ctx, JSValueConst array, image_sources::ErrorSlot& slot) {
  // Once one charge has failed, later arrays count as empty. This keeps the first error and ends
  // the lenient read quickly.
  if (slot.error) return 0;
  return array_length(ctx, array, slot);
}

bool rethrow_recorded(JSContext* ctx, image_sources::ErrorSlot& slot) {
  if (!slot.error) return false;
  // JS_Throw takes ownership of the value, so the slot must release it first. The reset afterwards
  // leaves the slot empty, and a second call answers false.
  JS_Throw(ctx, slot.error->release());
  slot.error.reset();
  return true;
}

// --- Easings and drives --------------------------------------------------------------

std::optional<Easing> read_easing(JSContext* ctx, JSValueConst description, image_sources::ErrorSlot& slot) {
  // Arrays are objects too, so they must be caught before the object branches below look for
  // `steps`.
  if (is_array(ctx, description)) {
    const uint32_t length = charge_or_record(ctx, description, slot);
    float p[4] = {0, 0, 0, 0};
    // Missing or non-numeric entries stay 0 and entries past the fourth are ignored, although the
    // charge covers the full length. When the charge fails, length is 0 and the curve is built
    // from zeros; read_easing_guarded then discards it in favour of the recorded error.
    for (uint32_t i = 0; i < 4 && i < length; ++i) {
      if (std::optional<Value> v = array_element(ctx, description, i)) p[i] = number_or(v->get(), 0);
    }
    return Easing::cubic_bezier(p[0], p[1], p[2], p[3]);
  }
  if (is_object_like(description)) {
    Value steps = lenient_property(ctx, description, "steps");
    // An object whose `steps` is not a number is not refused here. It falls through and may still
    // match by `curve`.
    if (const std::optional<double> count = number_of(steps.get())) {
      // The count is clamped before the cast: 0 and NaN become 1, 2.7 becomes 2, and infinity
      // becomes kMaxStepCount.
      const uint32_t n = std::isnan(*count) ? 1u
                                            : static_cast<uint32_t>(std::fmin(std::fmax(*count, 1.0),
                                                                              double(animation::kMaxStepCount)));
      Value position = lenient_property(ctx, description, "position");
      const std::optional<std::string> name = string_of(ctx, position.get());
      return Easing::steps(n, name ? step_position(*name) : animation::StepPosition::JumpEnd);
    }
  }
  if (std::optional<std::string> name = string_of(ctx, description)) return easing_named(*name);
  if (!is_object_like(description)) return std::nullopt;
  Value curve = lenient_property(ctx, description, "curve");
  const std::optional<std::string> curve_name = string_of(ctx, curve.get());
  const animation::EasingName* entry = curve_name ? animation::find_easing_name(*curve_name) : nullptr;
  // Covers both a missing curve name and one that the table does not know.
  if (entry == nullptr) return std::nullopt;
  Value param = lenient_property(ctx, description, "param");
  Value mode = lenient_property(ctx, description, "mode");
  const std::optional<std::string> mode_name = string_of(ctx, mode.get());
  // A missing or non-numeric `param` takes the default stored with the curve found, so the
  // fallback differs from curve to curve.
  return Easing::named(entry->curve, number_or(param.get(), entry->default_value),
                       mode_name ? curve_mode(*mode_name) : animation::CurveMode::In);
}

dom::JsResult<std::optional<Easing>> read_easing_guarded(JSContext* ctx, JSValueConst description, uint32_t& budget) {
  image_sources::ErrorSlot slot;
  // The slot works on its own copy of the budget. The remainder is written back before the error
  // check, so the caller sees what was spent on failure too.
  slot.budget = budget;
  std::optional<Easing> easing = read_easing(ctx, description, slot);
  budget = slot.budget;
  if (rethrow_recorded(ctx, slot)) return std::unexpected(dom::Pending{});
  return easing;
}

namespace {

// Each key in its turn; the first failing one ends the read.
#define QEL_READ(target, expression)                          \
  do {                                                        \
    auto read_ = (expression);                                \
    if (!read_) return std::unexpected(read_.error());        \
    target = *read_;                                          \
  } while (0)

// The keys are read in a fixed order, which a script can observe through getters and through which
// wrong key is reported first. Velocity and frame rate stay optional in the result; deceleration
// and bounce get defaults here.
dom::JsResult<animation::DriveConfig> read_decay(JSContext* ctx, JSValueConst config) {
  animation::DecayDrive d;
  std::optional<float> v;
  QEL_READ(d.velocity, optional_number(ctx, config, "velocity"));
  QEL_READ(v, optional_number(ctx, config, "deceleration"));
  d.deceleration = v.value_or(animation::kDecayDefaultDeceleration);
  auto clamp = get(ctx, config, "clamp");
  if (!clamp) return std::unexpected(clamp.error());
  if (!absent(clamp->get())) {
    if (!is_array(ctx, clamp->get())) return std::unexpected(throw_conversion(ctx, clamp->get(), "array"));
    int64_t length = 0;
    if (JS_GetLength(ctx, clamp->get(), &length) < 0) return std::unexpected(dom::Pending{});
    // The length must be exactly 2, so the read is bounded without a charge to the item budget. A
    // hole in the array reads as undefined and fails the number check below.
    if (length != 2) return std::unexpected(throw_type_error(ctx, kDecayClampShape));
    float bounds[2] = {0, 0};
    for (uint32_t i = 0; i < 2; ++i) {
      Value item(ctx, JS_GetPropertyUint32(ctx, clamp->get(), i));
      if (item.is_exception()) return std::unexpected(dom::Pending{});
      const std::optional<double> n = number_of(item.get());
      if (!n) return std::unexpected(throw_conversion(ctx, item.get(), "f64"));
      bounds[i] = static_cast<float>(*n);
    }
    d.clamp = std::pair(bounds[0], bounds[1]);
  }
  QEL_READ(v, optional_number(ctx, config, "bounce"));
  d.bounce = v.value_or(0.0f);
  QEL_READ(d.frame_rate, optional_number(ctx, config, "frameRate"));
  return d;
}

// A spring without any keys besides its type is valid: it heads for 0 with the default stiffness,
// damping and mass. Velocity and frame rate are handed on as not given instead of being filled in.
dom::JsResult<animation::DriveConfig> read_spring(JSContext* ctx, JSValueConst config) {
  animation::SpringDrive s;
  std::optional<float> v;
  QEL_READ(v, optional_number(ctx, config, "to"));
  s.to = v.value_or(0.0f);
  QEL_READ(v, optional_number(ctx, config, "stiffness"));
  s.stiffness = v.value_or(animation::kSpringDefaultStiffness);
  QEL_READ(v, optional_number(ctx, config, "damping"));
  s.damping = v.value_or(animation::kSpringDefaultDamping);
  QEL_READ(v, optional_number(ctx, config, "mass"));
  s.mass = v.value_or(animation::kSpringDefaultMass);
  QEL_READ(s.velocity, optional_number(ctx, config, "velocity"));
  QEL_READ(s.frame_rate, optional_number(ctx, config, "frameRate"));
  return s;
}

// The one drive that needs the budget, because its easing may be an array.
dom::JsResult<animation::DriveConfig> read_timing(JSContext* ctx, JSValueConst config, uint32_t& budget) {
  animation::TimingDrive t;
  std::optional<float> v;
  QEL_READ(v, optional_number(ctx, config, "to"));
  t.to = v.value_or(0.0f);
  QEL_READ(v, optional_number(ctx, config, "duration"));
  t.duration_ms = v.value_or(animation::kTimingDefaultMs);
  auto easing_value = get(ctx, config, "easing");
  if (!easing_value) return std::unexpected(easing_value.error());
  std::optional<Easing> easing;
  QEL_READ(easing, read_easing_guarded(ctx, easing_value->get(), budget));
  // An easing that is missing or not recognised ends here without an error, so a misspelt name
  // animates with ease-in-out. A spent budget or a throwing `easing` getter has already returned
  // above.
  t.easing = easing.value_or(Easing::preset(animation::Kind::EaseInOut));
  QEL_READ(v, optional_number(ctx, config, "delay"));
  t.delay_ms = v.value_or(0.0f);
  QEL_READ(t.frame_rate, optional_number(ctx, config, "frameRate"));
  return t;
}

#undef QEL_READ

}  // namespace

dom::JsResult<animation::DriveConfig> read_drive_config(JSContext* ctx, JSValueConst config, uint32_t& budget) {
  // Arrays and functions pass this test, and are then turned away by required_string unless they
  // carry a string `type`.
  if (!is_object_like(config)) return std::unexpected(throw_type_error(ctx, kConfigNotObject));
  auto type = required_string(ctx, config, "type");
  if (!type) return std::unexpected(type.error());
  if (*type == "decay") return read_decay(ctx, config);
  if (*type == "spring") return read_spring(ctx, config);
  if (*type == "timing") return read_timing(ctx, config, budget);
  // The type comes from the script and may be of any length, so the finished message is cut.
  return std::unexpected(throw_type_error(ctx, cut_message(fmt::format(kUnknownAnimationType, *type))));
}

// --- Interpolations ------------------------------------------------------------------

animation::Extrapolate parse_extrapolate(std::string_view name) {
  // Only two names are tested; "clamp" and misspelt names share the last return.
  if (name == "extend") return animation::Extrapolate::Extend;
  if (name == "identity") return animation::Extrapolate::Identity;
  return animation::Extrapolate::Clamp;
}

dom::JsResult<std::variant<qel_core::messages::InterpolateOperands::Numbers,
                           qel_core::messages::InterpolateOperands::Colours>>
read_interpolation_output(JSContext* ctx, JSValueConst value, uint32_t& budget) {
  using Numbers = qel_core::messages::InterpolateOperands::Numbers;
  using Colours = qel_core::messages::InterpolateOperands::Colours;
  if (!is_array(ctx, value)) return std::unexpected(throw_type_error(ctx, kOutputNotArray));
  // Charged before the reserve below, so the length a script claims cannot size the allocation
  // until it has fitted the budget.
  auto length = charge_array_length(ctx, value, budget);
  if (!length) return std::unexpected(length.error());
  // Angles exist as a form only while reading. They are converted to degrees and land in Numbers,
  // so the result has two alternatives, not three. An empty array keeps the Numbers form.
  enum class Form { Numbers, Angles, Colours } form = Form::Numbers;
  if (*length > 0) {
    Value first(ctx, JS_GetPropertyUint32(ctx, value, 0));
    if (first.is_exception()) return std::unexpected(dom::Pending{});
    if (JS_IsString(first.get())) {
      auto text = text_of(ctx, first.get());
      if (!text) return std::unexpected(text.error());
      // The ending alone decides. "100grad" also ends in "rad", so it is taken for an angle and
      // fails later as an invalid angle, not as an invalid colour.
      const bool angle = text->size() >= 3 && (text->ends_with("deg") || text->ends_with("rad"));
      form = angle ? Form::Angles : Form::Colours;
    }
  }
  Numbers numbers;
  Colours colours;
  if (form == Form::Colours) {
    colours.reserve(*length);
  } else {
    numbers.reserve(*length);
  }
  // Element 0 is read again here, so a getter on it runs twice. Its second value is checked like
  // the others and need not match the form chosen above.
  for (uint32_t i = 0; i < *length; ++i) {
    Value item(ctx, JS_GetPropertyUint32(ctx, value, i));
    if (item.is_exception()) return std::unexpected(dom::Pending{});
    if (form == Form::Numbers) {
      const std::optional<double> n = number_of(item.get());
      if (!n) return std::unexpected(throw_conversion(ctx, item.get(), "f64"));
      numbers.push_back(static_cast<float>(*n));
      continue;
    }
    // Forms do not mix: ["90deg", 45] throws at the second element, as [0, "red"] does in the
    // number branch.
    if (!JS_IsString(item.get())) return std::unexpected(throw_conversion(ctx, item.get(), "String"));
    auto text = text_of(ctx, item.get());
    if (!text) return std::unexpected(text.error());
    if (form == Form::Angles) {
      const std::optional<float> degrees = angle_degrees(*text);
      if (!degrees) return std::unexpected(throw_type_error(ctx, cut_message(fmt::format(kInvalidAngle, *text))));
      numbers.push_back(*degrees);
    } else {
      const std::optional<qel_core::css::PackedColor> colour = qel_core::css::parse_color(*text);
      if (!colour) return std::unexpected(throw_type_error(ctx, kInvalidColour));
      colours.push_back(*colour);
    }
  }
  if (form == Form::Colours) return colours;
  return numbers;
}

}  // namespace qel_js::protocol
