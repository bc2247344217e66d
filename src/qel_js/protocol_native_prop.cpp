/*
 * Turns one prop of an element into at most one command for its node. `decode_prop` is the entry:
 * it handles names starting with '$' and `style` itself, then asks `decode_native_prop`, then the
 * event table, and warns about a name that nobody claims. The native decoder picks a value decoder
 * by name and packs the result as a kind, an optional sub-kind and a payload. It logs nothing
 * itself: its warnings gather in the `DecodeContext` and `decode_prop` passes them to the sink.
 */
#include "qel_js/protocol_native_prop.h"

#include <array>
#include <memory>

#include <fmt/format.h>

#include "qel_core/prop_value/prop_value.h"
#include "qel_js/protocol_json.h"
#include "qel_js/protocol_layout.h"
#include "qel_js/protocol_style.h"
#include "qel_js/protocol_transition.h"
#include "qel_js/protocol_values.h"

namespace qel_js::protocol {

namespace {

using qel_core::element::prop::SharedText;
using qel_core::prop_value::PropKind;
namespace pv = qel_core::prop_value;

// Indexed by ElementKind 0 to 22.
constexpr std::array<uint32_t, 23> kTargetMasks = {
    0x2001, 0x3,   0x5,   0x19,   0x29,    0x1,     0x41,    0x1,    0x81,    0x101,   0x1,    0x801,
    0x1,    0x201, 0x401, 0x1,    0x1,     0x26001, 0x4E001, 0x16001, 0xC001, 0x14001, 0x2001};

// A bit position, not a mask: it is tested as 1 << 6, or 0x40, which among the entries above only
// 0x41 at index 6 contains.
constexpr unsigned kBitInput = 6;
constexpr unsigned kBitTransitions = 16;

// The type of the argument selects the payload's alternative, which is why callers convert to
// `int64_t` or `double` explicitly. The name stays unset; only the '$' props in `decode_prop` fill
// it in.
PropValue make(PropKind kind, qel_core::element::prop::PropPayload payload, uint8_t sub_kind = 0) {
  PropValue v;
  v.kind = pv::to_byte(kind);
  v.sub_kind = sub_kind;
  v.payload = std::move(payload);
  return v;
}

template <class T>
std::shared_ptr<const void> record(T value) {
  // The pointer loses the type T but still destroys the object as a T. A reader has only the kind
  // and sub-kind to tell what to cast it back to, so the record type behind a given pair must not
  // change on one side alone.
  return std::make_shared<const T>(std::move(value));
}

SharedText shared(std::string text) { return std::make_shared<const std::string>(std::move(text)); }

// No text becomes an empty payload, which stays distinct from a payload holding an empty string.
qel_core::element::prop::PropPayload optional_text(std::optional<SharedText> text) {
  if (!text) return std::monostate{};
  return std::move(*text);
}

// A keyword code with its not-valid code replaced.
int64_t code_or(uint8_t code, uint8_t not_valid, uint8_t replacement) {
  // The not-valid code is a parameter because the decoders differ: most use 255, but paste
  // behavior, alignment and viewport use 2. With 255 and 0, the code 3 stays 3 and 255 becomes 0.
  return code == not_valid ? replacement : code;
}

bool is_number(JSValueConst v) { return JS_IsNumber(v); }

// OPTNUM of a property with negatives and NaN raised to 0.
qel_core::element::prop::PropPayload optional_non_negative(std::optional<float> value) {
  if (!value) return std::monostate{};
  // NaN > 0 is false, so NaN also takes the 0 branch; `std::max(*value, 0.0f)` would let it
  // through.
  return static_cast<double>(*value > 0 ? *value : 0.0f);
}

// The scroll view group (kind 25) names whose values the scroll decoders read.
std::optional<PropValue> scroll_group(JSContext* ctx, std::string_view name, JSValueConst value) {
  // The names in this group share one kind, so the sub-kind alone tells the payloads apart: 2
  // holds a list of floats, 9 and 10 edge insets, 11 a point and 21 a plain number or nothing.
  if (name == "snapToOffsets") return make(PropKind::ScrollGroup, record(decode_offsets(ctx, value)), 2);
  if (name == "contentInset") return make(PropKind::ScrollGroup, record(decode_edge_insets(ctx, value)), 9);
  if (name == "scrollbarInset") return make(PropKind::ScrollGroup, record(decode_edge_insets(ctx, value)), 10);
  if (name == "contentOffset") return make(PropKind::ScrollGroup, record(decode_point(ctx, value)), 11);
  if (name == "refreshIndicator") {
    return make(PropKind::ScrollGroup, optional_non_negative(opt_number_prop(ctx, value, "height")), 21);
  }
  return std::nullopt;
}

// The accessibility group (kind 121) names whose values the accessibility
// decoders read.
std::optional<PropValue> accessibility_group(JSContext* ctx, std::string_view name, JSValueConst value) {
  if (name == "accessibilityValue") {
    auto decoded = decode_accessibility_value(ctx, value);
    if (!decoded) return make(PropKind::AccessibilityGroup, std::monostate{}, 2);
    // Tests whether `min` is present, not its value: {min: 0} gives sub-kind 1 and {now: 5} gives
    // 0. Sub-kind 2 above means there was no accessibility value to decode.
    const uint8_t sub = decoded->min ? 1 : 0;
    return make(PropKind::AccessibilityGroup, record(std::move(*decoded)), sub);
  }
  if (name == "accessibilityState") {
    return make(PropKind::AccessibilityGroup, record(decode_accessibility_state(ctx, value)), 8);
  }
  if (name == "accessibilityLevel") {
    return make(PropKind::AccessibilityGroup, record(decode_accessibility_level(ctx, value)), 14);
  }
  return std::nullopt;
}

}  // namespace

uint32_t prop_target_mask(uint8_t element_kind) {
  // A kind past the end of the table gets a mask with no bits set, not a read out of bounds.
  return element_kind < kTargetMasks.size() ? kTargetMasks[element_kind] : 0;
}

// Has three outcomes that the caller treats differently. A `PropValue` becomes a command,
// `Nothing` means the name is known but this value is dropped, and `NotNative` lets the caller go
// on to the event table. A new name must return one of the first two, or it ends up reported as
// unsupported.
NativePropOutcome decode_native_prop(JSContext* ctx, std::string_view name, JSValueConst value, DecodeContext& dc) {
  // Names of 1 or 2 bytes and of more than 37 bytes are never native.
  if (name.size() < 3 || name.size() > 37) return NotNative{};

  // Names shared between element kinds, decided by the element's mask.
  if (name == "value") {
    if (accepts(dc.mask, kBitTransitions)) return NotNative{};  // the transition value is not read here yet
    if ((dc.mask & (1u << kBitInput)) != 0) {
      // A value that is not a string becomes the empty text, so this prop always carries a text
      // payload.
      return make(PropKind::InputValue, shared(decode_text_value(ctx, value).value_or("")));
    }
    return NotNative{};
  }
  if (name == "placeholder") {
    if (accepts(dc.mask, kBitInput)) {
      return make(PropKind::Placeholder, shared(decode_text_value(ctx, value).value_or("")));
    }
    return NotNative{};  // the placeholder image of image elements is not read here yet
  }

  if (name == "class") {
    auto text = decode_shared_id(ctx, value);
    // Unlike `nativeID`, a missing or empty class is sent as an empty string and not as an empty
    // payload.
    return make(PropKind::Class, text ? std::move(*text) : shared(""));
  }

  // Text inputs.
  if (name == "defaultValue") return make(PropKind::DefaultValue, shared(decode_text_value(ctx, value).value_or("")));
  if (name == "keyboardType") return make(PropKind::KeyboardType, code_or(decode_keyboard_type(ctx, value), 255, 0));
  if (name == "keyboardAppearance") {
    return make(PropKind::KeyboardAppearance, code_or(decode_keyboard_appearance(ctx, value), 255, 0));
  }
  if (name == "returnKeyType") return make(PropKind::ReturnKeyType, code_or(decode_return_key_type(ctx, value), 255, 0));
  // No `code_or` here: a value that is not valid reaches the payload as whatever code the decoder
  // gave.
  if (name == "submitBehavior") return make(PropKind::SubmitBehavior, int64_t{decode_submit_behavior(ctx, value)});
  if (name == "pasteBehavior") return make(PropKind::PasteBehavior, code_or(decode_paste_behavior(ctx, value), 2, 0));
  if (name == "keyboardDismissMode") {
    return make(PropKind::KeyboardDismissMode, code_or(decode_keyboard_dismiss_mode(ctx, value), 255, 0));
  }
  if (name == "inputAccessoryViewID") {
    return make(PropKind::InputAccessoryViewId, optional_text(decode_shared_id(ctx, value)));
  }
  if (name == "nativeID") return make(PropKind::NativeId, optional_text(decode_shared_id(ctx, value)));
  if (name == "autoComplete" || name == "textContentType") {
    return make(PropKind::TextContentType, code_or(decode_text_content_type(ctx, value, dc.warnings), 255, 0));
  }
  if (name == "selectedRange") {
    auto range = decode_selected_range(ctx, value);
    // A bad range produces no command at all, where most props here would send a default or an
    // empty payload.
    if (!range) return Nothing{};
    return make(PropKind::SelectedRange, record(*range));
  }

  // Scroll views and lists.
  if (name == "scrollbar") return make(PropKind::Scrollbar, record(decode_scrollbar(ctx, value)));
  if (name == "splice") return make(PropKind::Splice, record(decode_splice(ctx, value)));
  if (name == "alignment") return make(PropKind::Alignment, code_or(decode_alignment(ctx, value), 2, 0));
  if (name == "viewport") return make(PropKind::Viewport, code_or(decode_viewport(ctx, value), 2, 0));
  if (name == "contentStyle") return make(PropKind::ContentStyle, record(decode_content_style(ctx, value)));
  if (name == "viewabilityConfig") return make(PropKind::ViewabilityConfig, record(decode_viewability(ctx, value)));
  if (name == "stickyHeaderOffset") {
    // The number passes through float before it is stored as a double, so it carries f32
    // precision: 0.1 is stored as about 0.100000001.
    if (is_number(value)) return make(PropKind::StickyHeaderOffset, static_cast<double>(static_cast<float>(*number_of(value))));
    auto ref = decode_animated_ref(ctx, value);
    if (!ref) return Nothing{};
    return make(PropKind::StickyHeaderOffsetAnimated, record(*ref));
  }
  if (name == "scrollValue" || name == "pullValue") {
    const PropKind kind = name == "scrollValue" ? PropKind::ScrollValue : PropKind::PullValue;
    auto ref = decode_animated_ref(ctx, value);
    // Without a usable reference the prop is still sent, with an empty payload;
    // `stickyHeaderOffset` above sends nothing in that case.
    if (!ref) return make(kind, std::monostate{});
    return make(kind, record(*ref));
  }
  if (name == "maintainVisibleContentPosition") {
    pv::VisibleContentPosition position;
    // A value that is not an object skips both reads, and the record goes out with its defaults.
    if (JS_IsObject(value)) {
      if (auto a = get_opt_property(ctx, value, "animated")) {
        position.animated = JS_IsBool(a->get()) && JS_VALUE_GET_BOOL(a->get());
      }
      if (auto t = opt_number_prop(ctx, value, "autoscrollToBottomThreshold")) {
        // As in `optional_non_negative`, a negative threshold or NaN becomes 0, while an absent
        // one leaves the field untouched.
        position.autoscroll_to_bottom_threshold = *t > 0 ? *t : 0.0f;
      }
    }
    return make(PropKind::MaintainVisibleContentPosition, record(position));
  }
  if (name == "hitSlop") {
    if (is_number(value)) {
      const float v = static_cast<float>(*number_of(value));
      return make(PropKind::HitSlop, record(pv::EdgeInsets{v, v, v, v}));
    }
    return make(PropKind::HitSlop, record(decode_edge_insets(ctx, value)));
  }
  if (name == "scrollEdgeElement") {
    auto edge = decode_scroll_edge_element(ctx, value);
    if (!edge) return make(PropKind::ScrollEdgeElement, std::monostate{});
    return make(PropKind::ScrollEdgeElement, record(*edge));
  }
  if (name == "tooltip") return make(PropKind::Tooltip, record(decode_node_ref(ctx, value)));
  if (auto grouped = scroll_group(ctx, name, value)) return std::move(*grouped);

  // Accessibility.
  if (auto grouped = accessibility_group(ctx, name, value)) return std::move(*grouped);

  // Shared-element transitions.
  if (name == "sharedTransition") {
    // Undefined and null send an empty payload; any other value goes to the transition decoder
    // with the default duration.
    if (JS_IsUndefined(value) || JS_IsNull(value)) return make(PropKind::SharedTransition, std::monostate{});
    return make(PropKind::SharedTransition, record(decode_transition(ctx, value, kDefaultTransitionDuration)));
  }
  return NotNative{};
}

// The order of the steps decides who owns a name: '$' names, then `style`, native props, events,
// and last the warning. An empty `PropCommand` is a success that changes nothing; errors come only
// from converting a '$' value or from building the style.
dom::JsResult<PropCommand> decode_prop(JSContext* ctx, dom::NodeId node, uint8_t element_kind, std::string_view name,
                                       JSValueConst value, WarningSink& sink) {
  namespace op = qel_core::op_record;
  auto command = [&](PropValue prop) -> PropCommand {
    return op::OpRecord{op::SetNativeProp{node, std::move(prop)}};
  };
  // Taken before the native lookup, so neither its name lengths nor the element's mask apply. The
  // '$' is cut off: "$width" is stored as "width".
  if (!name.empty() && name[0] == '$') {
    PropValue prop;
    prop.name = shared(std::string(name.substr(1)));
    // Must be asked first, since a value without an animated id falls through to the general
    // conversion below.
    if (auto id = animated_value_id(ctx, value)) {
      prop.kind = pv::to_byte(PropKind::NativeAnimatedProp);
      prop.payload = int64_t{*id};
      return command(std::move(prop));
    }
    prop.kind = pv::to_byte(PropKind::NativeComponentProp);
    // Undefined leaves the payload unset, while null is converted like other values.
    if (!JS_IsUndefined(value)) {
      auto tree = js_to_native_value(ctx, value);
      if (!tree) return std::unexpected(tree.error());
      prop.payload = record(std::move(*tree));
    }
    return command(std::move(prop));
  }
  if (name == "style") {
    auto style = make_set_style(ctx, node, value, sink);
    if (!style) return std::unexpected(style.error());
    return PropCommand{op::OpRecord{std::move(*style)}};
  }
  DecodeContext dc;
  dc.mask = prop_target_mask(element_kind);
  NativePropOutcome outcome = decode_native_prop(ctx, name, value, dc);
  // Done before the outcome is looked at, so warnings come through even when the prop itself
  // yields no command.
  for (std::string& text : dc.warnings) warn_once(sink, std::move(text));
  if (auto* prop = std::get_if<PropValue>(&outcome)) return command(std::move(*prop));
  // Returns before the event table and the final warning, so a known name with a bad value is not
  // reported as unsupported.
  if (std::holds_alternative<Nothing>(outcome)) return PropCommand{};
  const uint8_t event = event_prop_kind(name);
  if (event != kNotAnEventProp) {
    // Only the boolean true turns listening on; 1, a function or any other value gives 0.
    const uint8_t listening = JS_IsBool(value) && JS_VALUE_GET_BOOL(value) ? 1 : 0;
    return PropCommand{op::OpRecord{op::SetEventListening{node, event, listening}}};
  }
  // Names that merely look like events, such as "onFoo", end here too, because the event table
  // matches whole names.
  warn_once(sink, fmt::format(kUnsupportedProp, name));
  return PropCommand{};
}

}  // namespace qel_js::protocol
