#include "qel_js/dom/node_methods.h"

#include <string>
#include <string_view>
#include <utility>

#include "qel_js/context/handles.h"
#include "qel_js/context/native_functions.h"
#include "qel_js/context/state.h"
#include "qel_js/dom/dom.h"
#include "qel_js/protocol/values.h"
#include "qel_js/ui/components.h"

namespace qel_js::dom {

namespace {

namespace op = qel_core::messages;
using Kind = op::ViewCommandKind;

enum class Read : uint8_t { Kept, Set, Invalid, Thrown };

// One alignment property of the options: undefined and null keep `out`.
Read read_alignment(JSContext* ctx, JSValueConst options, const char* name, uint8_t& out) {
  handles::Value value(ctx, JS_GetPropertyStr(ctx, options, name));
  if (value.is_exception()) return Read::Thrown;
  if (JS_IsUndefined(value.get()) || JS_IsNull(value.get())) return Read::Kept;
  const uint8_t code =
      protocol::keyword_code(ctx, value.get(), {{"start", 0}, {"center", 1}, {"end", 2}, {"nearest", 3}});
  if (code == 255) return Read::Invalid;
  out = code;
  return Read::Set;
}

// The type a script value holds, in the words of a type error.
const char* value_type_name(JSContext* ctx, JSValueConst value) {
  if (JS_IsString(value)) return "string";
  if (JS_IsBool(value)) return "boolean";
  if (JS_IsSymbol(value)) return "symbol";
  if (JS_IsBigInt(value)) return "bigint";
  if (JS_IsFunction(ctx, value)) return "function";
  if (JS_IsArray(value)) return "array";
  return "object";
}

// One number property of a command's options: undefined and null leave
// `out` none; a value of another type is an error text.
Read read_number_property(JSContext* ctx, JSValueConst options, const char* name, std::optional<double>& out,
                          std::string& error) {
  handles::Value value(ctx, JS_GetPropertyStr(ctx, options, name));
  if (value.is_exception()) return Read::Thrown;
  if (JS_IsUndefined(value.get()) || JS_IsNull(value.get())) return Read::Kept;
  if (const std::optional<double> number = protocol::number_of(value.get())) {
    out = *number;
    return Read::Set;
  }
  error = std::string("invalid type: ") + value_type_name(ctx, value.get()) + ", expected a number";
  return Read::Invalid;
}

// The options of `scrollToIndex`: the index (0 by default; negative and
// NaN give 0, values beyond the u32 range its largest, fractions cut), the
// view position and offset (none by default) and `animated` (true unless
// it is a boolean false). A value that is no object gives the defaults.
std::optional<op::ScrollIndexCommand> decode_scroll_to_index(JSContext* ctx, JSValueConst value,
                                                             std::string& error) {
  op::ScrollIndexCommand out;
  if (!JS_IsObject(value)) return out;
  std::optional<double> index, position, offset;
  for (auto [name, field] : {std::pair{"index", &index}, std::pair{"viewPosition", &position},
                             std::pair{"viewOffset", &offset}}) {
    const Read read = read_number_property(ctx, value, name, *field, error);
    if (read == Read::Thrown || read == Read::Invalid) return std::nullopt;
  }
  if (index) out.index = protocol::saturating_u32(static_cast<double>(static_cast<float>(*index)));
  if (position) out.view_position = static_cast<float>(*position);
  if (offset) out.view_offset = static_cast<float>(*offset);
  handles::Value animated(ctx, JS_GetPropertyStr(ctx, value, "animated"));
  if (animated.is_exception()) return std::nullopt;
  out.animated = !JS_IsBool(animated.get()) || JS_ToBool(ctx, animated.get());
  return out;
}

JSValue queue(JSContext* ctx, op::ViewCommand command) {
  if (!push_op(ctx, OpRecord{std::move(command)})) return JS_EXCEPTION;
  return JS_UNDEFINED;
}

JSValue measure(JSContext* ctx, NodeId node, Kind kind) {
  state::JsContextState& st = context_state_or_stop(ctx);
  const uint32_t call = native_functions::next_call_id(st.natives);
  if (!push_op(ctx, OpRecord{op::ViewCommand{kind, node, op::ViewOperand{call}}})) return JS_EXCEPTION;
  return components::new_call_promise(ctx, call);
}

}  // namespace

std::optional<op::RevealCommand> decode_reveal(JSContext* ctx, JSValueConst value) {
  op::RevealCommand out;
  if (JS_IsUndefined(value) || JS_IsNull(value)) return out;
  if (JS_IsObject(value)) {
    bool valid = true;
    for (auto [name, field] : {std::pair{"vertical", &out.vertical}, std::pair{"horizontal", &out.horizontal}}) {
      const Read read = read_alignment(ctx, value, name, *field);
      if (read == Read::Thrown) return std::nullopt;
      if (read == Read::Invalid) valid = false;
    }
    if (valid) {
      handles::Value animated(ctx, JS_GetPropertyStr(ctx, value, "animated"));
      if (animated.is_exception()) return std::nullopt;
      out.animated = !(JS_IsBool(animated.get()) && !JS_ToBool(ctx, animated.get()));
      return out;
    }
  }
  JS_ThrowTypeError(ctx, "%s", kRevealOptionsMessage);
  return std::nullopt;
}

JSValue call_node_method(JSContext* ctx, JSValueConst node, const char* name, int argc, JSValueConst* argv) {
  const std::optional<NodeId> id = node_id_of(ctx, node);
  if (!id) return JS_ThrowTypeError(ctx, "%s", kNotANode);
  const std::string_view method(name);
  if (method == "reveal") {
    const std::optional<op::RevealCommand> options = decode_reveal(ctx, argc > 0 ? argv[0] : JS_UNDEFINED);
    if (!options) return JS_EXCEPTION;
    return queue(ctx, op::ViewCommand{Kind::Reveal, *id, *options});
  }
  if (method == "scrollToIndex") {
    std::string error;
    const std::optional<op::ScrollIndexCommand> options =
        decode_scroll_to_index(ctx, argc > 0 ? argv[0] : JS_UNDEFINED, error);
    if (!options) {
      if (error.empty()) return JS_EXCEPTION;
      return JS_ThrowTypeError(ctx, "qel: scrollToIndex: %s", error.c_str());
    }
    return queue(ctx, op::ViewCommand{Kind::ScrollToIndex, *id, *options});
  }
  if (method == "measure") return measure(ctx, *id, Kind::Measure);
  if (method == "measureScrollPosition") return measure(ctx, *id, Kind::MeasureScrollPosition);
  return JS_ThrowTypeError(ctx, "%s", kNotANode);
}

}  // namespace qel_js::dom
