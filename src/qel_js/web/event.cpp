/*
 * Implements the script classes Event, CustomEvent and EventTarget, and the dispatch that joins
 * them. Constructors turn script arguments into an `EventRecord` or a listener list, and accessors
 * read and change those records through a brand check. `dispatch` copies the matching listeners,
 * marks the event as being dispatched, calls them in two passes over a single target and then
 * resets the event. Native code enters through `fire_event` and `set_event_handler`. Records are
 * borrowed for short stretches, and `dispatch` holds no borrow while a listener runs, because that
 * listener may reach the same event and target again.
 */
#include "qel_js/web/event.h"

#include <algorithm>
#include <array>
#include <utility>

#include "qel_js/web/abort.h"

namespace qel_js::web::event {
namespace {

constexpr std::string_view kEventName = "Event";
constexpr std::string_view kEventTargetName = "EventTarget";


// ToBoolean of a value or a property of an object (a throwing get: Pending).
JsResult<bool> to_boolean(JSContext* ctx, JSValueConst value) {
  // A negative result means that an exception is already pending, so `Pending` only tells the
  // caller to unwind.
  const int b = JS_ToBool(ctx, value);
  if (b < 0) return std::unexpected(Pending{});
  return b != 0;
}

JsResult<bool> boolean_member(JSContext* ctx, JSValueConst object, std::string_view name) {
  auto value = get_property(ctx, object, name);
  if (!value) return std::unexpected(value.error());
  return to_boolean(ctx, value->get());
}

// The object fields of an event start as null through this, because a default `Held` reads as
// undefined and the getters hand the field to script as it is.
Held null_value(JSContext* ctx) { return Held(ctx, JS_NULL); }

// Looks up `performance.now` on the global object at each call, so it can run script. Any step
// that fails falls through to the shared cleanup and the time is 0; making an event does not fail
// for want of a clock.
double performance_now(JSContext* ctx) {
  handles::Value global = handles::global_object(ctx);
  auto performance = get_property(ctx, global.get(), "performance");
  if (performance) {
    auto now = invoke_method(ctx, performance->get(), "now");
    if (now) {
      double value = 0;
      if (JS_ToFloat64(ctx, &value, now->get()) == 0) return value;
    }
  }
  // Takes the pending exception, which would otherwise surface in some later, unrelated call, and
  // frees it, since `JS_GetException` hands over ownership.
  JS_FreeValue(ctx, JS_GetException(ctx));
  return 0;
}

// --- EventTarget -----------------------------------------------------------

JSValue event_target_construct(JSContext* ctx, JSValueConst new_target, int, JSValueConst*) {
  return returned(create_web_object(ctx, new_target, kEventTargetClass, std::make_unique<EventTargetObject>()));
}

// What the third argument of `addEventListener` comes down to. `capture` is part of a listener's
// identity; the other fields are not.
struct ListenerOptions {
  bool capture = false;
  bool once = false;
  bool passive = false;
  Held signal;  // undefined: none
};

// Accepts both forms of the third argument: an object with named members, or any other value,
// whose truth is `capture` alone. Reading members can run getters, so this is done before a target
// is borrowed.
JsResult<ListenerOptions> read_listener_options(JSContext* ctx, int argc, JSValueConst* argv) {
  ListenerOptions options;
  JSValueConst third = arg(argc, argv, 2);
  if (argc < 3 || !JS_IsObject(third)) {
    auto capture = to_boolean(ctx, third);
    if (!capture) return std::unexpected(capture.error());
    options.capture = *capture;
    return options;
  }
  for (auto [name, flag] : {std::pair{"capture", &options.capture}, std::pair{"once", &options.once},
                            std::pair{"passive", &options.passive}}) {
    auto value = boolean_member(ctx, third, name);
    if (!value) return std::unexpected(value.error());
    *flag = *value;
  }
  auto signal = get_property(ctx, third, "signal");
  if (!signal) return std::unexpected(signal.error());
  // Only undefined means that there is no signal; null goes on to the check like any other value.
  if (!JS_IsUndefined(signal->get())) {
    if (!abort::is_abort_signal(ctx, signal->get())) return std::unexpected(throw_type_error(ctx, kSignalNotAbortSignal));
    options.signal = std::move(*signal);
  }
  return options;
}

// Listener callbacks are objects (or the placeholder's undefined), so
// strict equality is identity.
bool same_listener(const ListenerEntry& entry, std::string_view type, JSValueConst callback, bool capture) {
  // `once` and `passive` are left out on purpose of the match: adding the same callback again with
  // `once` set is still a duplicate, and removal need not repeat them.
  return entry.type == type && entry.capture == capture && same_object(entry.callback.get(), callback);
}

// The abort algorithm of a listener added with a signal: removes the
// listener that then matches (type, callback, capture) from the target.
JsResult<void> remove_on_abort(JSContext* ctx, JSValueConst target, JSValueConst callback, const std::string& type,
                               bool capture, JSValueConst signal) {
  // Target and callback are bound to the function as script values, while the type and `capture`
  // are copied into the closure, because the caller's string is gone by the time the signal
  // aborts.
  auto algorithm = new_native_function(
      ctx, "", 0,
      [type, capture](JSContext* ctx, JSValueConst, std::span<const JSValueConst>,
                      std::span<const JSValue> bound) -> JsResult<Held> {
        auto record = event_target_of(ctx, bound[0]);
        if (!record) return std::unexpected(record.error());
        remove_listener(**record, type, bound[1], capture);
        return Held(ctx, JS_UNDEFINED);
      },
      held_list(Held::dup(ctx, target), Held::dup(ctx, callback)));
  if (!algorithm) return std::unexpected(algorithm.error());
  auto added = abort::add_abort_algorithm(ctx, signal, std::move(*algorithm));
  if (!added) return std::unexpected(added.error());
  return {};
}

// Converts the type and reads the options before looking at the callback, so an error thrown by
// either surfaces even when the callback is null. The target is borrowed only after all of that,
// as the conversions can run script.
JSValue add_event_listener(JSContext* ctx, JSValueConst this_val, int argc, JSValueConst* argv) {
  auto type = value_to_string(ctx, arg(argc, argv, 0));
  if (!type) return JS_EXCEPTION;
  auto options = read_listener_options(ctx, argc, argv);
  if (!options) return JS_EXCEPTION;
  JSValueConst callback = arg(argc, argv, 1);
  // A missing callback is ignored rather than refused. It must not reach the list in any case: an
  // entry with an undefined callback is the placeholder that `set_event_handler` uses.
  if (JS_IsUndefined(callback) || JS_IsNull(callback)) return JS_UNDEFINED;
  if (!JS_IsObject(callback)) return (throw_type_error(ctx, kListenerNotObject), JS_EXCEPTION);
  const bool with_signal = !JS_IsUndefined(options->signal.get());
  // A signal that has already aborted adds nothing, as its abort would have removed the listener.
  if (with_signal && abort::signal_aborted(ctx, options->signal.get())) return JS_UNDEFINED;
  {
    auto record = event_target_of(ctx, this_val);
    if (!record) return JS_EXCEPTION;
    auto& listeners = (*record)->listeners;
    // A duplicate leaves the first entry untouched, with its position and its flags, and returns
    // before the new signal is tied to it.
    if (std::any_of(listeners.begin(), listeners.end(),
                    [&](const ListenerEntry& e) { return same_listener(e, *type, callback, options->capture); }))
      return JS_UNDEFINED;
    // The `RemovedCell` is shared with the snapshots of running dispatches, which is how a later
    // removal reaches them.
    listeners.push_back(ListenerEntry{*type, std::make_shared<RemovedCell>(), Held::dup(ctx, callback),
                                      options->capture, options->once, options->passive});
  }
  // Placed after the block so that the borrow of the target has ended before the signal is
  // touched.
  if (with_signal &&
      !remove_on_abort(ctx, this_val, callback, *type, options->capture, options->signal.get()))
    return JS_EXCEPTION;
  return JS_UNDEFINED;
}

// Of an options object only `capture` is read, since the other members do not take part in
// matching.
JSValue remove_event_listener(JSContext* ctx, JSValueConst this_val, int argc, JSValueConst* argv) {
  auto type = value_to_string(ctx, arg(argc, argv, 0));
  if (!type) return JS_EXCEPTION;
  JSValueConst third = arg(argc, argv, 2);
  auto capture = JS_IsObject(third) ? boolean_member(ctx, third, "capture") : to_boolean(ctx, third);
  if (!capture) return JS_EXCEPTION;
  auto record = event_target_of(ctx, this_val);
  if (!record) return JS_EXCEPTION;
  JSValueConst callback = arg(argc, argv, 1);
  // Anything but an object is ignored. This also protects handler placeholders: their callback is
  // undefined and would match an undefined argument of the same type.
  if (JS_IsObject(callback)) remove_listener(**record, *type, callback, *capture);
  return JS_UNDEFINED;
}

JSValue dispatch_event(JSContext* ctx, JSValueConst this_val, int argc, JSValueConst* argv) {
  JSValueConst event = arg(argc, argv, 0);
  // A CustomEvent passes as well, because both classes store an `EventRecord`.
  if (peek_record_type(ctx, event) != EventRecord::kRecordType)
    return (throw_type_error(ctx, kDispatchNeedsEvent), JS_EXCEPTION);
  switch (dispatch(ctx, this_val, event, true)) {
    case DispatchResult::NotCanceled: return JS_TRUE;
    case DispatchResult::Canceled: return JS_FALSE;
    case DispatchResult::Failed: break;
  }
  return JS_EXCEPTION;
}

constexpr std::array<MethodEntry, 3> kEventTargetMethods = {{
    {MethodKind::Named, "addEventListener", add_event_listener, 2},
    {MethodKind::Named, "removeEventListener", remove_event_listener, 2},
    {MethodKind::Named, "dispatchEvent", dispatch_event, 1},
}};

// --- Event -----------------------------------------------------------------

// The type and dictionary of the two constructors (steps 1-3).
JsResult<std::pair<std::string, EventInit>> read_event_arguments(JSContext* ctx, int argc, JSValueConst* argv,
                                                                 const char* no_type) {
  // The count is tested, not the value: an explicit undefined passes and is converted to a string
  // like any other argument.
  if (argc < 1) return std::unexpected(throw_type_error(ctx, no_type));
  auto type = value_to_string(ctx, argv[0]);
  if (!type) return std::unexpected(type.error());
  auto init = parse_event_init(ctx, arg(argc, argv, 1));
  if (!init) return std::unexpected(init.error());
  return std::pair{std::move(*type), *init};
}

JSValue event_construct(JSContext* ctx, JSValueConst new_target, int argc, JSValueConst* argv) {
  auto args = read_event_arguments(ctx, argc, argv, kEventRequiresType);
  if (!args) return JS_EXCEPTION;
  return returned(wrap_event(ctx, new_target, kEventClass, new_event_record(ctx, std::move(args->first), args->second)));
}

// Does what the Event constructor does, then reads `detail`, so its getter runs after those of the
// shared members.
JSValue custom_event_construct(JSContext* ctx, JSValueConst new_target, int argc, JSValueConst* argv) {
  auto args = read_event_arguments(ctx, argc, argv, kCustomEventRequiresType);
  if (!args) return JS_EXCEPTION;
  std::unique_ptr<EventRecord> record = new_event_record(ctx, std::move(args->first), args->second);
  JSValueConst dictionary = arg(argc, argv, 1);
  // `parse_event_init` has already refused everything but undefined, null and objects, so the case
  // skipped here is a dictionary that was not given.
  if (JS_IsObject(dictionary)) {
    auto detail = get_property(ctx, dictionary, "detail");
    if (!detail) return JS_EXCEPTION;
    // A missing or undefined `detail` keeps the null set by `new_event_record`.
    if (!JS_IsUndefined(detail->get())) record->detail = std::move(*detail);
  }
  return returned(wrap_event(ctx, new_target, kCustomEventClass, std::move(record)));
}

// Runs `f` on the borrowed event record of `this` and answers its value.
template <class F>
JSValue with_event(JSContext* ctx, JSValueConst this_val, F f) {
  // The borrow lasts for the whole of `f`, so callers convert script values first and pass
  // functions that only touch the record.
  auto record = event_of(ctx, this_val);
  if (!record) return JS_EXCEPTION;
  return f(**record);
}

// There is no tree of targets, so the path is the current target alone during a dispatch and empty
// outside one, when `current_target` is null. The value is cloned in its own block to end the
// borrow before the array is built.
JSValue composed_path(JSContext* ctx, JSValueConst this_val, int, JSValueConst*) {
  Held current;
  {
    auto record = event_of(ctx, this_val);
    if (!record) return JS_EXCEPTION;
    current = (*record)->current_target.clone();
  }
  std::vector<Held> path;
  if (JS_IsObject(current.get())) path.push_back(std::move(current));
  return returned(array_from_values(ctx, std::move(path)));
}

// With one target there is nowhere to propagate to: `dispatch` does not test this flag, only
// clears it at the end. Until then script can see it through `cancelBubble`.
JSValue stop_propagation(JSContext* ctx, JSValueConst this_val, int, JSValueConst*) {
  return with_event(ctx, this_val, [](EventRecord& e) {
    e.stop_propagation = true;
    return JS_UNDEFINED;
  });
}

JSValue stop_immediate_propagation(JSContext* ctx, JSValueConst this_val, int, JSValueConst*) {
  return with_event(ctx, this_val, [](EventRecord& e) {
    e.stop_propagation = true;
    e.stop_immediate_propagation = true;
    return JS_UNDEFINED;
  });
}

// Shared by `preventDefault` and by setting `returnValue` to false. Without `cancelable`, or
// inside a passive listener, the call has no effect and raises no error.
void cancel(EventRecord& e) {
  if (e.cancelable && !e.in_passive_listener) e.canceled = true;
}

JSValue prevent_default(JSContext* ctx, JSValueConst this_val, int, JSValueConst*) {
  return with_event(ctx, this_val, [](EventRecord& e) {
    cancel(e);
    return JS_UNDEFINED;
  });
}

JSValue init_event(JSContext* ctx, JSValueConst this_val, int argc, JSValueConst* argv) {
  auto type = value_to_string(ctx, arg(argc, argv, 0));
  if (!type) return JS_EXCEPTION;
  auto bubbles = to_boolean(ctx, arg(argc, argv, 1));
  auto cancelable = to_boolean(ctx, arg(argc, argv, 2));
  // Declared before the borrow so that it is destroyed after it: the old target is freed once the
  // record is no longer in use.
  Held old_target;
  auto record = event_of(ctx, this_val);
  if (!record) return JS_EXCEPTION;
  EventRecord& e = **record;
  // An event in dispatch is left as it was, so its type and flags cannot change under the
  // listeners still to run. The arguments have been converted by then all the same.
  if (e.dispatching) return JS_UNDEFINED;
  e.type = std::move(*type);
  e.bubbles = bubbles.value_or(false);
  e.cancelable = cancelable.value_or(false);
  e.is_trusted = false;
  // Clearing `canceled` here lets a used event start over; `dispatch` itself leaves that flag
  // standing.
  e.canceled = false;
  e.stop_propagation = false;
  e.stop_immediate_propagation = false;
  old_target = std::exchange(e.target, null_value(ctx));
  record->release();
  return JS_UNDEFINED;
}

// `Field` is a pointer to a member, so one template serves all the plain boolean attributes in the
// accessor table.
template <auto Field>
JSValue flag_getter(JSContext* ctx, JSValueConst this_val, int, JSValueConst*) {
  return with_event(ctx, this_val, [ctx](EventRecord& e) { return JS_NewBool(ctx, e.*Field); });
}

// Hands out a new reference, as the record keeps its own.
template <auto Field>
JSValue value_getter(JSContext* ctx, JSValueConst this_val, int, JSValueConst*) {
  return with_event(ctx, this_val, [ctx](EventRecord& e) { return JS_DupValue(ctx, (e.*Field).get()); });
}

JSValue type_getter(JSContext* ctx, JSValueConst this_val, int, JSValueConst*) {
  return with_event(ctx, this_val, [ctx](EventRecord& e) { return handles::new_string(ctx, e.type).release(); });
}

JSValue phase_getter(JSContext* ctx, JSValueConst this_val, int, JSValueConst*) {
  return with_event(ctx, this_val, [ctx](EventRecord& e) { return JS_NewInt32(ctx, e.event_phase); });
}

JSValue time_stamp_getter(JSContext* ctx, JSValueConst this_val, int, JSValueConst*) {
  return with_event(ctx, this_val, [ctx](EventRecord& e) { return JS_NewFloat64(ctx, e.time_stamp); });
}

JSValue return_value_get(JSContext* ctx, JSValueConst this_val, int, JSValueConst*) {
  return with_event(ctx, this_val, [ctx](EventRecord& e) { return JS_NewBool(ctx, !e.canceled); });
}

// Setting false acts as `preventDefault`; setting true does nothing and does not take back an
// earlier cancel.
JSValue return_value_set(JSContext* ctx, JSValueConst this_val, int argc, JSValueConst* argv) {
  auto value = to_boolean(ctx, arg(argc, argv, 0));
  if (!value) return JS_EXCEPTION;
  return with_event(ctx, this_val, [&](EventRecord& e) {
    if (!*value) cancel(e);
    return JS_UNDEFINED;
  });
}

JSValue cancel_bubble_get(JSContext* ctx, JSValueConst this_val, int, JSValueConst*) {
  return with_event(ctx, this_val, [ctx](EventRecord& e) { return JS_NewBool(ctx, e.stop_propagation); });
}

// Can only set the flag: assigning false is ignored, so a stopped event stays stopped until its
// dispatch ends or `initEvent` resets it.
JSValue cancel_bubble_set(JSContext* ctx, JSValueConst this_val, int argc, JSValueConst* argv) {
  auto value = to_boolean(ctx, arg(argc, argv, 0));
  if (!value) return JS_EXCEPTION;
  return with_event(ctx, this_val, [&](EventRecord& e) {
    if (*value) e.stop_propagation = true;
    return JS_UNDEFINED;
  });
}

constexpr std::array<MethodEntry, 5> kEventMethods = {{
    {MethodKind::Named, "composedPath", composed_path, 0},
    {MethodKind::Named, "stopPropagation", stop_propagation, 0},
    {MethodKind::Named, "stopImmediatePropagation", stop_immediate_propagation, 0},
    {MethodKind::Named, "preventDefault", prevent_default, 0},
    {MethodKind::Named, "initEvent", init_event, 1},
}};

// Two names may read one field: `srcElement` is `target`, and `returnValue` is the inverse of
// `defaultPrevented`.
constexpr std::array<AccessorEntry, 13> kEventAccessors = {{
    {"type", type_getter, nullptr},
    {"target", value_getter<&EventRecord::target>, nullptr},
    {"srcElement", value_getter<&EventRecord::target>, nullptr},
    {"currentTarget", value_getter<&EventRecord::current_target>, nullptr},
    {"eventPhase", phase_getter, nullptr},
    {"bubbles", flag_getter<&EventRecord::bubbles>, nullptr},
    {"cancelable", flag_getter<&EventRecord::cancelable>, nullptr},
    {"composed", flag_getter<&EventRecord::composed>, nullptr},
    {"isTrusted", flag_getter<&EventRecord::is_trusted>, nullptr},
    {"defaultPrevented", flag_getter<&EventRecord::canceled>, nullptr},
    {"timeStamp", time_stamp_getter, nullptr},
    {"returnValue", return_value_get, return_value_set},
    {"cancelBubble", cancel_bubble_get, cancel_bubble_set},
}};

// These numbers are the values of `event_phase`, of which `dispatch` sets 2 and 0.
constexpr std::array<ConstantEntry, 4> kEventConstants = {{
    {"NONE", 0},
    {"CAPTURING_PHASE", 1},
    {"AT_TARGET", 2},
    {"BUBBLING_PHASE", 3},
}};

// `detail` is stored in the record of plain events too, where it stays null and has no accessor.
constexpr std::array<AccessorEntry, 1> kCustomEventAccessors = {{
    {"detail", value_getter<&EventRecord::detail>, nullptr},
}};

// --- Dispatch ----------------------------------------------------------------

struct SnapshotEntry {
  // Undefined for the placeholder of an event handler; the handler itself is looked up when the
  // entry's turn comes.
  Held callback;
  // Shared with the entry in the target's list, so this copy still learns of a removal made after
  // the snapshot.
  std::shared_ptr<RemovedCell> removed;
  bool capture = false;
  bool once = false;
  bool passive = false;
};

// Calls one listener; what it throws is reported.
void invoke(JSContext* ctx, JSValueConst target, JSValueConst event, JSValueConst callback) {
  // A function is called with the target as `this`. For another object `handleEvent` is looked up
  // anew at each call and gets that object as `this`.
  JSValueConst args[1] = {event};
  if (JS_IsFunction(ctx, callback)) {
    if (!call_function(ctx, callback, target, args)) report_pending_exception(ctx);
    return;
  }
  // Reached with null when `event_handler_value` finds no handler for the type.
  if (!JS_IsObject(callback)) return;
  auto handle_event = get_property(ctx, callback, "handleEvent");
  if (!handle_event) {
    report_pending_exception(ctx);
    return;
  }
  if (!JS_IsFunction(ctx, handle_event->get())) {
    // Thrown only to be reported in the next step, so that a bad listener takes the same way as
    // one that throws, and the dispatch goes on.
    throw_type_error(ctx, kHandleEventNotFunction);
    report_pending_exception(ctx);
    return;
  }
  if (!call_function(ctx, handle_event->get(), callback, args)) report_pending_exception(ctx);
}

}  // namespace

// Tells the cycle collector about the values held here. A listener often closes over its own
// target, and a cycle through an unmarked value would never be freed.
void EventTargetRecord::trace(JSRuntime* rt, JS_MarkFunc* mark) const {
  for (const ListenerEntry& entry : listeners) entry.callback.mark(rt, mark);
  for (const HandlerEntry& entry : handlers) entry.handler.mark(rt, mark);
}

// A further `Held` field in the record has to be marked here as well.
void EventRecord::trace(JSRuntime* rt, JS_MarkFunc* mark) const {
  target.mark(rt, mark);
  current_target.mark(rt, mark);
  detail.mark(rt, mark);
}

ClassMembers event_target_members() { return {kEventTargetMethods, {}, {}, {}, event_target_construct}; }

ClassMembers event_members() { return {kEventMethods, kEventAccessors, {}, kEventConstants, event_construct}; }

ClassMembers custom_event_members() { return {{}, kCustomEventAccessors, {}, {}, custom_event_construct}; }

std::unique_ptr<EventRecord> new_event_record(JSContext* ctx, std::string type, EventInit init) {
  auto record = std::make_unique<EventRecord>();
  record->type = std::move(type);
  record->bubbles = init.bubbles;
  record->cancelable = init.cancelable;
  record->composed = init.composed;
  record->target = null_value(ctx);
  record->current_target = null_value(ctx);
  record->detail = null_value(ctx);
  // May run script, which is harmless at this point: no script object owns the record yet.
  record->time_stamp = performance_now(ctx);
  return record;
}

JsResult<Held> wrap_event(JSContext* ctx, JSValueConst new_target, uint32_t index,
                          std::unique_ptr<EventRecord> record) {
  return create_web_object(ctx, new_target, index, std::move(record));
}

JsResult<Borrowed<EventRecord>> event_of(JSContext* ctx, JSValueConst value) {
  return brand_check<EventRecord>(ctx, value, kEventName);
}

JsResult<Borrowed<EventTargetRecord>> event_target_of(JSContext* ctx, JSValueConst value) {
  // Asks the record for its event target part instead of testing for one class, so other record
  // types that carry such a part can be targets too.
  return brand_check_view<EventTargetRecord>(ctx, value, kEventTargetName, [](native_functions::WebRecord& record) {
    return static_cast<EventTargetRecord*>(record.event_target_part());
  });
}

void remove_listener(EventTargetRecord& record, std::string_view type, JSValueConst callback, bool capture) {
  auto& listeners = record.listeners;
  auto it = std::find_if(listeners.begin(), listeners.end(),
                         [&](const ListenerEntry& e) { return same_listener(e, type, callback, capture); });
  if (it == listeners.end()) return;
  // Set before the entry goes, because snapshots hold the same cell: a listener removed by an
  // earlier one in the same dispatch must not run.
  it->removed->removed = true;
  // Moved out first so that the callback is released on return, when the list is consistent again,
  // and not in the middle of the erase.
  ListenerEntry removed = std::move(*it);
  listeners.erase(it);
}

JsResult<EventInit> parse_event_init(JSContext* ctx, JSValueConst value) {
  EventInit init;
  if (JS_IsUndefined(value) || JS_IsNull(value)) return init;
  if (!JS_IsObject(value)) return std::unexpected(throw_type_error(ctx, kEventInitNotObject));
  // The order of this list is the order in which getters on the dictionary run.
  for (auto [name, flag] : {std::pair{"bubbles", &init.bubbles}, std::pair{"cancelable", &init.cancelable},
                            std::pair{"composed", &init.composed}}) {
    auto read = boolean_member(ctx, value, name);
    if (!read) return std::unexpected(read.error());
    *flag = *read;
  }
  return init;
}

// Runs the listeners of `target` for the event's type. Exceptions thrown by listeners are reported
// and do not make it fail; `Failed` means that an exception is pending for the caller.
DispatchResult dispatch(JSContext* ctx, JSValueConst target, JSValueConst event, bool from_script) {
  {
    auto record = event_of(ctx, event);
    if (!record) return DispatchResult::Failed;
    // An event cannot be dispatched again from one of its own listeners. The borrow is released
    // first, since building the exception works with the script engine.
    if ((*record)->dispatching) {
      record->release();
      auto error = new_dom_exception(ctx, kAlreadyDispatched, kInvalidStateError);
      if (error) JS_Throw(ctx, error->release());
      return DispatchResult::Failed;
    }
  }
  // The snapshot of this dispatch: listeners added from now on are not
  // part of it.
  std::vector<SnapshotEntry> snapshot;
  // Copied because the event is borrowed only for moments, while the type is needed through the
  // whole run.
  std::string type;
  {
    auto event_record = event_of(ctx, event);
    if (!event_record) return DispatchResult::Failed;
    type = (*event_record)->type;
  }
  {
    auto record = event_target_of(ctx, target);
    if (!record) return DispatchResult::Failed;
    for (const ListenerEntry& entry : (*record)->listeners) {
      if (entry.type != type) continue;
      snapshot.push_back(SnapshotEntry{entry.callback.clone(), entry.removed, entry.capture, entry.once, entry.passive});
    }
  }
  // Keeps the replaced target alive past the block, so that it is freed after the borrow has
  // ended.
  Held previous_target;
  {
    auto record = event_of(ctx, event);
    if (!record) return DispatchResult::Failed;
    EventRecord& e = **record;
    // An event made trusted by `fire_event` loses that when script dispatches it again.
    if (from_script) e.is_trusted = false;
    e.dispatching = true;
    previous_target = std::exchange(e.target, Held::dup(ctx, target));
    e.current_target = Held::dup(ctx, target);
    // Both passes run with phase 2, as the event is at its target throughout.
    e.event_phase = 2;
  }
  previous_target = Held();
  bool stopped = false;
  // Capturing listeners go first, and within a pass the order of adding holds: with A, B (capture)
  // and C added in turn, the calls are B, A, C.
  for (const bool capture_pass : {true, false}) {
    for (const SnapshotEntry& entry : snapshot) {
      if (stopped) break;
      // The cell is read at the entry's turn, not when the snapshot is taken, so removals made by
      // earlier listeners count.
      if (entry.capture != capture_pass || entry.removed->removed) continue;
      Held callback = entry.callback.clone();
      {
        auto record = event_target_of(ctx, target);
        if (!record) {
          report_pending_exception(ctx);
          continue;
        }
        // Removed before the call: if the listener dispatches another event of this type, it must
        // not be found again.
        if (entry.once) remove_listener(**record, type, entry.callback.get(), entry.capture);
        // The placeholder is resolved only now, so a handler replaced by an earlier listener runs
        // in its new version but in the old position.
        if (JS_IsUndefined(callback.get())) callback = Held(ctx, event_handler_value(ctx, **record, type));
      }
      {
        auto record = event_of(ctx, event);
        // Holds for this one call and is reset after it; `cancel` reads it to ignore
        // `preventDefault` in a passive listener.
        if (record) (*record)->in_passive_listener = entry.passive;
      }
      invoke(ctx, target, event, callback.get());
      auto record = event_of(ctx, event);
      if (!record) {
        report_pending_exception(ctx);
        continue;
      }
      (*record)->in_passive_listener = false;
      // `stopped` lives outside both loops, so stopping in the capturing pass skips the second
      // pass too.
      if ((*record)->stop_immediate_propagation) stopped = true;
    }
  }
  Held old_current;
  auto record = event_of(ctx, event);
  if (!record) return DispatchResult::Failed;
  EventRecord& e = **record;
  e.dispatching = false;
  e.event_phase = 0;
  // The current target goes back to null, while `target` stays set for script that looks at the
  // event afterwards.
  old_current = std::exchange(e.current_target, null_value(ctx));
  // Cleared so that the event can be dispatched again. `canceled` is kept, so a second dispatch of
  // a canceled event answers `Canceled` unless `initEvent` came between.
  e.stop_propagation = false;
  e.stop_immediate_propagation = false;
  // Read while the borrow is still held, because `e` must not be used after the release.
  const bool canceled = e.canceled;
  record->release();
  return canceled ? DispatchResult::Canceled : DispatchResult::NotCanceled;
}

// Makes a trusted event and dispatches it. A canceled event counts as success; the caller sees an
// error only when the event could not be made or dispatched.
JsResult<void> fire_event(JSContext* ctx, JSValueConst target, std::string type) {
  std::unique_ptr<EventRecord> record = new_event_record(ctx, std::move(type), {});
  record->is_trusted = true;
  auto event = wrap_event(ctx, JS_UNDEFINED, kEventClass, std::move(record));
  if (!event) return std::unexpected(event.error());
  if (dispatch(ctx, target, event->get()) == DispatchResult::Failed) return std::unexpected(Pending{});
  return {};
}

// Keeps one handler per type and, along with it, one placeholder in the listener list that fixes
// its place in the order. Both are added and removed together. Any value that is not an object
// clears the handler.
void set_event_handler(JSContext* ctx, EventTargetRecord& record, std::string_view type, JSValueConst value) {
  auto& handlers = record.handlers;
  auto it = std::find_if(handlers.begin(), handlers.end(), [&](const HandlerEntry& h) { return h.type == type; });
  if (it != handlers.end()) {
    if (JS_IsObject(value)) {
      // Replacing leaves the placeholder where it is: with handler f, listener g, then handler h,
      // the order is h, g. Clearing before setting h would give g, h.
      Held old = std::exchange(it->handler, Held::dup(ctx, value));
      return;
    }
    // Collects the removed entries so that their handlers are released on return, after both lists
    // have been updated.
    std::vector<HandlerEntry> removed;
    for (auto h = handlers.begin(); h != handlers.end();) {
      if (h->type == type) {
        removed.push_back(std::move(*h));
        h = handlers.erase(h);
      } else {
        ++h;
      }
    }
    auto& listeners = record.listeners;
    auto placeholder = std::find_if(listeners.begin(), listeners.end(), [&](const ListenerEntry& e) {
      return e.type == type && JS_IsUndefined(e.callback.get());
    });
    if (placeholder != listeners.end()) {
      // A dispatch already running must skip the handler as well, and its snapshot sees only this
      // cell.
      placeholder->removed->removed = true;
      listeners.erase(placeholder);
    }
    return;
  }
  if (!JS_IsObject(value)) return;
  handlers.push_back(HandlerEntry{std::string(type), Held::dup(ctx, value)});
  // The undefined callback marks the entry as a placeholder; it runs in the second pass and is
  // neither `once` nor passive.
  record.listeners.push_back(ListenerEntry{std::string(type), std::make_shared<RemovedCell>(),
                                           Held(ctx, JS_UNDEFINED), false, false, false});
}

// Answers a reference that the caller owns, as `dispatch` does by wrapping it in a `Held`, or null
// when the type has no handler.
JSValue event_handler_value(JSContext* ctx, const EventTargetRecord& record, std::string_view type) {
  for (const HandlerEntry& h : record.handlers)
    if (h.type == type) return JS_DupValue(ctx, h.handler.get());
  return JS_NULL;
}

}  // namespace qel_js::web::event
