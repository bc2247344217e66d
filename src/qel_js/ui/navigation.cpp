/*
 * Implements navigation stacks, pages and dialogs as JavaScript functions over signals. A stack is
 * a signal holding an array of entry objects, each wrapping one route. Its operations write a new
 * array, and the list rendering turns entries into screens that can remove their own entry. Pages
 * and dialogs share the inset handling: a signal written by an event, a memo over it and a context
 * Provider around the children. A dialog is a memo giving a modal or null. Reads that should cause
 * a rebuild come first, and elements are then built with the observer suspended.
 */
#include "qel_js/ui/navigation.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <deque>
#include <string>
#include <unordered_map>
#include <vector>

#include "qel_js/animated/operations.h"
#include "qel_js/context/context_objects.h"
#include "qel_js/context/handles.h"
#include "qel_js/context/value_host.h"
#include "qel_core/animation/description.h"
#include "qel_js/context/state.h"
#include "qel_js/dom/children.h"
#include "qel_js/dom/dom.h"
#include "qel_js/dom/each.h"
#include "qel_js/dom/props.h"
#include "qel_js/protocol/style.h"
#include "qel_js/ui/environment.h"
#include "qel_js/ui/reactive_exports.h"
#include "qel_js/ui/signals.h"
#include "qel_util/panic.h"

namespace qel_js::inline ui::navigation {
namespace {

namespace reactive = qel_core::reactive;
using handles::Value;

// Index into the context state's `environment_memos`, as is the next one. Both must agree with the
// order in which that array is filled.
constexpr size_t kSafeAreaSlot = 1;
constexpr size_t kKeyboardSlot = 2;
constexpr uint8_t kOnDismiss = 21;
constexpr uint8_t kOnInsets = 24;
constexpr uint8_t kOnBackPress = 46;
// The name under which a screen node keeps the function that removes its stack entry.
// `page_from_value` stores it and `page_dismissed` looks it up.
constexpr const char* kDismissSlot = "$dismiss";

// The values travel as the `magic` number of one shared C function. The first six become methods
// of the stack object. kRemoveEntry is bound page by page in `render_page` and is not offered to
// scripts as a method.
enum StackOp : int { kPush = 0, kPop = 1, kPopToRoot = 2, kReplace = 3, kSetRoutes = 4, kRemove = 5, kRemoveEntry = 6 };

// The answer is borrowed from argv: the caller must not free it, and has to duplicate it to keep
// it.
JSValueConst nav_arg(int argc, JSValueConst* argv, int i) { return i < argc ? argv[i] : JS_UNDEFINED; }

// A value for which `node_of` finds a node does not count as a plain function, even if it can be
// called. That keeps a finished page from being called as though it still had to be computed.
bool plain_function(JSContext* ctx, JSValueConst value) {
  return JS_IsFunction(ctx, value) && dom::node_of(ctx, value) == nullptr;
}

// Reads an array into values; a non-array is empty. False (pending) over
// the reading budget.
bool read_array(JSContext* ctx, JSValueConst array, std::vector<Value>& out) {
  if (!JS_IsArray(array)) return true;
  uint32_t budget = dom::kChildrenBudget;
  auto length = protocol::charge_array_length(ctx, array, budget);
  if (!length) return false;
  // `length` has been charged against the budget by now, so the space reserved here is bounded by
  // it.
  out.reserve(*length);
  for (uint32_t i = 0; i < *length; ++i) {
    out.emplace_back(ctx, JS_GetPropertyUint32(ctx, array, i));
    // The failed item stays in `out` as the exception marker, so a caller must not use the list
    // after false.
    if (out.back().is_exception()) return false;
  }
  return true;
}

JSValue new_array(JSContext* ctx, std::vector<Value>& values) {
  Value array(ctx, JS_NewArray(ctx));
  if (array.is_exception()) return JS_EXCEPTION;
  // Each value is moved into the array. JS_SetPropertyUint32 takes ownership even when it fails,
  // so `release` is right in both cases, and the caller's vector is spent afterwards.
  for (uint32_t i = 0; i < values.size(); ++i)
    if (JS_SetPropertyUint32(ctx, array.get(), i, values[i].release()) < 0) return JS_EXCEPTION;
  return array.release();
}

// Wraps a route in an object of its own, which gives each screen an identity apart from its route.
// Pushing "a" twice makes two entries that strict comparison tells apart, and this is what lets a
// dismissed page remove itself and not its twin.
Value new_entry(JSContext* ctx, JSValueConst route) {
  Value entry(ctx, JS_NewObject(ctx));
  if (!entry.is_exception() && JS_SetPropertyStr(ctx, entry.get(), "route", JS_DupValue(ctx, route)) < 0)
    return Value(ctx, JS_EXCEPTION);
  return entry;
}

Value route_of(JSContext* ctx, JSValueConst entry) {
  // An entry that is not an object counts as having the route undefined, so reading it does not
  // throw.
  if (!JS_IsObject(entry)) return Value(ctx, JS_UNDEFINED);
  return Value(ctx, JS_GetPropertyStr(ctx, entry, "route"));
}

// setRoutes: reuses old entries by route, first come first served.
bool set_routes(JSContext* ctx, std::vector<Value>& entries, JSValueConst routes_value) {
  // `entries` is only read until the assignment at the end, so returning false on the way leaves
  // the caller's list as it was.
  std::vector<Value> routes;
  if (!read_array(ctx, routes_value, routes)) return false;
  std::unordered_map<std::string, std::deque<size_t>> by_text;
  std::unordered_map<const void*, std::deque<size_t>> by_object;
  std::vector<size_t> others;
  // Keeps a reference to each old route for the whole call. `by_object` uses bare object addresses
  // as keys, which stay unique only while those objects are alive.
  std::vector<Value> old_routes;
  // Sorts the old entries into three groups: string routes by text, object routes by address, and
  // the rest, such as numbers, in a plain list. The queues keep stack order. With old routes a, a,
  // b and new routes a, b, a, the result is the first entry, the third and the second, and nothing
  // new is made.
  for (size_t i = 0; i < entries.size(); ++i) {
    old_routes.push_back(route_of(ctx, entries[i].get()));
    if (old_routes.back().is_exception()) return false;
    JSValueConst r = old_routes.back().get();
    if (JS_IsString(r)) {
      handles::CString text(ctx, r);
      if (text.ok()) {
        by_text[text.str()].push_back(i);
        continue;
      }
      // The text could not be read. The pending exception is dropped and the entry goes to the
      // plain list below, where it is compared by value.
      JS_FreeValue(ctx, JS_GetException(ctx));
    } else if (JS_IsObject(r)) {
      by_object[JS_VALUE_GET_PTR(r)].push_back(i);
      continue;
    }
    others.push_back(i);
  }
  std::vector<Value> next;
  next.reserve(routes.size());
  for (const Value& route : routes) {
    std::optional<size_t> reused;
    std::deque<size_t>* queue = nullptr;
    // Tells a string or object route without a free old entry from a route that belongs in the
    // plain list. Without it, a new string route would be searched for among the numbers in vain.
    bool keyed = false;
    if (JS_IsString(route.get())) {
      handles::CString text(ctx, route.get());
      if (text.ok()) {
        keyed = true;
        if (auto it = by_text.find(text.str()); it != by_text.end()) queue = &it->second;
      } else {
        JS_FreeValue(ctx, JS_GetException(ctx));
      }
    } else if (JS_IsObject(route.get())) {
      keyed = true;
      if (auto it = by_object.find(JS_VALUE_GET_PTR(route.get())); it != by_object.end()) queue = &it->second;
    }
    if (keyed) {
      if (queue != nullptr && !queue->empty()) {
        reused = queue->front();
        // An entry is handed out once. For old routes a, a and new routes a, a, a the third finds
        // the queue empty and gets a new entry, so no entry object stands in the result twice.
        queue->pop_front();
      }
    } else {
      for (auto it = others.begin(); it != others.end(); ++it) {
        // Strict equality means that 1 does not match "1" and that NaN does not match itself, so a
        // NaN route gets a new entry at each call. The match is erased, again so that it cannot be
        // used twice.
        if (JS_IsStrictEqual(ctx, old_routes[*it].get(), route.get())) {
          reused = *it;
          others.erase(it);
          break;
        }
      }
    }
    if (reused) {
      // Takes another reference to the same entry object instead of wrapping the route again, so
      // the screen's identity lasts through the reordering.
      next.push_back(entries[*reused].clone());
    } else {
      next.push_back(new_entry(ctx, route.get()));
      if (next.back().is_exception()) return false;
    }
  }
  entries = std::move(next);
  return true;
}

// The stack operations: data[0] the entries signal, data[1] the entry of
// the internal removal.
JSValue stack_op(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv, int magic, JSValueConst* data) noexcept {
  state::JsContextState* st = state::context_state(ctx);
  std::optional<reactive::ReactiveHandle> h = st != nullptr ? signals::live_signal(ctx, *st, data[0]) : std::nullopt;
  // When the entries signal is no longer live, an operation does nothing and answers undefined. A
  // late call from an event handler therefore does not throw.
  if (!h) return JS_UNDEFINED;
  Value current(ctx, signals::current_value(ctx, *st, *h));
  // The operation changes this copy. An error in any branch returns before the signal is written,
  // so a failed operation leaves the stack unchanged.
  std::vector<Value> entries;
  if (!read_array(ctx, current.get(), entries)) return JS_EXCEPTION;
  JSValueConst a = nav_arg(argc, argv, 0);
  switch (magic) {
    case kPush: {
      // Refuses the push once the stack holds kStackLimit entries. The test comes before the entry
      // is made, so a refused push changes nothing.
      if (entries.size() > kStackLimit - 1) return JS_ThrowRangeError(ctx, "%s", kTooManyScreens);
      entries.push_back(new_entry(ctx, a));
      if (entries.back().is_exception()) return JS_EXCEPTION;
      break;
    }
    case kPop: {
      double n = 1;
      if (!JS_IsUndefined(a) && JS_ToFloat64(ctx, &n, a) < 0) return JS_EXCEPTION;
      // NaN and negative numbers count as 0 and fractions are cut off: pop(1.7) removes one screen
      // and pop(-3) none. A missing argument has kept the default of 1.
      const double count = std::isnan(n) || n < 0 ? 0 : std::trunc(n);
      if (!entries.empty()) {
        // Computed in doubles so that a huge or infinite count cannot wrap around in unsigned
        // arithmetic. With three entries pop(2) keeps 3 - 2 = 1, and pop(5) gives -2, which is
        // raised to 1: popping never removes the root screen.
        const double kept = std::max(static_cast<double>(entries.size()) - count, 1.0);
        entries.resize(static_cast<size_t>(kept));
      }
      break;
    }
    case kPopToRoot:
      if (entries.size() > 1) entries.resize(1);
      break;
    case kReplace:
      // On an empty stack there is nothing to drop, and replace acts like a push. Otherwise the
      // length stays the same, so no limit has to be checked.
      if (!entries.empty()) entries.pop_back();
      entries.push_back(new_entry(ctx, a));
      if (entries.back().is_exception()) return JS_EXCEPTION;
      break;
    case kSetRoutes:
      if (!set_routes(ctx, entries, a)) return JS_EXCEPTION;
      break;
    case kRemove:
      // Searches from the top down, so of several entries with an equal route the uppermost goes.
      // For routes a, b, a, remove("a") leaves a, b. Unlike pop it may take the last remaining
      // entry and leave the stack empty.
      for (size_t i = entries.size(); i-- > 0;) {
        Value route = route_of(ctx, entries[i].get());
        if (route.is_exception()) return JS_EXCEPTION;
        if (JS_IsStrictEqual(ctx, route.get(), a)) {
          entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(i));
          break;
        }
      }
      break;
    case kRemoveEntry:
    default:
      for (size_t i = 0; i < entries.size(); ++i) {
        // Compares the entry object itself, not its route. Two screens showing the same route are
        // told apart, and if the entry has already gone, nothing is removed.
        if (JS_IsStrictEqual(ctx, entries[i].get(), data[1])) {
          entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(i));
          break;
        }
      }
      break;
  }
  // Makes a new array instead of changing the current one, so anyone still holding the earlier
  // array sees the list as it was then.
  Value array(ctx, new_array(ctx, entries));
  if (array.is_exception()) return JS_EXCEPTION;
  signals::write_signal(ctx, *st, *h, array.get());
  return signals::finish_call(ctx, *st, JS_UNDEFINED);
}

JSValue make_stack_op(JSContext* ctx, JSValueConst entries, StackOp op, int length, JSValueConst entry = JS_UNDEFINED) {
  // The array may live on the stack because JS_NewCFunctionData takes references of its own to the
  // bound values.
  JSValue bound[2] = {entries, entry};
  return JS_NewCFunctionData(ctx, stack_op, length, op, 2, bound);
}

// The `routes` memo: each entry's route.
JSValue routes_of_entries(JSContext* ctx, JSValueConst, int, JSValueConst*, int, JSValueConst* data) noexcept {
  // Calling the signal inside the memo's computation is what subscribes the memo, so `routes`
  // follows each write to the entries.
  Value list(ctx, JS_Call(ctx, data[0], JS_UNDEFINED, 0, nullptr));
  if (list.is_exception()) return JS_EXCEPTION;
  std::vector<Value> entries;
  if (!read_array(ctx, list.get(), entries)) return JS_EXCEPTION;
  std::vector<Value> routes;
  for (const Value& e : entries) {
    routes.push_back(route_of(ctx, e.get()));
    if (routes.back().is_exception()) return JS_EXCEPTION;
  }
  return new_array(ctx, routes);
}

// The page-insets context, made once.
JSValue page_insets_context(JSContext* ctx) {
  state::JsContextState& st = dom::context_state_or_stop(ctx);
  // Made at the first use and then kept in the context state. Pages and `safe_area_insets` have to
  // share the same context object, or a value provided by a page would not be found. A failed
  // creation is not kept, so the next call tries again.
  if (JS_IsUndefined(st.page_insets_context.get())) {
    Value safe(ctx, safe_area(ctx));
    JSValue default_value = safe.get();
    Value made(ctx, reactive_exports::context(ctx, JS_UNDEFINED, 1, &default_value));
    if (made.is_exception()) return JS_EXCEPTION;
    st.page_insets_context = handles::HeldValue(std::move(made));
  }
  // Answers a new reference, which the caller has to free. The state keeps its own.
  return JS_DupValue(ctx, st.page_insets_context.get());
}

// The insets of a page: data[0] the insets signal, data[1] whether the top
// of the safe area is forced to 0.
JSValue page_insets(JSContext* ctx, JSValueConst, int, JSValueConst*, int, JSValueConst* data) noexcept {
  Value insets(ctx, JS_Call(ctx, data[0], JS_UNDEFINED, 0, nullptr));
  // Null is the signal's starting value and means that nothing has been reported yet. Any other
  // value, like an exception, is the answer as it stands.
  if (insets.is_exception() || !JS_IsNull(insets.get())) return insets.release();
  Value safe_value(ctx, safe_area(ctx));
  Value safe(ctx, JS_Call(ctx, safe_value.get(), JS_UNDEFINED, 0, nullptr));
  if (safe.is_exception() || !JS_ToBool(ctx, data[1])) return safe.release();
  Value out(ctx, JS_NewObject(ctx));
  if (out.is_exception()) return JS_EXCEPTION;
  // `top` is missing from this list because it is set to 0 below. A safe area of top 47, right 0,
  // bottom 34 and left 0 becomes top 0, right 0, bottom 34 and left 0. The copy also leaves the
  // safe area's own object, which others read, unchanged.
  for (const char* side : {"right", "bottom", "left"}) {
    if (JS_SetPropertyStr(ctx, out.get(), side, JS_IsObject(safe.get()) ? JS_GetPropertyStr(ctx, safe.get(), side) : JS_UNDEFINED) < 0)
      return JS_EXCEPTION;
  }
  if (JS_SetPropertyStr(ctx, out.get(), "top", JS_NewInt32(ctx, 0)) < 0) return JS_EXCEPTION;
  return out.release();
}

// The onInsets handler: data[0] the insets signal.
JSValue set_page_insets(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv, int, JSValueConst* data) noexcept {
  state::JsContextState& st = dom::context_state_or_stop(ctx);
  JSValueConst given = nav_arg(argc, argv, 0);
  Value out(ctx, JS_NewObject(ctx));
  if (out.is_exception()) return JS_EXCEPTION;
  // Copies the four known sides into a fresh object; a side that was not given becomes undefined.
  // Even a report that is not an object yields an object here, so the signal is no longer null and
  // the fallback to the safe area ends.
  for (const char* side : {"top", "right", "bottom", "left"}) {
    JSValue v = JS_IsObject(given) ? JS_GetPropertyStr(ctx, given, side) : JS_UNDEFINED;
    // The exception marker has to be caught before it reaches the property write, because it must
    // not be stored as a value.
    if (JS_IsException(v) || JS_SetPropertyStr(ctx, out.get(), side, v) < 0) return JS_EXCEPTION;
  }
  if (auto h = signals::live_signal(ctx, st, data[0])) signals::write_signal(ctx, st, *h, out.get());
  return signals::finish_call(ctx, st, JS_UNDEFINED);
}

// An event handler that looks the named prop up when the event comes:
// data[0] props, data[1] the name.
JSValue call_named_prop(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv, int, JSValueConst* data) noexcept {
  // `data` already has the layout `read_bound_prop` expects, props and then the name, so it is
  // passed on unchanged. Reading at event time means that a handler exchanged since the element
  // was made is the one that runs.
  Value handler(ctx, dom::read_bound_prop(ctx, JS_UNDEFINED, 0, nullptr, 0, data));
  if (handler.is_exception()) return JS_EXCEPTION;
  if (!JS_IsFunction(ctx, handler.get())) return JS_UNDEFINED;
  return JS_Call(ctx, handler.get(), JS_UNDEFINED, argc, argv);
}

// A dismissed page: data[0] the page node, data[1] props. The entry goes
// first, then the page's `onDismiss`.
JSValue page_dismissed(JSContext* ctx, JSValueConst, int, JSValueConst*, int, JSValueConst* data) noexcept {
  if (dom::NodeRecord* node = dom::node_of(ctx, data[0])) {
    for (const auto& [name, value] : node->rare().named_values) {
      if (name != kDismissSlot || !JS_IsFunction(ctx, value)) continue;
      // Calling the function removes the entry, which may tear down this page and drop the node's
      // reference to it. The duplicate keeps it alive for the length of the call.
      Value held(ctx, JS_DupValue(ctx, value));
      Value done(ctx, JS_Call(ctx, held.get(), JS_UNDEFINED, 0, nullptr));
      if (done.is_exception()) return JS_EXCEPTION;
      // The call may have changed the list being walked, so the loop must not take another step.
      break;
    }
  }
  // Reached also by a page outside a stack, which has no stored remove function. If the removal
  // threw, `onDismiss` is not called.
  Value handler(ctx, JS_IsObject(data[1]) ? JS_GetPropertyStr(ctx, data[1], "onDismiss") : JS_UNDEFINED);
  if (handler.is_exception()) return JS_EXCEPTION;
  if (!JS_IsFunction(ctx, handler.get())) return JS_UNDEFINED;
  return JS_Call(ctx, handler.get(), JS_UNDEFINED, 0, nullptr);
}

dom::JsResult<> set_handler(JSContext* ctx, JSValueConst node, uint8_t kind, JSValueConst handler) {
  dom::NodeRecord* record = dom::node_of(ctx, node);
  // The callers in this file pass an element they have just made. Anything else breaks an
  // invariant and stops the program instead of raising a script error.
  if (record == nullptr) qel_util::invariant_stop("a node");
  return dom::set_event_handler(ctx, *record, kind, handler);
}

// A header item of a page: data[0] props, data[1] the prop name, data[2]
// the slot name.
JSValue header_slot(JSContext* ctx, JSValueConst, int, JSValueConst*, int, JSValueConst* data) noexcept {
  JSValue bound[2] = {data[0], data[1]};
  // Read while the memo is still the observer, so the header item is made again when its prop
  // changes.
  Value value(ctx, dom::read_bound_prop(ctx, JS_UNDEFINED, 0, nullptr, 0, bound));
  if (value.is_exception()) return JS_EXCEPTION;
  // Null, undefined and false mean that there is no item, which allows `cond && item` in a script.
  // Other falsy values, such as 0, are still shown.
  if (JS_IsNull(value.get()) || JS_IsUndefined(value.get()) ||
      (JS_IsBool(value.get()) && !JS_ToBool(ctx, value.get())))
    return JS_NULL;
  // From here on elements are made, and signals read on the way must not become dependencies of
  // the memo. There is no early return before the observer is restored; a failure is carried out
  // through `result` instead.
  const reactive::ObserverGuard untracked = reactive::suspend_observer();
  JSValue result = JS_EXCEPTION;
  if (auto made = dom::create_element(ctx, static_cast<uint8_t>(dom::ElementKind::HeaderItem))) {
    Value item(ctx, *made);
    if (dom::set_prop(ctx, item.get(), "headerSlot", data[2], JS_UNDEFINED) &&
        dom::insert_child_value(ctx, item.get(), value.get(), JS_UNDEFINED))
      result = item.release();
  }
  reactive::restore_observer(untracked);
  return result;
}

// A new screen element from the value a page's children gave.
JSValue page_from_value(JSContext* ctx, JSValueConst value, JSValueConst remove) {
  Value page;
  // A child that is already a screen is used directly. Anything else, such as a view or a string,
  // becomes the children of a new page, so the stack's children end up as screens either way.
  const dom::NodeRecord* node = dom::node_of(ctx, value);
  if (node != nullptr && node->kind == static_cast<uint8_t>(dom::ElementKind::Screen)) {
    page = Value::dup(ctx, value);
  } else {
    Value props(ctx, JS_NewObject(ctx));
    if (props.is_exception() || JS_SetPropertyStr(ctx, props.get(), "children", JS_DupValue(ctx, value)) < 0)
      return JS_EXCEPTION;
    JSValue arg = props.get();
    page = Value(ctx, nav_page(ctx, JS_UNDEFINED, 1, &arg));
    if (page.is_exception()) return JS_EXCEPTION;
  }
  // Done for both cases, since only this function knows the entry's remove function. A platform
  // dismissal finds it here through `page_dismissed`.
  if (dom::NodeRecord* record = dom::node_of(ctx, page.get())) dom::keep_named_value(ctx, *record, kDismissSlot, remove);
  return page.release();
}

// A page whose children answered a function: data[0] that function,
// data[1] the remove function.
JSValue unwrap_page(JSContext* ctx, JSValueConst, int, JSValueConst*, int, JSValueConst* data) noexcept {
  // These calls run with the memo observing, so the page is made again when a signal they read
  // changes. The loop unwraps functions that return functions and stops after 64 further calls,
  // which ends a function that keeps answering itself. A function left over then becomes the child
  // of a page.
  Value v(ctx, JS_Call(ctx, data[0], JS_UNDEFINED, 0, nullptr));
  for (int depth = 0; !v.is_exception() && plain_function(ctx, v.get()) && depth < 64; ++depth)
    v = Value(ctx, JS_Call(ctx, v.get(), JS_UNDEFINED, 0, nullptr));
  if (v.is_exception()) return JS_EXCEPTION;
  // Making the page is kept out of the memo's dependencies; only the functions above decide when
  // it is rebuilt.
  const reactive::ObserverGuard untracked = reactive::suspend_observer();
  JSValue page = page_from_value(ctx, v.get(), data[1]);
  reactive::restore_observer(untracked);
  return page;
}

Value entries_of(JSContext* ctx, JSValueConst props) {
  Value state(ctx, JS_IsObject(props) ? JS_GetPropertyStr(ctx, props, "state") : JS_UNDEFINED);
  // Without a state object there is nothing to look in, and the value found is answered as it is,
  // the exception marker included. The hidden property read below is set by `create_nav_stack`.
  if (state.is_exception() || !JS_IsObject(state.get())) return state;
  return Value(ctx, JS_GetPropertyStr(ctx, state.get(), "__qelEntries"));
}

// One page of a NavStack: data[0] props.
JSValue render_page(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv, int, JSValueConst* data) noexcept {
  const reactive::ObserverGuard untracked = reactive::suspend_observer();
  // Restores the observer on each way out. The function has many early returns, and one that
  // forgot to do so would leave tracking off for the code that runs next.
  struct Restore {
    const reactive::ObserverGuard& guard;
    ~Restore() { reactive::restore_observer(guard); }
  } restore{untracked};
  // The first argument is a function that gives the entry. It is called with the observer
  // suspended, so this page does not depend on the row's value and is not rebuilt through it.
  Value entry(ctx, JS_Call(ctx, nav_arg(argc, argv, 0), JS_UNDEFINED, 0, nullptr));
  if (entry.is_exception()) return JS_EXCEPTION;
  Value route = route_of(ctx, entry.get());
  Value children(ctx, JS_GetPropertyStr(ctx, data[0], "children"));
  if (route.is_exception() || children.is_exception()) return JS_EXCEPTION;
  // The script's children function gets the route, not the entry, and after it the second argument
  // exactly as the list rendering passed it.
  JSValue args[2] = {route.get(), nav_arg(argc, argv, 1)};
  Value result(ctx, JS_Call(ctx, children.get(), JS_UNDEFINED, 2, args));
  if (result.is_exception()) return JS_EXCEPTION;
  Value entries = entries_of(ctx, data[0]);
  if (entries.is_exception()) return JS_EXCEPTION;
  // Bound to this entry object, so the page removes itself wherever it stands by then. A bound
  // index would be wrong after a reordering by setRoutes.
  Value remove(ctx, make_stack_op(ctx, entries.get(), kRemoveEntry, 0, entry.get()));
  if (remove.is_exception()) return JS_EXCEPTION;
  // A function result is wrapped in a memo, so the page may depend on signals. Any other result is
  // turned into a page at once, without the cost of a memo.
  if (plain_function(ctx, result.get())) {
    JSValue bound[2] = {result.get(), remove.get()};
    Value compute(ctx, JS_NewCFunctionData(ctx, unwrap_page, 1, 0, 2, bound));
    if (compute.is_exception()) return JS_EXCEPTION;
    return signals::new_memo_object(ctx, dom::context_state_or_stop(ctx), compute.get());
  }
  return page_from_value(ctx, result.get(), remove.get());
}

// The stack's effect: data[0] props, data[1] a holder whose "ran" tells
// the first run from the others.
JSValue stack_effect(JSContext* ctx, JSValueConst, int, JSValueConst*, int, JSValueConst* data) noexcept {
  Value state(ctx, JS_GetPropertyStr(ctx, data[0], "state"));
  if (state.is_exception()) return JS_EXCEPTION;
  Value routes_memo(ctx, JS_IsObject(state.get()) ? JS_GetPropertyStr(ctx, state.get(), "routes") : JS_UNDEFINED);
  if (routes_memo.is_exception()) return JS_EXCEPTION;
  // Read before the test for the first run. The call is what subscribes the effect to `routes`; if
  // the first run returned earlier, no later change would wake it.
  Value routes(ctx, JS_IsFunction(ctx, routes_memo.get()) ? JS_Call(ctx, routes_memo.get(), JS_UNDEFINED, 0, nullptr)
                                                           : JS_UNDEFINED);
  if (routes.is_exception()) return JS_EXCEPTION;
  Value ran(ctx, JS_GetPropertyStr(ctx, data[1], "ran"));
  // The first run sees the initial routes, which are not a change, so `onChange` stays silent. The
  // flag lives in an object because the bound data is shared by all the runs, and a property of it
  // can be changed between them.
  if (JS_ToBool(ctx, ran.get()) <= 0) {
    JS_SetPropertyStr(ctx, data[1], "ran", JS_TRUE);
    return JS_UNDEFINED;
  }
  // The script's `onChange` may read any signal. With the observer suspended such reads do not
  // subscribe the effect, which would otherwise report changes that never touched the routes.
  const reactive::ObserverGuard untracked = reactive::suspend_observer();
  JSValue result = JS_UNDEFINED;
  Value on_change(ctx, JS_GetPropertyStr(ctx, data[0], "onChange"));
  if (on_change.is_exception()) {
    result = JS_EXCEPTION;
  } else if (JS_IsFunction(ctx, on_change.get())) {
    Value event(ctx, JS_NewObject(ctx));
    if (event.is_exception() || JS_SetPropertyStr(ctx, event.get(), "routes", routes.release()) < 0) {
      result = JS_EXCEPTION;
    } else {
      JSValue arg = event.get();
      result = JS_Call(ctx, on_change.get(), JS_UNDEFINED, 1, &arg);
    }
  }
  reactive::restore_observer(untracked);
  if (JS_IsException(result)) return result;
  // The handler's return value is of no use but is owned here, so it has to be freed.
  JS_FreeValue(ctx, result);
  return JS_UNDEFINED;
}

// The insets Provider around a page's children: a props object holding the
// value and an enumerable getter of children.
JSValue provide_page_insets(JSContext* ctx, JSValueConst props, JSValueConst insets) {
  Value context(ctx, page_insets_context(ctx));
  if (context.is_exception()) return JS_EXCEPTION;
  Value provider(ctx, JS_GetPropertyStr(ctx, context.get(), "Provider"));
  Value provider_props(ctx, JS_NewObject(ctx));
  // Children are handed over as a getter and not read here. The read then happens once the
  // Provider asks for them, so components below are made while the page's insets are in effect.
  Value getter(ctx, dom::prop_getter(ctx, props, "children"));
  if (provider.is_exception() || provider_props.is_exception() || getter.is_exception()) return JS_EXCEPTION;
  const JSAtom children = JS_NewAtom(ctx, "children");
  const int defined = JS_DefineProperty(ctx, provider_props.get(), children, JS_UNDEFINED, getter.get(), JS_UNDEFINED,
                                        JS_PROP_HAS_GET | JS_PROP_HAS_ENUMERABLE | JS_PROP_ENUMERABLE |
                                            JS_PROP_HAS_CONFIGURABLE | JS_PROP_CONFIGURABLE);
  // JS_DefineProperty does not take over the atom, so it is freed whatever the outcome, before
  // `defined` is tested.
  JS_FreeAtom(ctx, children);
  if (defined < 0 || JS_SetPropertyStr(ctx, provider_props.get(), "value", JS_DupValue(ctx, insets)) < 0)
    return JS_EXCEPTION;
  JSValue arg = provider_props.get();
  return JS_Call(ctx, provider.get(), JS_UNDEFINED, 1, &arg);
}

// A new element of `kind` with every prop of `props` but the excluded ones
// spread onto it; the exception marker on failure.
Value element_with_props(JSContext* ctx, dom::ElementKind kind, JSValueConst props, std::vector<std::string> excluded) {
  // Excluded names are the ones the caller handles in its own way; a prop missing from that list
  // reaches the native element unchanged. New props with special handling therefore have to be
  // added to the caller's list.
  auto made = dom::create_element(ctx, static_cast<uint8_t>(kind));
  if (!made) return Value(ctx, JS_EXCEPTION);
  Value node(ctx, *made);
  if (!dom::run_effect_closure(ctx, node.get(), props, std::move(excluded))) return Value(ctx, JS_EXCEPTION);
  return node;
}

// The insets of a page or dialog: a signal the node's onInsets handler
// writes, and the memo answered here over it (the safe area, its top forced
// to 0 for pages, while the platform reported nothing).
Value insets_of(JSContext* ctx, state::JsContextState& st, JSValueConst node, bool top_forced) {
  // Starts as null, which `page_insets` takes for "nothing reported yet". The handler writes this
  // signal and the memo reads it, so a report reaches the children through the memo without the
  // element being made again.
  Value insets(ctx, signals::new_signal_object(ctx, st, JS_NULL));
  if (insets.is_exception()) return Value(ctx, JS_EXCEPTION);
  JSValue insets_bound[2] = {insets.get(), JS_NewBool(ctx, top_forced)};
  Value compute(ctx, JS_NewCFunctionData(ctx, page_insets, 0, 0, 2, insets_bound));
  if (compute.is_exception()) return Value(ctx, JS_EXCEPTION);
  Value memo(ctx, signals::new_memo_object(ctx, st, compute.get()));
  JSValue setter_bound = insets.get();
  Value setter(ctx, JS_NewCFunctionData(ctx, set_page_insets, 1, 0, 1, &setter_bound));
  if (memo.is_exception() || setter.is_exception() || !set_handler(ctx, node, kOnInsets, setter.get()))
    return Value(ctx, JS_EXCEPTION);
  return memo;
}

// --- Dialog -------------------------------------------------------------------------

constexpr uint8_t kOnRequestClose = 22;
constexpr uint8_t kOnShow = 23;
constexpr size_t kWindowSizeSlot = 0;
constexpr float kSlideMs = 320;

// Only null and undefined count as absent. False, 0 and an empty string are present.
bool present(JSValueConst v) { return !JS_IsNull(v) && !JS_IsUndefined(v); }
// True for the literal false alone. A prop left out is therefore not false, which makes `open` and
// the three close switches default to on.
bool is_false(JSValueConst v) { return JS_IsBool(v) && JS_VALUE_GET_BOOL(v) == 0; }

// Props that are not an object act like an empty one, so dialogs can be called without an
// argument. The result can be the exception marker when a getter throws.
Value prop_of(JSContext* ctx, JSValueConst props, const char* name) {
  return Value(ctx, JS_IsObject(props) ? JS_GetPropertyStr(ctx, props, name) : JS_UNDEFINED);
}

dom::JsResult<> bind_prop_of(JSContext* ctx, JSValueConst node, const char* name, JSValueConst props,
                             const char* prop) {
  // The binding runs after this call has ended, so it holds its own reference to props. `prop` is
  // kept as a bare pointer and has to outlive the binding; the callers pass string literals.
  auto held = std::make_shared<signals::ScriptValue>(ctx, JS_DupValue(ctx, props));
  return dom::bind_prop(ctx, node, name, [held, prop](JSContext* c) { return prop_of(c, held->get(), prop).release(); });
}

// A close request: data[0] props, data[1] the state object, data[2] the
// close counter; the reason is the first argument (a string).
JSValue request_close(JSContext* ctx, JSValueConst props, JSValueConst state_object, JSValueConst counter,
                      const char* reason) {
  state::JsContextState& st = dom::context_state_or_stop(ctx);
  // `onCancel` runs first and whatever the switches say, so a dialog that may not be closed still
  // learns of the attempt. If it throws, the request ends there.
  Value cancel = prop_of(ctx, props, "onCancel");
  if (cancel.is_exception()) return JS_EXCEPTION;
  if (JS_IsFunction(ctx, cancel.get())) {
    Value done(ctx, JS_Call(ctx, cancel.get(), JS_UNDEFINED, 0, nullptr));
    if (done.is_exception()) return JS_EXCEPTION;
  }
  // Each reason has its own switch. "swipe" asks `closeOnSwipe`, "backdropPress" asks
  // `closeOnBackdropPress`, and the remaining reason, "cancel", asks `closeOnEscape`. Just the
  // literal false keeps the dialog open.
  const char* gate = std::string_view(reason) == "swipe"           ? "closeOnSwipe"
                     : std::string_view(reason) == "backdropPress" ? "closeOnBackdropPress"
                                                                   : "closeOnEscape";
  Value gate_value = prop_of(ctx, props, gate);
  if (gate_value.is_exception()) return JS_EXCEPTION;
  if (is_false(gate_value.get())) return JS_UNDEFINED;
  Value closed(ctx, JS_GetPropertyStr(ctx, state_object, "closed"));
  // A second request, say a press during the closing, stops here, so `onOpenChange` is told once
  // for each opening.
  if (JS_IsBool(closed.get()) && JS_VALUE_GET_BOOL(closed.get())) return JS_UNDEFINED;
  JSValue result = JS_UNDEFINED;
  {
    reactive::RuntimeScope scope(*st.reactive);
    // The handler usually writes the signal behind `open`, and the counter is written below. The
    // batch holds both back until the flag and the counter agree, so the dialog's memo does not
    // run between them. It has to be ended on the failing path too, hence `result` in place of
    // returns.
    const reactive::BatchToken token = reactive::open_batch(false);
    Value change = prop_of(ctx, props, "onOpenChange");
    if (change.is_exception()) {
      result = JS_EXCEPTION;
    } else {
      if (JS_IsFunction(ctx, change.get())) {
        Value event(ctx, JS_NewObject(ctx));
        if (event.is_exception() || JS_SetPropertyStr(ctx, event.get(), "open", JS_FALSE) < 0 ||
            JS_SetPropertyStr(ctx, event.get(), "reason", JS_NewString(ctx, reason)) < 0) {
          result = JS_EXCEPTION;
        } else {
          JSValue arg = event.get();
          Value done(ctx, JS_Call(ctx, change.get(), JS_UNDEFINED, 1, &arg));
          if (done.is_exception()) result = JS_EXCEPTION;
        }
      }
      if (!JS_IsException(result)) {
        // Set only when `onOpenChange` did not throw; after an error the dialog stays open and can
        // be asked again. The flag is a plain property that nothing observes, so the counter has
        // to change as well to make `dialog_view` run.
        JS_SetPropertyStr(ctx, state_object, "closed", JS_TRUE);
        if (auto h = signals::live_signal(ctx, st, counter)) {
          Value now(ctx, signals::current_value(ctx, st, *h));
          double n = 0;
          const bool number = JS_IsNumber(now.get()) && JS_ToFloat64(ctx, &n, now.get()) == 0;
          // Only the fact of a change matters, not the number: 0 becomes 1, then 2. A value that
          // is not a number starts again at 1.
          Value next(ctx, JS_NewFloat64(ctx, number ? n + 1 : 1));
          signals::write_signal(ctx, st, *h, next.get());
        }
      }
    }
    reactive::end_batch(token);
  }
  return signals::finish_call(ctx, st, result);
}

// The modal's onRequestClose: data[0] props, data[1] state, data[2] counter.
JSValue dialog_close_request(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv, int, JSValueConst* data) noexcept {
  // `reason` points at literals throughout, so it stays valid after `text` is gone. Reasons that
  // are not known, or missing, count as "cancel".
  const char* reason = "cancel";
  JSValueConst event = nav_arg(argc, argv, 0);
  Value given(ctx, JS_IsObject(event) ? JS_GetPropertyStr(ctx, event, "reason") : JS_UNDEFINED);
  if (JS_IsString(given.get())) {
    handles::CString text(ctx, given.get());
    if (text.ok() && text.view() == "swipe") reason = "swipe";
    if (text.ok() && text.view() == "backdropPress") reason = "backdropPress";
  }
  return request_close(ctx, data[0], data[1], data[2], reason);
}

// The backdrop's onPress: data as above.
JSValue backdrop_press(JSContext* ctx, JSValueConst, int, JSValueConst*, int, JSValueConst* data) noexcept {
  return request_close(ctx, data[0], data[1], data[2], "backdropPress");
}

// Whether the dialog has a backdrop: data[0] props.
JSValue has_backdrop(JSContext* ctx, JSValueConst, int, JSValueConst*, int, JSValueConst* data) noexcept {
  // Both props are read before either is tested, so whoever observes this follows both. With a
  // short-circuit, a style arriving later could go unnoticed.
  Value cls = prop_of(ctx, data[0], "backdropClass");
  Value style = prop_of(ctx, data[0], "backdropStyle");
  if (cls.is_exception() || style.is_exception()) return JS_EXCEPTION;
  return JS_NewBool(ctx, present(cls.get()) || present(style.get()));
}

// The backdrop view: data[0] props, data[1] state, data[2] counter.
JSValue dialog_backdrop(JSContext* ctx, JSValueConst, int, JSValueConst*, int, JSValueConst* data) noexcept {
  auto made = dom::create_element(ctx, static_cast<uint8_t>(dom::ElementKind::View));
  if (!made) return JS_EXCEPTION;
  Value view(ctx, *made);
  auto held = std::make_shared<signals::ScriptValue>(ctx, JS_DupValue(ctx, data[0]));
  const bool bound =
      dom::bind_prop(ctx, view.get(), "class",
                 [held](JSContext* c) -> JSValue {
                   Value cls = prop_of(c, held->get(), "backdropClass");
                   if (cls.is_exception()) return JS_EXCEPTION;
                   // The fixed classes make the view cover the modal, and the script's class
                   // follows them: "dim" gives "absolute inset-0 dim". A class that is not a
                   // string is ignored, and the fixed part stays.
                   std::string text = "absolute inset-0 ";
                   if (JS_IsString(cls.get())) text += handles::CString(c, cls.get()).str();
                   return JS_NewStringLen(c, text.data(), text.size());
                 }) &&
      bind_prop_of(ctx, view.get(), "style", data[0], "backdropStyle") &&
      bind_prop_of(ctx, view.get(), "testID", data[0], "backdropTestID");
  if (!bound) return JS_EXCEPTION;
  // Passes the three bound values through as they are, since `backdrop_press` expects the same
  // order: props, state, counter.
  Value press(ctx, JS_NewCFunctionData(ctx, backdrop_press, 0, 0, 3, data));
  if (press.is_exception() || !dom::set_prop(ctx, view.get(), "onPress", press.get(), JS_UNDEFINED) ||
      !dom::set_prop(ctx, view.get(), "focusable", JS_FALSE, JS_UNDEFINED) ||
      !dom::set_prop(ctx, view.get(), "accessibilityElementsHidden", JS_TRUE, JS_UNDEFINED))
    return JS_EXCEPTION;
  return view.release();
}

// The slide distance: the window's height, at least 1 (1 without an
// environment).
float slide_distance(JSContext* ctx) {
  const state::JsContextState& st = dom::context_state_or_stop(ctx);
  JSValueConst memo = st.environment_memos[kWindowSizeSlot].get();
  if (!JS_IsFunction(ctx, memo)) return 1;
  Value size(ctx, JS_Call(ctx, memo, JS_UNDEFINED, 0, nullptr));
  Value height(ctx, JS_IsObject(size.get()) ? JS_GetPropertyStr(ctx, size.get(), "height") : JS_UNDEFINED);
  double h = 0;
  // Also reached when the size memo threw, because its marker is not an object and `height`
  // becomes undefined. The slide is mere decoration, so the pending exception is dropped and the
  // distance falls back to 1.
  if (!JS_IsNumber(height.get()) || JS_ToFloat64(ctx, &h, height.get()) < 0) {
    JS_FreeValue(ctx, JS_GetException(ctx));
    return 1;
  }
  return std::max(static_cast<float>(h), 1.0f);
}

// The content's style while it slides: the translate of the animated value
// first, then the `style` prop. data[0] props, data[1] the animated value.
JSValue sliding_style(JSContext* ctx, JSValueConst, int, JSValueConst*, int, JSValueConst* data) noexcept {
  // Builds [{translate: [0, value]}, style], with the animated value in the second, vertical
  // place. Each nested value is released into its parent as soon as it is complete, so a failure
  // halfway frees what is left through the wrappers.
  Value translate(ctx, JS_NewArray(ctx));
  Value first(ctx, JS_NewObject(ctx));
  Value both(ctx, JS_NewArray(ctx));
  if (translate.is_exception() || first.is_exception() || both.is_exception() ||
      JS_SetPropertyUint32(ctx, translate.get(), 0, JS_NewInt32(ctx, 0)) < 0 ||
      JS_SetPropertyUint32(ctx, translate.get(), 1, JS_DupValue(ctx, data[1])) < 0 ||
      JS_SetPropertyStr(ctx, first.get(), "translate", translate.release()) < 0 ||
      JS_SetPropertyUint32(ctx, both.get(), 0, first.release()) < 0 ||
      JS_SetPropertyUint32(ctx, both.get(), 1, prop_of(ctx, data[0], "style").release()) < 0)
    return JS_EXCEPTION;
  return both.release();
}

// Starts the slide: an animated value at `distance`, driven to 0 by a
// 320 ms timing animation. The value object, or the exception marker.
JSValue start_slide(JSContext* ctx, float distance) {
  // The id joins the script's object to the two queued operations. The value node is queued before
  // the drive, because the drive refers to it by id.
  const uint32_t id = animated::take_node_id(ctx);
  value_host::JsHostFrame frame{ctx};
  value_host::ScriptValueHost values(frame);
  auto made = values.make_animated(id, 0, 0);
  if (!made) return JS_EXCEPTION;
  namespace op = qel_core::messages;
  namespace animation = qel_core::animation;
  op::AnimationOp value(op::AnimationOp::kValueNode, id);
  // The start is the full distance, so for a window 800 high the content begins 800 off its place
  // and reaches 0 after 320 ms.
  value.value = distance;
  if (!animated::queue(ctx, std::move(value))) return JS_EXCEPTION;
  const animation::TimingDrive slide{
      .to = 0, .duration_ms = kSlideMs, .easing = animation::Easing::cubic_bezier(0.2f, 0.8f, 0.2f, 1.0f)};
  if (!animated::queue(ctx, op::AnimationOp(op::AnimationOp::kDrive, id, animation::DriveConfig{slide}))) {
    return JS_EXCEPTION;
  }
  return made->release();
}

// The content view: props, the insets memo, whether it slides.
JSValue dialog_content(JSContext* ctx, JSValueConst props, JSValueConst insets, bool slide) {
  auto made = dom::create_element(ctx, static_cast<uint8_t>(dom::ElementKind::View));
  if (!made) return JS_EXCEPTION;
  Value view(ctx, *made);
  if (!bind_prop_of(ctx, view.get(), "class", props, "class")) return JS_EXCEPTION;
  // The animated value is made once per opening and bound into the style function. When the
  // `style` prop changes, the style is built again around the same value, so the slide goes on and
  // does not restart.
  if (slide) {
    Value animated(ctx, start_slide(ctx, slide_distance(ctx)));
    if (animated.is_exception()) return JS_EXCEPTION;
    JSValue bound[2] = {props, animated.get()};
    auto style = std::make_shared<signals::ScriptValue>(ctx, JS_NewCFunctionData(ctx, sliding_style, 0, 0, 2, bound));
    if (JS_IsException(style->get())) return JS_EXCEPTION;
    if (!dom::bind_prop(ctx, view.get(), "style",
                    [style](JSContext* c) { return JS_Call(c, style->get(), JS_UNDEFINED, 0, nullptr); }))
      return JS_EXCEPTION;
  } else if (!bind_prop_of(ctx, view.get(), "style", props, "style")) {
    return JS_EXCEPTION;
  }
  // The content's children are wrapped in the Provider, so they read this dialog's insets and not
  // those of the page around it.
  Value body(ctx, provide_page_insets(ctx, props, insets));
  if (body.is_exception() || !dom::insert_child_value(ctx, view.get(), body.get(), JS_UNDEFINED)) return JS_EXCEPTION;
  return view.release();
}

// One run of a dialog: data[0] props, data[1] state, data[2] counter.
JSValue dialog_view(JSContext* ctx, JSValueConst, int, JSValueConst*, int, JSValueConst* data) noexcept {
  JSValueConst props = data[0];
  // Called first on each run so that the memo always depends on the counter. A run that returned
  // before reading it would no longer be woken by a close request.
  Value count(ctx, JS_Call(ctx, data[2], JS_UNDEFINED, 0, nullptr));
  Value open = prop_of(ctx, props, "open");
  if (count.is_exception() || open.is_exception()) return JS_EXCEPTION;
  // Seeing `open` false clears the flag, which is what allows the next opening. A dialog whose
  // `open` stays true after a close request remains hidden until `open` has gone to false and
  // back.
  if (is_false(open.get())) {
    JS_SetPropertyStr(ctx, data[1], "closed", JS_FALSE);
    return JS_NULL;
  }
  Value closed(ctx, JS_GetPropertyStr(ctx, data[1], "closed"));
  if (JS_IsBool(closed.get()) && JS_VALUE_GET_BOOL(closed.get())) return JS_NULL;

  // Up to here the memo has read the counter and `open`. Everything after is untracked, so a
  // change of another prop does not rebuild the modal; it arrives through the bindings made below.
  const reactive::ObserverGuard untracked = reactive::suspend_observer();
  struct Restore {
    const reactive::ObserverGuard& guard;
    ~Restore() { reactive::restore_observer(guard); }
  } restore{untracked};
  state::JsContextState& st = dom::context_state_or_stop(ctx);
  Value modal = element_with_props(ctx, dom::ElementKind::Modal, props,
                                   {"children", "open", "animation", "role", "class", "style", "backdropClass",
                                    "backdropStyle", "backdropTestID", "onInsets", "onOpen", "onClose", "onCancel",
                                    "onOpenChange"});
  if (modal.is_exception()) return JS_EXCEPTION;
  Value backdrop(ctx, has_backdrop(ctx, JS_UNDEFINED, 0, nullptr, 0, data));
  Value animation = prop_of(ctx, props, "animation");
  Value style = prop_of(ctx, props, "style");
  if (backdrop.is_exception() || animation.is_exception() || style.is_exception()) return JS_EXCEPTION;
  // A missing animation counts as "slide". A value that cannot be turned into text counts as some
  // other animation, and its exception is cleared.
  bool slides_by_animation = !present(animation.get());
  if (!slides_by_animation) {
    handles::CString text(ctx, animation.get());
    slides_by_animation = text.ok() && text.view() == "slide";
    if (!text.ok()) JS_FreeValue(ctx, JS_GetException(ctx));
  }
  Value translate(ctx, JS_IsObject(style.get()) ? JS_GetPropertyStr(ctx, style.get(), "translate") : JS_UNDEFINED);
  if (translate.is_exception()) return JS_EXCEPTION;
  // Decided once per opening. The content slides by itself only with a backdrop, so that the
  // backdrop can stay still, and not when the style brings its own `translate`, which would
  // compete with the animated one, or when reduced motion is asked for.
  const bool slide = JS_ToBool(ctx, backdrop.get()) > 0 && slides_by_animation && !present(translate.get()) &&
                     !environment::reduce_motion(ctx);
  if (slide) {
    // The modal itself only fades, since the content does the sliding. Passing "slide" on would
    // move the backdrop along with it.
    Value fade = handles::new_string(ctx, "fade");
    if (!dom::set_prop(ctx, modal.get(), "animation", fade.get(), JS_UNDEFINED)) return JS_EXCEPTION;
  } else if (!bind_prop_of(ctx, modal.get(), "animation", props, "animation")) {
    return JS_EXCEPTION;
  }
  auto held = std::make_shared<signals::ScriptValue>(ctx, JS_DupValue(ctx, props));
  // The default is chosen inside the binding, so "dialog" returns if the `role` prop later becomes
  // null or undefined.
  if (!dom::bind_prop(ctx, modal.get(), "role", [held](JSContext* c) -> JSValue {
        Value role = prop_of(c, held->get(), "role");
        if (role.is_exception() || present(role.get())) return role.release();
        return JS_NewString(c, "dialog");
      }))
    return JS_EXCEPTION;
  // Insets as a page's, the top kept.
  Value insets_memo = insets_of(ctx, st, modal.get(), false);
  if (insets_memo.is_exception()) return JS_EXCEPTION;
  // Both handlers find their prop when the event comes. `onClose` is told at the dismissal,
  // whereas `onOpenChange` is called at the request to close.
  for (const auto& [kind, name] : {std::pair{kOnShow, "onOpen"}, std::pair{kOnDismiss, "onClose"}}) {
    Value prop_name = handles::new_string(ctx, name);
    JSValue bound[2] = {props, prop_name.get()};
    Value handler(ctx, JS_NewCFunctionData(ctx, call_named_prop, 0, 0, 2, bound));
    if (handler.is_exception() || !set_handler(ctx, modal.get(), kind, handler.get())) return JS_EXCEPTION;
  }
  Value close(ctx, JS_NewCFunctionData(ctx, dialog_close_request, 1, 0, 3, data));
  if (close.is_exception() || !set_handler(ctx, modal.get(), kOnRequestClose, close.get())) return JS_EXCEPTION;
  // The backdrop comes and goes with its props; then the content.
  Value when(ctx, JS_NewCFunctionData(ctx, has_backdrop, 0, 0, 1, data));
  Value then(ctx, JS_NewCFunctionData(ctx, dialog_backdrop, 0, 0, 3, data));
  if (when.is_exception() || then.is_exception()) return JS_EXCEPTION;
  // `has_backdrop` is the condition here, so the backdrop may appear or go while the dialog is
  // open. The decision to slide, taken above, is not made again.
  JSValue cond_args[2] = {when.get(), then.get()};
  Value shown_backdrop(ctx, dom::js_cond(ctx, JS_UNDEFINED, 2, cond_args));
  if (shown_backdrop.is_exception()) return JS_EXCEPTION;
  Value content(ctx, dialog_content(ctx, props, insets_memo.get(), slide));
  if (content.is_exception()) return JS_EXCEPTION;
  Value children(ctx, JS_NewArray(ctx));
  // The backdrop has index 0 and the content 1. The content comes later in the order and so lies
  // over the backdrop.
  if (children.is_exception() || JS_SetPropertyUint32(ctx, children.get(), 0, shown_backdrop.release()) < 0 ||
      JS_SetPropertyUint32(ctx, children.get(), 1, content.release()) < 0 ||
      !dom::insert_child_value(ctx, modal.get(), children.get(), JS_UNDEFINED))
    return JS_EXCEPTION;
  return modal.release();
}

}  // namespace

JSValue create_nav_stack(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv) noexcept {
  state::JsContextState& st = dom::context_state_or_stop(ctx);
  JSValueConst routes = nav_arg(argc, argv, 0);
  if (!JS_IsArray(routes)) return JS_ThrowTypeError(ctx, "%s", kNotAnArray);
  std::vector<Value> list;
  if (!read_array(ctx, routes, list)) return JS_EXCEPTION;
  // Each route is replaced in place by its entry. The script's own array is not kept, so changing
  // it afterwards does not touch the stack.
  for (Value& route : list) {
    route = new_entry(ctx, route.get());
    if (route.is_exception()) return JS_EXCEPTION;
  }
  Value array(ctx, new_array(ctx, list));
  if (array.is_exception()) return JS_EXCEPTION;
  Value entries(ctx, signals::new_signal_object(ctx, st, array.get()));
  Value stack(ctx, JS_NewObject(ctx));
  if (entries.is_exception() || stack.is_exception()) return JS_EXCEPTION;
  struct Op {
    const char* name;
    StackOp op;
    int length;
  };
  for (const Op& op : {Op{"push", kPush, 1}, Op{"pop", kPop, 1}, Op{"popToRoot", kPopToRoot, 0},
                       Op{"replace", kReplace, 1}, Op{"setRoutes", kSetRoutes, 1}, Op{"remove", kRemove, 1}}) {
    // The six functions share the one entries signal. `fn` is owned by the property definition
    // from there on, even when that fails.
    JSValue fn = make_stack_op(ctx, entries.get(), op.op, op.length);
    if (JS_IsException(fn) || JS_DefinePropertyValueStr(ctx, stack.get(), op.name, fn, JS_PROP_C_W_E) < 0)
      return JS_EXCEPTION;
  }
  JSValue bound = entries.get();
  Value compute(ctx, JS_NewCFunctionData(ctx, routes_of_entries, 0, 0, 1, &bound));
  if (compute.is_exception()) return JS_EXCEPTION;
  Value routes_memo(ctx, signals::new_memo_object(ctx, st, compute.get()));
  // The memo's function was made from `entries` before this point, because the release in this
  // condition gives that reference away. `__qelEntries` is defined with no flags: scripts cannot
  // overwrite or delete it, and it does not show up when the object is enumerated.
  if (routes_memo.is_exception() ||
      JS_DefinePropertyValueStr(ctx, stack.get(), "routes", routes_memo.release(), JS_PROP_C_W_E) < 0 ||
      JS_DefinePropertyValueStr(ctx, stack.get(), "__qelEntries", entries.release(), 0) < 0)
    return JS_EXCEPTION;
  return signals::finish_call(ctx, st, stack.release());
}

JSValue nav_stack(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv) noexcept {
  state::JsContextState& st = dom::context_state_or_stop(ctx);
  JSValueConst props = nav_arg(argc, argv, 0);
  // `state`, `children` and `onChange` are left out because the stack uses them itself.
  Value node = element_with_props(ctx, dom::ElementKind::Stack, props, {"state", "children", "onChange"});
  if (node.is_exception()) return JS_EXCEPTION;
  Value holder(ctx, JS_NewObject(ctx));
  if (holder.is_exception()) return JS_EXCEPTION;
  JSValue bound[2] = {props, holder.get()};
  Value effect(ctx, JS_NewCFunctionData(ctx, stack_effect, 0, 0, 2, bound));
  if (effect.is_exception()) return JS_EXCEPTION;
  signals::create_script_effect(ctx, st, effect.get());
  Value entries = entries_of(ctx, props);
  if (entries.is_exception()) return signals::finish_call(ctx, st, JS_EXCEPTION);
  JSValue props_value = props;
  Value render(ctx, JS_NewCFunctionData(ctx, render_page, 2, 0, 1, &props_value));
  if (render.is_exception()) return JS_EXCEPTION;
  // The list rendering gets the entries signal itself rather than its present array, so it can
  // follow pushes and pops. `render_page` is its row function.
  JSValue each_args[3] = {entries.get(), render.get(), JS_UNDEFINED};
  Value each(ctx, dom::js_each(ctx, JS_UNDEFINED, 3, each_args));
  if (each.is_exception()) return signals::finish_call(ctx, st, JS_EXCEPTION);
  if (!dom::insert_child_value(ctx, node.get(), each.get(), JS_UNDEFINED)) return signals::finish_call(ctx, st, JS_EXCEPTION);
  return signals::finish_call(ctx, st, node.release());
}

JSValue nav_page(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv) noexcept {
  state::JsContextState& st = dom::context_state_or_stop(ctx);
  JSValueConst props = nav_arg(argc, argv, 0);
  // The header props and `children` become child nodes, and the three event props get handlers of
  // their own, so none of them is spread onto the screen.
  Value node = element_with_props(ctx, dom::ElementKind::Screen, props,
                                  {"children", "header", "headerLeft", "headerRight", "headerTitle", "onDismiss",
                                   "onBackPress", "onInsets"});
  if (node.is_exception()) return JS_EXCEPTION;
  // The page's insets: the platform's report, else the safe area without
  // its top.
  Value insets_memo = insets_of(ctx, st, node.get(), true);
  if (insets_memo.is_exception()) return JS_EXCEPTION;
  JSValue dismissed_bound[2] = {node.get(), props};
  Value dismissed(ctx, JS_NewCFunctionData(ctx, page_dismissed, 0, 0, 2, dismissed_bound));
  // Set whether or not there is an `onDismiss` prop, because this handler also takes the entry off
  // the stack when the platform dismisses the page.
  if (dismissed.is_exception() || !set_handler(ctx, node.get(), kOnDismiss, dismissed.get())) return JS_EXCEPTION;
  Value back(ctx, JS_IsObject(props) ? JS_GetPropertyStr(ctx, props, "onBackPress") : JS_UNDEFINED);
  if (back.is_exception()) return JS_EXCEPTION;
  // Whether there is a handler is settled when the page is made, while the function it calls is
  // looked up at each event. A page built without the prop gets no back handler.
  if (!JS_IsUndefined(back.get()) && !JS_IsNull(back.get())) {
    Value name = handles::new_string(ctx, "onBackPress");
    JSValue bound[2] = {props, name.get()};
    Value handler(ctx, JS_NewCFunctionData(ctx, call_named_prop, 0, 0, 2, bound));
    if (handler.is_exception() || !set_handler(ctx, node.get(), kOnBackPress, handler.get())) return JS_EXCEPTION;
  }
  Value children(ctx, JS_NewArray(ctx));
  if (children.is_exception()) return JS_EXCEPTION;
  uint32_t at = 0;
  // Pairs the slot name sent to the element with the prop it is read from. The order fixes the
  // child positions: left 0, right 1, title 2, header 3, and the page's body at 4.
  const std::pair<const char*, const char*> slots[] = {
      {"left", "headerLeft"}, {"right", "headerRight"}, {"title", "headerTitle"}, {"header", "header"}};
  for (const auto& [slot, prop] : slots) {
    Value prop_name = handles::new_string(ctx, prop);
    Value slot_name = handles::new_string(ctx, slot);
    JSValue bound[3] = {props, prop_name.get(), slot_name.get()};
    Value compute(ctx, JS_NewCFunctionData(ctx, header_slot, 0, 0, 3, bound));
    if (compute.is_exception()) return JS_EXCEPTION;
    // One memo per slot, so a change of `headerTitle` makes that item again and leaves the other
    // three and the body alone.
    JSValue memo = signals::new_memo_object(ctx, st, compute.get());
    if (JS_IsException(memo) || JS_SetPropertyUint32(ctx, children.get(), at++, memo) < 0) return JS_EXCEPTION;
  }
  JSValue body = provide_page_insets(ctx, props, insets_memo.get());
  if (JS_IsException(body) || JS_SetPropertyUint32(ctx, children.get(), at++, body) < 0) return JS_EXCEPTION;
  if (!dom::insert_child_value(ctx, node.get(), children.get(), JS_UNDEFINED)) return signals::finish_call(ctx, st, JS_EXCEPTION);
  return signals::finish_call(ctx, st, node.release());
}

JSValue dialog(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv) noexcept {
  state::JsContextState& st = dom::context_state_or_stop(ctx);
  // One state object and one counter per dialog. They live outside the memo, so the flag lasts
  // from one run of `dialog_view` to the next.
  Value state_object(ctx, JS_NewObject(ctx));
  if (state_object.is_exception() || JS_SetPropertyStr(ctx, state_object.get(), "closed", JS_FALSE) < 0)
    return JS_EXCEPTION;
  Value zero(ctx, JS_NewInt32(ctx, 0));
  Value counter(ctx, signals::new_signal_object(ctx, st, zero.get()));
  if (counter.is_exception()) return JS_EXCEPTION;
  JSValue bound[3] = {nav_arg(argc, argv, 0), state_object.get(), counter.get()};
  Value compute(ctx, JS_NewCFunctionData(ctx, dialog_view, 0, 0, 3, bound));
  if (compute.is_exception()) return JS_EXCEPTION;
  // The answer is a memo and not an element: it gives the modal while the dialog is open and null
  // otherwise.
  return signals::new_memo_object(ctx, st, compute.get());
}

JSValue safe_area_insets(JSContext* ctx, JSValueConst, int, JSValueConst*) noexcept {
  // Inside a page or dialog this finds the insets provided there. Elsewhere the context's default
  // applies, which is the safe area.
  Value context(ctx, page_insets_context(ctx));
  if (context.is_exception()) return JS_EXCEPTION;
  return JS_Call(ctx, context.get(), JS_UNDEFINED, 0, nullptr);
}

JSValue safe_area(JSContext* ctx) {
  const state::JsContextState& st = dom::context_state_or_stop(ctx);
  // A new reference that the caller owns, as in `keyboard_frame` below. It is the memo that is
  // answered, so the caller has to call it to get the present value.
  return JS_DupValue(ctx, st.environment_memos[kSafeAreaSlot].get());
}

JSValue keyboard_frame(JSContext* ctx) {
  const state::JsContextState& st = dom::context_state_or_stop(ctx);
  return JS_DupValue(ctx, st.environment_memos[kKeyboardSlot].get());
}

JSValue input_component(JSContext* ctx) { return dom::make_element_component(ctx, "input", true); }

}  // namespace qel_js::ui::navigation
