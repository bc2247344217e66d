// The prop decoding entry: a prop name and a script value become the one
// node command that expresses them (a SetNativeProp with its decoded prop
// value, an event-listening command), nothing, or an error.
//
// `decode_native_prop` knows the native prop names whose values the small
// decoders read (text input keywords and texts, scroll and list records,
// accessibility records, shared-element transitions) and the grouped props
// among them (scroll view insets, offsets and snap points; accessibility
// value, state and level). Every other name is "not a native prop" for now:
// the caller tries the event names and then warns "unsupported prop `{}`".
//
// Decoding never fails on a wrong value: each name has a default, a reset
// or a queue-nothing outcome. Warnings that the value decoders produce are
// collected in the decode context and reported by `decode_prop` through the
// context's sink. Engine thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "qel_core/element/prop.h"
#include "qel_core/op_record/op_record.h"
#include "qel_js/dom.h"
#include "qel_js/protocol_warnings.h"
#include "quickjs.h"

namespace qel_js::protocol {

using qel_core::element::prop::PropValue;

inline constexpr const char* kUnsupportedProp = "unsupported prop `{}`";
inline constexpr uint32_t kElementBudget = 1'048'576;

// Which kind-specific names an element kind accepts; 0 accepts every name.
uint32_t prop_target_mask(uint8_t element_kind);
// Whether an element with `mask` accepts names of bit `bit`.
constexpr bool accepts(uint32_t mask, unsigned bit) { return mask == 0 || (mask & (1u << bit)) != 0; }

// What a prop decoder is lent for one value.
struct DecodeContext {
  std::vector<std::string> warnings;
  uint32_t mask = 0;
  uint32_t budget = kElementBudget;
};

struct NotNative {
  friend bool operator==(NotNative, NotNative) = default;
};
struct Nothing {
  friend bool operator==(Nothing, Nothing) = default;
};
using NativePropOutcome = std::variant<NotNative, Nothing, PropValue>;

NativePropOutcome decode_native_prop(JSContext* ctx, std::string_view name, JSValueConst value, DecodeContext& dc);

// The outcome of decoding a prop: a command to queue, or nothing.
using PropCommand = std::optional<qel_core::op_record::OpRecord>;

// The prop decoding entry for `node` of `element_kind`. "$" names become
// native component props (kind 4 for an animated value, kind 3 with the
// value's JSON tree, or without one for undefined); "style" becomes its
// SetStyle (the bound values are not kept: dom::set_prop keeps them on the
// node); other names go to
// `decode_native_prop`, whose warnings are reported through `sink`; a name
// that is not native is an event name (listening only for the boolean true)
// or is reported as kUnsupportedProp. Fails only with a pending exception.
dom::JsResult<PropCommand> decode_prop(JSContext* ctx, dom::NodeId node, uint8_t element_kind, std::string_view name,
                                       JSValueConst value, WarningSink& sink);

}  // namespace qel_js::protocol
