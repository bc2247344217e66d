/*
 * Creates the canvas element and turns its `draw` prop into queued display lists. `js_canvas`
 * makes the node and a size signal that holds null, then sets up a layout handler that writes the
 * signal and a render effect that reads it. A run that finds null ends before drawing; otherwise
 * `draw_callback` records the calls in a new context, freezes it and passes the cells to
 * `send_drawing`. Raw `JSValue`s change owner along that path, so the order of steps matters
 * wherever one is freed or handed on.
 */
#include "qel_js/canvas/draw_cycle.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "qel_core/messages/element_kinds.h"
#include "qel_core/messages/op_record.h"
#include "qel_js/canvas/classes.h"
#include "qel_js/canvas/convert.h"
#include "qel_js/context/handles.h"
#include "qel_js/context/state.h"
#include "qel_js/dom/children.h"
#include "qel_js/dom/dom.h"
#include "qel_js/host/host.h"
#include "qel_js/ui/signals.h"
#include "qel_util/panic.h"

namespace qel_js::canvas {

namespace {

namespace messages = qel_core::messages;
namespace paint = qel_core::paint;
using handles::HeldValue;
using handles::Value;

constexpr std::uint8_t kLayoutEvent = 15;

// JS_GetException takes the pending exception out of the context and gives the caller ownership,
// so freeing it both clears the context and avoids a leak.
void drop_exception(JSContext* ctx) { JS_FreeValue(ctx, JS_GetException(ctx)); }

// The number at `object.name`, NaN when the object is missing or the
// conversion throws (the exception is cleared).
double number_at(JSContext* ctx, JSValueConst object, const char* name) {
  if (!JS_IsObject(object)) return std::numeric_limits<double>::quiet_NaN();
  Value v(ctx, JS_GetPropertyStr(ctx, object, name));
  double d = 0;
  if (v.is_exception() || JS_ToFloat64(ctx, &d, v.get()) < 0) {
    drop_exception(ctx);
    return std::numeric_limits<double>::quiet_NaN();
  }
  return d;
}

// The layout handler: data[0] the size signal, data[1] the props. The size
// is written only when it changed; `onLayout`, when given, hears the event.
JSValue layout_callback(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv, int, JSValueConst* data) noexcept {
  state::JsContextState& st = dom::context_state_or_stop(ctx);
  JSValueConst event = argc > 0 ? argv[0] : JS_UNDEFINED;
  // The event's laid-out rectangle, `layout` {origin, size}.
  Value layout(ctx, JS_IsObject(event) ? JS_GetPropertyStr(ctx, event, "layout") : JS_UNDEFINED);
  // A getter that throws is treated like a missing property. The exception has to go before more
  // script API calls are made; the chain then goes on with a non-object and ends in NaN.
  if (layout.is_exception()) drop_exception(ctx);
  Value size(ctx, JS_IsObject(layout.get()) ? JS_GetPropertyStr(ctx, layout.get(), "size") : JS_UNDEFINED);
  if (size.is_exception()) drop_exception(ctx);
  const double width = number_at(ctx, size.get(), "width");
  const double height = number_at(ctx, size.get(), "height");
  if (std::optional<signals::ReactiveHandle> h = signals::live_signal(ctx, st, data[0])) {
    Value old(ctx, signals::current_value(ctx, st, *h));
    // The signal starts as null, so the object test makes the first layout count as a change
    // whatever its size. After that both numbers have to match for the write to be skipped.
    const bool same = JS_IsObject(old.get()) && number_at(ctx, old.get(), "width") == width &&
                      number_at(ctx, old.get(), "height") == height;
    if (!same) {
      Value next(ctx, JS_NewObject(ctx));
      // JS_SetPropertyStr takes ownership of the value it is given, so the two numbers need no
      // freeing, even on failure.
      if (next.is_exception() || JS_SetPropertyStr(ctx, next.get(), "width", size_number(ctx, width)) < 0 ||
          JS_SetPropertyStr(ctx, next.get(), "height", size_number(ctx, height)) < 0) {
        return signals::finish_call(ctx, st, JS_EXCEPTION);
      }
      signals::write_signal(ctx, st, *h, next.get());
    }
  }
  JSValue result = JS_UNDEFINED;
  if (JS_IsObject(data[1])) {
    // The handler is looked up at each event, after the size was written. If it throws, the new
    // size therefore stands and the exception goes out through `finish_call`.
    Value on_layout(ctx, JS_GetPropertyStr(ctx, data[1], "onLayout"));
    if (on_layout.is_exception()) {
      result = JS_EXCEPTION;
    } else if (JS_IsFunction(ctx, on_layout.get())) {
      JSValueConst args[1] = {event};
      result = JS_Call(ctx, on_layout.get(), JS_UNDEFINED, 1, args);
    }
  }
  return signals::finish_call(ctx, st, result);
}

// The DrawImage sources, each once, in order of first use.
std::vector<std::string> image_sources(const paint::DisplayList& list) {
  std::vector<std::string> out;
  for (const paint::CanvasOp& op : list.ops) {
    if (op.kind != paint::OpKind::DrawImage || !op.payload) continue;
    // The payload has no type of its own; the check on `kind` above is what makes this cast valid.
    const auto* image = static_cast<const paint::CanvasImageDraw*>(op.payload.get());
    if (!image->uri) continue;
    if (std::find(out.begin(), out.end(), *image->uri) == out.end()) out.push_back(*image->uri);
  }
  return out;
}

// Steps after the draw call: the limit, the conversion, the kept values and
// the queued list. Answers undefined or the exception marker (pending).
JSValue send_drawing(JSContext* ctx, state::JsContextState& st, JSValueConst node, const SharedCells& snapshot,
                     std::vector<JSValue> retained) {
  const std::uint64_t limit = st.shared->canvas_value_limit;
  // A drawing of exactly the limit passes. `retained` holds owned raw values, so this early exit
  // has to free them itself.
  if (snapshot->size() > limit) {
    for (JSValue v : retained) JS_FreeValue(ctx, v);
    return host::stop_with_message(ctx, *st.shared, fmt::format(fmt::runtime(kValueLimitMessage), snapshot->size(), limit));
  }
  auto converted = convert_calls(*snapshot, snapshot->size());
  Value kept(ctx, JS_NewArray(ctx));
  if (kept.is_exception()) {
    for (JSValue v : retained) JS_FreeValue(ctx, v);
    return JS_EXCEPTION;
  }
  for (std::size_t i = 0; i < retained.size(); ++i) {
    // The array takes over each reference here, so from this point `retained` must not be freed
    // again.
    JS_SetPropertyUint32(ctx, kept.get(), static_cast<std::uint32_t>(i), retained[i]);
  }
  dom::NodeRecord* record = dom::node_of(st, node);
  if (record != nullptr) dom::keep_named_value(ctx, *record, "draw", kept.get());
  if (!converted) return JS_ThrowTypeError(ctx, "%s", error_message(converted.error()).c_str());
  auto drawing = std::make_shared<messages::CanvasDrawing>();
  // The sources are read before the next line moves the list away; swapped, this would scan an
  // emptied list.
  drawing->images = image_sources(*converted);
  drawing->display = std::move(*converted);
  const std::uint32_t id = record != nullptr ? record->id : 0;
  if (!dom::push_op(ctx, messages::OpRecord{messages::SetCanvasDisplayList{std::move(drawing), id}})) {
    return JS_EXCEPTION;
  }
  return JS_UNDEFINED;
}

// One run of the render effect.
JSValue draw_callback(JSContext* ctx, JSValueConst node, JSValueConst props, JSValueConst size_signal) {
  state::JsContextState& st = dom::context_state_or_stop(ctx);
  // Reading the signal inside the effect is what ties the effect to the size. It has to come
  // before the early return below, or a layout would not bring about a new run.
  Value size(ctx, JS_Call(ctx, size_signal, JS_UNDEFINED, 0, nullptr));
  if (size.is_exception()) return JS_EXCEPTION;
  if (!JS_IsObject(size.get())) return JS_UNDEFINED;
  Value context(ctx, new_context(ctx, size.get()));
  if (context.is_exception()) return JS_EXCEPTION;
  // The draw call; its exception is held aside while the calls it made
  // are sent.
  Value thrown;
  // A script can throw any value, undefined included, so `thrown` alone could not tell whether
  // `draw` failed.
  bool threw = false;
  {
    Value draw(ctx, JS_IsObject(props) ? JS_GetPropertyStr(ctx, props, "draw") : JS_UNDEFINED);
    Value result(ctx, draw.is_exception() ? JS_EXCEPTION : JS_UNDEFINED);
    if (!draw.is_exception()) {
      JSValueConst args[2] = {context.get(), size.get()};
      // A missing `draw` is undefined, and calling that throws, so it takes the same path as a
      // `draw` that throws by itself.
      result = Value(ctx, JS_Call(ctx, draw.get(), JS_UNDEFINED, 2, args));
    }
    if (result.is_exception()) {
      threw = true;
      // Taking the exception out leaves none pending, so the calls made while sending can raise
      // and report their own.
      thrown = Value(ctx, JS_GetException(ctx));
    }
  }
  size.reset();
  // Freezing: the cells become the snapshot, the retained values leave
  // the context with them.
  CallList* list = call_list(ctx, context.get());
  if (list == nullptr) qel_util::invariant_stop("a canvas context without its call list");
  list->frozen = true;
  list->snapshot = std::make_shared<const CellList>(std::move(list->cells));
  // A moved-from vector is valid but its contents are unspecified, so it is emptied explicitly.
  list->cells.clear();
  // The snapshot and the retained values are taken out before `context.reset()`, because `list`
  // belongs to the context and may go with it.
  SharedCells snapshot = list->snapshot;
  std::vector<JSValue> retained = std::exchange(list->retained, {});
  context.reset();
  JSValue sent = send_drawing(ctx, st, node, snapshot, std::move(retained));
  if (threw) {
    // A failure while sending is cleared so that the exception of `draw` is the one thrown.
    // JS_Throw takes ownership, hence the `release`.
    if (JS_IsException(sent)) drop_exception(ctx);
    return JS_Throw(ctx, thrown.release());
  }
  return sent;
}

}  // namespace

JSValue js_canvas(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv) noexcept {
  state::JsContextState& st = dom::context_state_or_stop(ctx);
  JSValueConst props = argc > 0 ? argv[0] : JS_UNDEFINED;
  dom::JsResult<JSValue> made = dom::create_element(ctx, qel_core::messages::element_kind::kCanvas);
  if (!made) return signals::finish_call(ctx, st, JS_EXCEPTION);
  Value node(ctx, *made);
  if (!dom::run_effect_closure(ctx, node.get(), props, {"draw", "onLayout"})) {
    return signals::finish_call(ctx, st, JS_EXCEPTION);
  }
  Value size(ctx, signals::new_signal_object(ctx, st, JS_NULL));
  if (size.is_exception()) return signals::finish_call(ctx, st, JS_EXCEPTION);
  {
    // The order has to match what `layout_callback` reads: the signal at 0, the props at 1.
    // JS_NewCFunctionData takes its own references, so a local array is enough.
    JSValueConst bound[2] = {size.get(), props};
    Value handler(ctx, JS_NewCFunctionData(ctx, layout_callback, 1, 0, 2, bound));
    dom::NodeRecord* record = dom::node_of(st, node.get());
    if (handler.is_exception() || record == nullptr ||
        !dom::set_event_handler(ctx, *record, kLayoutEvent, handler.get())) {
      return signals::finish_call(ctx, st, JS_EXCEPTION);
    }
  }
  // The effect outlives this call, while `argv` is merely borrowed, so it needs references of its
  // own. The shared pointer lets copies of the closure use one set.
  auto held = std::make_shared<std::array<HeldValue, 3>>();
  (*held)[0] = HeldValue::dup(ctx, node.get());
  (*held)[1] = HeldValue::dup(ctx, props);
  (*held)[2] = HeldValue::dup(ctx, size.get());
  auto effect = dom::create_render_effect(ctx, [held](JSContext* c) -> dom::JsResult<> {
    Value r(c, draw_callback(c, (*held)[0].get(), (*held)[1].get(), (*held)[2].get()));
    // The exception stays pending in the context; `Pending` just tells the effect's caller that it
    // is there.
    if (r.is_exception()) return std::unexpected(dom::Pending{});
    return {};
  });
  if (!effect) return signals::finish_call(ctx, st, JS_EXCEPTION);
  return signals::finish_call(ctx, st, node.release());
}

}  // namespace qel_js::canvas
