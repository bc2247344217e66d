/*
 * Keeps two lists of script callbacks in the context state and bridges each to a native handler on
 * the root node. `on` appends a callback and attaches the native handler when the list was empty;
 * the function it returns removes that entry by id and detaches the native handler once the list
 * is empty again. When the root's event fires, the native handler calls a snapshot of the list, so
 * callbacks can subscribe or unsubscribe while a dispatch is running.
 */
#include "qel_js/ui/back_handler.h"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "qel_core/messages/op_record.h"
#include "qel_core/records/event_kind.h"
#include "qel_core/records/node_id.h"
#include "qel_js/context/handles.h"
#include "qel_js/context/state.h"
#include "qel_js/dom/dom.h"
#include "qel_js/keymap/cleanup.h"
#include "qel_js/web/binding.h"

namespace qel_js::inline ui::back_handler {
namespace {

using qel_core::records::EventKind;
using qel_core::records::to_byte;

constexpr uint8_t kPress = to_byte(EventKind::BackPress);
constexpr uint8_t kProgress = to_byte(EventKind::BackProgress);

std::vector<state::RootHandler>& list_of(state::BackHandlerLists& lists, uint8_t kind) {
  return kind == kProgress ? lists.progress : lists.press;
}

// The handlers of `kind`, newest first, held for the calls (the lists are
// not borrowed while they run).
std::vector<handles::HeldValue> newest_first(JSContext* ctx, uint8_t kind) {
  // Each entry is duplicated, so a callback that is unsubscribed mid-dispatch stays alive and is
  // still called in this round; one added mid-dispatch waits for the next event. With A, B, C
  // subscribed in that order, the result is C, B, A.
  std::vector<handles::HeldValue> out;
  auto lists = state::context_state(ctx)->back_handlers.borrow_mut();
  const std::vector<state::RootHandler>& list = list_of(*lists, kind);
  for (auto it = list.rbegin(); it != list.rend(); ++it) out.push_back(handles::HeldValue::dup(ctx, it->handler.get()));
  return out;
}

// Sets or clears the root's handler of `kind`; nothing without a root.
bool set_root_handler(JSContext* ctx, uint8_t kind, JSValueConst handler) {
  dom::NodeRecord* root = dom::node_of(ctx, state::context_state(ctx)->root_node.get());
  // A missing root counts as success, so false means that setting the handler failed, which
  // callers turn into JS_EXCEPTION.
  return root == nullptr || dom::set_event_handler(ctx, *root, kind, handler).has_value();
}

// data[0] the id, data[1] the event kind.
JSValue unsubscribe(JSContext* ctx, JSValueConst, int, JSValueConst*, int, JSValueConst* data) noexcept {
  uint32_t id = 0;
  uint32_t kind = 0;
  if (JS_ToUint32(ctx, &id, data[0]) < 0 || JS_ToUint32(ctx, &kind, data[1]) < 0) return JS_EXCEPTION;
  const uint8_t event = kind == kProgress ? kProgress : kPress;
  // Declared outside the block so that the callback's reference is released only after the borrow
  // has ended, as freeing a function can free whatever it closes over.
  std::optional<state::RootHandler> removed;
  bool empty = false;
  {
    auto lists = state::context_state(ctx)->back_handlers.borrow_mut();
    std::vector<state::RootHandler>& list = list_of(*lists, event);
    auto it = std::find_if(list.begin(), list.end(), [id](const state::RootHandler& h) { return h.id == id; });
    // A repeated call finds no entry and does nothing, which matters because the script and the
    // component's cleanup can both call this function.
    if (it == list.end()) return JS_UNDEFINED;
    removed = std::move(*it);
    list.erase(it);
    empty = list.empty();
  }
  if (empty && !set_root_handler(ctx, event, JS_UNDEFINED)) return JS_EXCEPTION;
  return JS_UNDEFINED;
}

JSValue on(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv) noexcept {
  dom::JsResult<std::string> name = web::value_to_string(ctx, argc > 0 ? argv[0] : JS_UNDEFINED);
  // Drops the exception left by the failed conversion, so that the TypeError below is the one the
  // script sees.
  if (!name) JS_FreeValue(ctx, JS_GetException(ctx));
  if (!name || (*name != "press" && *name != "progress")) return JS_ThrowTypeError(ctx, "%s", kEventExpected);
  JSValueConst handler = argc > 1 ? argv[1] : JS_UNDEFINED;
  if (!JS_IsFunction(ctx, handler)) return JS_ThrowTypeError(ctx, "%s", kFunctionExpected);
  const uint8_t kind = *name == "press" ? kPress : kProgress;
  state::JsContextState* st = state::context_state(ctx);
  const uint32_t id = ++st->root_handler_counter;
  bool first = false;
  {
    auto lists = st->back_handlers.borrow_mut();
    std::vector<state::RootHandler>& list = list_of(*lists, kind);
    // Read before the push: only the first entry of a kind attaches the root handler, later ones
    // share it.
    first = list.empty();
    list.push_back({id, handles::HeldValue::dup(ctx, handler)});
  }
  if (first) {
    handles::Value root_handler(ctx, kind == kPress ? JS_NewCFunction(ctx, on_back_press, "onBackPress", 0)
                                                    : JS_NewCFunction(ctx, on_back_progress, "onBackProgress", 1));
    if (root_handler.is_exception() || !set_root_handler(ctx, kind, root_handler.get())) return JS_EXCEPTION;
  }
  // Both values are plain integers, so they need no freeing; `unsubscribe` reads them back in this
  // order.
  JSValue data[2] = {JS_NewUint32(ctx, id), JS_NewUint32(ctx, kind)};
  JSValue off = JS_NewCFunctionData(ctx, unsubscribe, 0, 0, 2, data);
  if (JS_IsException(off)) return off;
  // A handler added by a component goes when the component is disposed.
  keymap::register_cleanup(ctx, off);
  return off;
}

}  // namespace

bool install_on(JSContext* ctx, JSValueConst object) {
  return JS_SetPropertyStr(ctx, object, "on", JS_NewCFunction(ctx, on, "on", 2)) >= 0;
}

JSValue on_back_press(JSContext* ctx, JSValueConst, int, JSValueConst*) noexcept {
  for (const handles::HeldValue& handler : newest_first(ctx, kPress)) {
    handles::Value result(ctx, JS_Call(ctx, handler.get(), JS_UNDEFINED, 0, nullptr));
    if (result.is_exception()) return JS_EXCEPTION;
    // A truthy result ends the dispatch: with C, B, A, if B returns true, A is not called and no
    // Back command is pushed.
    if (JS_ToBool(ctx, result.get()) > 0) return JS_UNDEFINED;
  }
  // Nobody took it: the platform's own back behaviour.
  namespace op = qel_core::messages;
  if (!dom::push_op(ctx, op::OpRecord{op::ViewCommand{op::ViewCommandKind::Back, qel_core::records::kRootNode, {}}})) {
    return JS_EXCEPTION;
  }
  return JS_UNDEFINED;
}

JSValue on_back_progress(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv) noexcept {
  JSValueConst event = argc > 0 ? argv[0] : JS_UNDEFINED;
  std::optional<handles::Value> kept;
  for (const handles::HeldValue& handler : newest_first(ctx, kProgress)) {
    JSValue arg = event;
    handles::Value result(ctx, JS_Call(ctx, handler.get(), JS_UNDEFINED, 1, &arg));
    if (!result.is_exception()) continue;
    handles::Value error = handles::take_exception(ctx);
    // An uncatchable error, such as an interrupt, ends the loop at once and takes precedence over
    // an error kept earlier.
    if (JS_IsUncatchableError(error.get())) return JS_Throw(ctx, error.release());
    // Only the first error is kept, and the remaining handlers still run. If C throws E1 and A
    // throws E2, B runs too and E1 is rethrown after the loop.
    if (!kept) kept = std::move(error);
  }
  if (kept) return JS_Throw(ctx, kept->release());
  return JS_UNDEFINED;
}

}  // namespace qel_js::ui::back_handler
