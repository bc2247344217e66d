// The prop decoding entry: a prop name and a script value become the one
// node command that expresses them (a SetNativeProp with its decoded prop
// value, a SetStyle, an event-listening command), nothing, or an error.
//
// `decode_native_prop` knows the whole native vocabulary: about two hundred
// names, each mapped to one PropValue kind (the grouped kinds with their
// sub-kind), a few decided by the element kind's target mask. The name
// lookup branches on the name's length and then compares whole machine
// words with the few names of that length; nothing is hashed or allocated
// before a name matched. A decoder reads only the properties it names.
//
// Decoding never fails on a wrong value: each name has a default, a reset
// or a queue-nothing outcome. Warnings that the value decoders produce are
// collected in the decode context and reported by `decode_prop` through the
// context's sink. A script exception raised while an array's length was
// read is held in the context's error slot: `decode_prop` then reports the
// warnings, drops the decoded prop and rethrows it. Engine thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "qel_core/messages/prop.h"
#include "qel_core/messages/op_record.h"
#include "qel_js/dom/dom.h"
#include "qel_js/ui/image_sources.h"
#include "qel_js/protocol/warnings.h"
#include "quickjs.h"

namespace qel_js::protocol {

using qel_core::messages::PropValue;

inline constexpr const char* kUnsupportedProp = "unsupported prop `{}`";
inline constexpr const char* kUnknownRole = "unknown role `{}`";
inline constexpr const char* kControlNotRef = "accessibilityControls[{}]: expected a view ref";
// `class` takes a text of class names (the empty one clears it, as no
// value does: undefined, null, false); anything else is said with its value
// and clears it too.
inline constexpr const char* kClassNotText = "class: expected a text of class names, got {}";
// `classList` takes an object whose keys are class names, each applied
// while its value is truthy; no value clears it. Anything else (an array,
// a function, a text) is said with its kind, once, and clears it: the keys
// of an array are its indices, and a function is not called.
inline constexpr const char* kClassListNotObject =
    "classList: expected an object of class names to true or false, got {}";
inline constexpr const char* kControlsShape = "accessibilityControls: expected a view ref or an array of view refs";

// Which kind-specific names an element kind accepts; 0 accepts every name.
uint32_t prop_target_mask(uint8_t element_kind);
// Whether an element with `mask` accepts names of bit `bit`.
constexpr bool accepts(uint32_t mask, unsigned bit) { return mask == 0 || (mask & (1u << bit)) != 0; }

// What a prop decoder is lent for one value.
struct DecodeContext {
  std::vector<std::string> warnings;
  uint32_t mask = 0;
  // The first script exception raised while an array length was read (or
  // the RangeError of an array past the budget), and the budget of array
  // items and JSON entries that the whole decode shares.
  image_sources::ErrorSlot error;
  // Whether "mod" in `captureKeys` keystrokes is the command key.
  bool mod_is_command = false;
};

struct NotNative {
  friend bool operator==(NotNative, NotNative) = default;
};
struct Nothing {
  friend bool operator==(Nothing, Nothing) = default;
};
using NativePropOutcome = std::variant<NotNative, Nothing, PropValue>;

NativePropOutcome decode_native_prop(JSContext* ctx, std::string_view name, JSValueConst value, DecodeContext& dc);

// The vocabulary's lookup alone: the index of the name's entry, or -1.
// Exposed for measuring.
int native_name_index(std::string_view name);
// Every name of the vocabulary, in table order.
std::vector<std::string_view> native_prop_names();

// Whether "mod" means the command key for the context's platform: ios and
// macos yes; android, windows and linux no; other platforms no.
bool mod_is_command(uint8_t platform);
// Whether "mod" in the context's `captureKeys` keystrokes is the command
// key: from the core's environment (`ambient::capture_keys_default`), else
// from the context's platform.
bool mod_is_command_in(JSContext* ctx);

// The outcome of decoding a prop: a command to queue, or nothing.
using PropCommand = std::optional<qel_core::messages::OpRecord>;

// The prop decoding entry for `node` of `element_kind`. "$" names become
// native component props (kind 4 for an animated value, kind 3 with the
// value's JSON tree, or without one for undefined); "style" becomes its
// SetStyle (the bound values are not kept: dom::set_prop keeps them on the
// node); other names go to `decode_native_prop`, whose warnings are
// reported through `sink`; a name that is not native is an event name
// (listening only for the boolean true) or is reported as kUnsupportedProp.
// Fails only with a pending exception.
dom::JsResult<PropCommand> decode_prop(JSContext* ctx, dom::NodeId node, uint8_t element_kind, std::string_view name,
                                       JSValueConst value, WarningSink& sink);

}  // namespace qel_js::protocol
