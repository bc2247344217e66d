#include "qel_js/dom/node_methods.h"

#include <string_view>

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
  if (method == "measure") return measure(ctx, *id, Kind::Measure);
  if (method == "measureScrollPosition") return measure(ctx, *id, Kind::MeasureScrollPosition);
  return JS_ThrowTypeError(ctx, "%s", kNotANode);
}

}  // namespace qel_js::dom
