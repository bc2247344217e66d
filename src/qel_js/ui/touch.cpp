/*
 * Turns one touch record into calls of script handlers and decides which node is the responder.
 * dispatch_touch makes a Dispatch for a single record. Its run() goes in a fixed order: paths and
 * gesture first, then the raw capture and bubble handlers, then a pan activation or negotiation
 * that may grant a new responder, and last the responder's own handler and the cleanup. What must
 * survive between records (responder, lock, paths, gesture) lives in the context's ResponderState;
 * Dispatch holds the rest. Nodes are kept as ids and looked up again before each handler call,
 * because a handler may change the tree. A false return from a Dispatch step means failure, which
 * skips the remaining handlers but not the cleanup.
 */
#include "qel_js/ui/touch.h"

#include <algorithm>
#include <string>

#include "qel_core/messages/op_record.h"
#include "qel_js/context/state.h"
#include "qel_js/dom/dom.h"
#include "qel_js/host/host.h"
#include "qel_js/protocol/values.h"
#include "qel_js/ui/event_objects.h"
#include "qel_js/ui/signals.h"
#include "qel_util/panic.h"

namespace qel_js::inline ui::touch {

namespace {

namespace in = qel_core::input;
namespace op = qel_core::messages;
namespace eo = event_objects;

// The outcome of one handler call: `threw` when the call ended in an
// exception that no boundary took (it is pending then).
struct CallResult {
  // Stays undefined unless the handler returned normally, so a missing handler, or an exception
  // that a boundary took, counts as neither true nor false in is_true and is_false.
  handles::Value value;
  bool threw = false;
};

// A new reference to the node's handler of touch prop `prop`, with the
// node's owner; an undefined handler when the node or handler is missing.
struct FoundHandler {
  // An owned reference: the function stays alive during its own call even when the handler
  // replaces or removes itself in the node's list.
  handles::HeldValue function;
  signals::ReactiveHandle owner;
};

// The record is reached through a handle on the node object that is dropped on return. So the
// function is duplicated and the owner copied by value with its generation, and no pointer into
// the record escapes.
FoundHandler find_touch_handler(JSContext* ctx, uint32_t node, uint8_t prop) {
  FoundHandler found;
  handles::Value object(ctx, dom::node_for_id(ctx, node));
  const dom::NodeRecord* record = dom::node_of(ctx, object.get());
  if (record == nullptr) return found;
  for (const auto& [index, fn] : record->rare().responder_handlers) {
    if (index != prop) continue;
    found.function = handles::HeldValue::dup(ctx, fn);
    found.owner = {record->owner, record->owner_generation};
    break;
  }
  return found;
}

// Tells only whether the list has an entry for the prop. Whether that entry is callable is tested
// in call_touch_handler, which answers undefined if it is not.
bool has_touch_handler(JSContext* ctx, uint32_t node, uint8_t prop) {
  handles::Value object(ctx, dom::node_for_id(ctx, node));
  const dom::NodeRecord* record = dom::node_of(ctx, object.get());
  if (record == nullptr) return false;
  return std::any_of(record->rare().responder_handlers.begin(), record->rare().responder_handlers.end(),
                     [&](const auto& pair) { return pair.first == prop; });
}

// Calls the node's handler with `this` undefined. A thrown exception goes
// to the boundary of the node's owner first (the call then answers
// undefined, after the queued writes ran); otherwise it stays pending.
CallResult call_touch_handler(JSContext* ctx, uint32_t node, uint8_t prop, int argc, JSValueConst* argv) {
  CallResult out{handles::Value(ctx, JS_UNDEFINED), false};
  FoundHandler found = find_touch_handler(ctx, node, prop);
  // Having no handler is a normal outcome, which lets the dispatch loops call each node on the
  // path without testing for a handler first.
  if (!found.function || !JS_IsFunction(ctx, found.function.get())) return out;
  JSValue result = JS_Call(ctx, found.function.get(), JS_UNDEFINED, argc, argv);
  if (!JS_IsException(result)) {
    out.value = handles::Value(ctx, result);
    return out;
  }
  state::JsContextState& st = dom::context_state_or_stop(ctx);
  // Moves the exception off the context so that it can be offered as a value; if no boundary takes
  // it, it is thrown again below and is pending for the report in run().
  handles::Value exception = handles::take_exception(ctx);
  if (signals::offer_to_boundary(ctx, st, exception, found.owner)) {
    // The handler's own exception is settled here, but an exception from finishing the call still
    // counts as a failure of this call and stops the dispatch.
    JSValue written = signals::finish_call(ctx, st, JS_UNDEFINED);
    if (JS_IsException(written)) out.threw = true;
    return out;
  }
  // JS_Throw takes over the reference, hence release() and not get().
  JS_Throw(ctx, exception.release());
  out.threw = true;
  return out;
}

// The type test must come first: JS_VALUE_GET_BOOL reads the raw payload without checking the tag,
// so the number 1 would otherwise pass for true and 0 for false.
bool is_true(const CallResult& r) { return JS_IsBool(r.value.get()) && JS_VALUE_GET_BOOL(r.value.get()); }
bool is_false(const CallResult& r) { return JS_IsBool(r.value.get()) && !JS_VALUE_GET_BOOL(r.value.get()); }

// The capture form of a bubble handler: its name followed by "Capture".
uint8_t capture_prop(uint8_t bubble) {
  // For example kStartShouldSet names "onStartShouldSetResponder", and the index of
  // "onStartShouldSetResponderCapture" is returned. Pass only props that have a capture form in
  // the name table; a failed lookup ends in invariant_stop.
  std::string name(protocol::kResponderPropNames[bubble]);
  name += "Capture";
  std::optional<uint8_t> index = protocol::responder_prop_kind(name);
  if (!index) qel_util::invariant_stop(kTouchPropInvariant);
  return *index;
}


// The point's own pen and pointer fields, shared by the event object and
// its touch objects.
bool put_point_detail(JSContext* ctx, JSValueConst o, const in::TouchPoint& p) {
  // The chain stops at the first property that cannot be set and reports false. The order of the
  // calls is the key order scripts see, so moving a line changes what Object.keys gives.
  return eo::put(ctx, o, "pointerType", eo::pointer_type_value(ctx, p.pointer_type)) &&
         eo::put_number(ctx, o, "pressure", p.pressure) && eo::put_number(ctx, o, "tiltX", p.tilt_x) &&
         eo::put_number(ctx, o, "tiltY", p.tilt_y) && eo::put_bool(ctx, o, "eraser", p.eraser != 0) &&
         eo::put_bool(ctx, o, "barrel", p.barrel != 0);
}

JSValue touch_object(JSContext* ctx, const in::TouchPoint& p, double timestamp) {
  return eo::object_with(ctx, [&](JSValueConst o) {
    return eo::put_number(ctx, o, "identifier", p.identifier) && eo::put_number(ctx, o, "target", p.target) &&
           eo::put_number(ctx, o, "pageX", p.page_x) && eo::put_number(ctx, o, "pageY", p.page_y) &&
           eo::put_number(ctx, o, "locationX", p.location_x) && eo::put_number(ctx, o, "locationY", p.location_y) &&
           eo::put_number(ctx, o, "timestamp", timestamp) && put_point_detail(ctx, o, p) &&
           eo::put(ctx, o, "coalesced", eo::samples_array(ctx, p.coalesced));
  });
}

// The pointers must refer to points that outlive the call; Dispatch passes pointers into the
// record it was given.
JSValue touches_array(JSContext* ctx, const std::vector<const in::TouchPoint*>& points, double timestamp) {
  JSValue array = JS_NewArray(ctx);
  if (JS_IsException(array)) return array;
  for (uint32_t i = 0; i < points.size(); ++i) {
    JSValue t = touch_object(ctx, *points[i], timestamp);
    // JS_SetPropertyUint32 consumes the touch object even when it fails, so just the array is left
    // to free.
    if (JS_IsException(t) || JS_SetPropertyUint32(ctx, array, i, t) < 0) {
      JS_FreeValue(ctx, array);
      return JS_EXCEPTION;
    }
  }
  return array;
}

// `stopPropagation` marks the event it is called on as stopped.
JSValue js_stop_propagation(JSContext* ctx, JSValueConst this_val, int, JSValueConst*) noexcept {
  // The flag is written to the event itself and not to the shared prototype, so it cannot leak
  // into the next event. Dispatch::stopped reads it before each raw handler.
  if (JS_SetPropertyStr(ctx, this_val, "stopped", JS_TRUE) < 0) return JS_EXCEPTION;
  return JS_UNDEFINED;
}

// The `nativeEvent` getter answers the event itself.
JSValue js_native_event(JSContext* ctx, JSValueConst this_val, int, JSValueConst*) noexcept {
  return JS_DupValue(ctx, this_val);
}

// The context's event prototype, made on first use.
JSValue event_prototype(JSContext* ctx, ResponderState& rs) {
  // Returns a new reference on this path and on the first one alike, so the caller must free it
  // either way.
  if (rs.event_prototype) return JS_DupValue(ctx, rs.event_prototype.get());
  handles::Value proto(ctx, JS_NewObject(ctx));
  if (proto.is_exception()) return JS_EXCEPTION;
  JSValue stop = JS_NewCFunction(ctx, js_stop_propagation, "stopPropagation", 0);
  if (!eo::put(ctx, proto.get(), "stopPropagation", stop)) return JS_EXCEPTION;
  JSAtom atom = JS_NewAtom(ctx, "nativeEvent");
  if (atom == JS_ATOM_NULL) return JS_EXCEPTION;
  JSValue getter = JS_NewCFunction2(ctx, js_native_event, "get nativeEvent", 0, JS_CFUNC_getter, 0);
  // JS_DefinePropertyGetSet takes over the getter but not the atom, so the atom is freed after
  // both outcomes. As a prototype property, nativeEvent does not show up in Object.keys of an
  // event.
  const int defined = JS_IsException(getter) ? -1
                                             : JS_DefinePropertyGetSet(ctx, proto.get(), atom, getter, JS_UNDEFINED,
                                                                       JS_PROP_ENUMERABLE | JS_PROP_CONFIGURABLE);
  JS_FreeAtom(ctx, atom);
  if (defined < 0) return JS_EXCEPTION;
  // Cached only after both members are in place: a failure above leaves the cache empty and the
  // next event builds the prototype anew.
  rs.event_prototype = handles::HeldValue::dup(ctx, proto.get());
  return proto.release();
}

// The flat fields describe the first changed point, while touches and changedTouches carry the
// full lists. With two fingers down and the second lifting, identifier is the second's, touches
// holds the first and changedTouches the second.
JSValue event_object(JSContext* ctx, ResponderState& rs, const in::TouchEvent& event, const in::TouchPoint& first,
                     const std::vector<const in::TouchPoint*>& touches,
                     const std::vector<const in::TouchPoint*>& changed) {
  handles::Value proto(ctx, event_prototype(ctx, rs));
  if (proto.is_exception()) return JS_EXCEPTION;
  handles::Value o(ctx, JS_NewObjectProto(ctx, proto.get()));
  if (o.is_exception()) return JS_EXCEPTION;
  JSValueConst e = o.get();
  const bool ok =
      eo::put_number(ctx, e, "identifier", first.identifier) && eo::put_number(ctx, e, "locationX", first.location_x) &&
      eo::put_number(ctx, e, "locationY", first.location_y) && eo::put_number(ctx, e, "pageX", first.page_x) &&
      eo::put_number(ctx, e, "pageY", first.page_y) && eo::put_number(ctx, e, "target", first.target) &&
      eo::put_number(ctx, e, "timestamp", event.timestamp) && put_point_detail(ctx, e, first) &&
      eo::put(ctx, e, "coalesced", eo::samples_array(ctx, first.coalesced)) &&
      eo::put(ctx, e, "modifiers",
              eo::modifiers_object(ctx, event.detail.control, event.detail.alt, event.detail.shift,
                                   event.detail.platform, event.detail.alt_graph)) &&
      eo::put(ctx, e, "touches", touches_array(ctx, touches, event.timestamp)) &&
      eo::put(ctx, e, "changedTouches", touches_array(ctx, changed, event.timestamp)) &&
      eo::put_bool(ctx, e, "stopped", false);
  if (!ok) return JS_EXCEPTION;
  return o.release();
}

// Copies the numbers, so a handler that keeps the object does not see later moves. dx need not
// equal moveX - x0: after a move from 0 to 10, a second finger at 30 puts moveX at 20 while x0
// stays 0 and dx stays 10.
JSValue gesture_object(JSContext* ctx, const GestureState& g) {
  const in::CentroidTracker& t = g.tracker;
  return eo::object_with(ctx, [&](JSValueConst o) {
    return eo::put_number(ctx, o, "moveX", t.centroid.x) && eo::put_number(ctx, o, "moveY", t.centroid.y) &&
           eo::put_number(ctx, o, "x0", g.x0) && eo::put_number(ctx, o, "y0", g.y0) &&
           eo::put_number(ctx, o, "dx", t.translation.x) && eo::put_number(ctx, o, "dy", t.translation.y) &&
           eo::put_number(ctx, o, "vx", t.velocity.x) && eo::put_number(ctx, o, "vy", t.velocity.y) &&
           eo::put_number(ctx, o, "numberActiveTouches", t.count);
  });
}

// Whether `ancestor` is on the parent chain of `node` (not `node` itself).
bool is_ancestor_of(JSContext* ctx, uint32_t ancestor, uint32_t node) {
  handles::Value object(ctx, dom::node_for_id(ctx, node));
  const dom::NodeRecord* record = dom::node_of(ctx, object.get());
  if (record == nullptr) return false;
  // Walks the tree as it is now, not the path recorded when the touch started. An unknown node has
  // no chain and gives false above.
  for (const dom::NodeRecord* p = record->parent; p != nullptr; p = p->parent) {
    if (p->id == ancestor) return true;
  }
  return false;
}

// One dispatch's working state.
class Dispatch {
 public:
  Dispatch(JSContext* ctx, state::JsContextState& st, const in::TouchEvent& event)
      : ctx_(ctx), st_(st), rs_(st.responder), event_(event) {
    // Remembers the grant in force on entry, so that a failure while the gesture ends can tell
    // whether the responder is still that one. grant() replaces it with a newer grant.
    if (rs_.responder) grant_ = {true, *rs_.responder, rs_.generation};
  }

  void run();

 private:
  in::Phase phase() const { return event_.detail.phase; }
  // Depends on touches_, so it is meaningful only after run() has filled the lists. An End with
  // another finger still down does not end the gesture.
  bool ends_gesture() const {
    return phase() == in::Phase::Cancel || (phase() == in::Phase::End && touches_.empty());
  }

  // Calls a handler with the event (and the gesture object); false when
  // it threw, which fails the dispatch.
  bool call(uint32_t node, uint8_t prop, CallResult* result = nullptr, bool with_gesture = false);
  bool push_lock(bool take, uint32_t node);
  bool clear_responder();
  bool grant(uint32_t node);
  bool negotiate(uint8_t bubble);
  bool ask_should_set(uint32_t node, uint8_t prop, bool& claimed);
  bool raw_dispatch();
  int stopped();

  JSContext* ctx_;
  state::JsContextState& st_;
  ResponderState& rs_;
  // Must outlive the dispatch, since touches_ and changed_ hold pointers to its points.
  const in::TouchEvent& event_;
  std::vector<const in::TouchPoint*> touches_;
  std::vector<const in::TouchPoint*> changed_;
  // A copy of the recorded path, target first, so changes to rs_.paths do not disturb the loops
  // over it.
  std::vector<uint32_t> path_;
  // One object for all handlers of the dispatch: a property that one handler sets is visible to
  // the next.
  handles::Value event_object_;
  handles::Value gesture_;
  ResponderGrant grant_;
  bool failed_ = false;
};

bool Dispatch::call(uint32_t node, uint8_t prop, CallResult* result, bool with_gesture) {
  JSValueConst argv[2] = {event_object_.get(), gesture_.get()};
  // Both slots are filled, but the count hides the gesture from handlers other than the should-set
  // ones; at that point gesture_ may still be empty.
  CallResult r = call_touch_handler(ctx_, node, prop, with_gesture ? 2 : 1, argv);
  const bool ok = !r.threw;
  if (result != nullptr) *result = std::move(r);
  return ok;
}

// Taking names the new responder, releasing names the root node instead. So a lock taken for node
// 6 is released by a command for the root. False means the command could not be queued.
bool Dispatch::push_lock(bool take, uint32_t node) {
  op::ViewCommand command;
  command.kind = take ? op::ViewCommandKind::SetJsResponder : op::ViewCommandKind::ClearJsResponder;
  command.node = take ? node : qel_core::records::kRootNode;
  if (take) command.data = op::ViewOperand{1};
  return dom::push_op(ctx_, op::OpRecord{std::move(command)}).has_value();
}

// Queues a release only when the lock is held, so a gesture whose grant took no lock sends
// nothing. The generation is left alone because it counts grants.
bool Dispatch::clear_responder() {
  rs_.responder.reset();
  if (!rs_.lock) return true;
  rs_.lock = false;
  return push_lock(false, 0);
}

// True means that nothing failed, not that the node became the responder: a refused request calls
// the claimant's reject handler and also returns true. A current responder is asked and terminated
// before any state changes.
bool Dispatch::grant(uint32_t node) {
  if (rs_.responder) {
    const uint32_t current = *rs_.responder;
    CallResult answer;
    if (has_touch_handler(ctx_, current, kResponderTerminationRequest)) {
      if (!call(current, kResponderTerminationRequest, &answer)) return false;
    }
    if (is_false(answer)) return call(node, kResponderReject);
    if (!call(current, kResponderTerminate)) return false;
  }
  // Recorded before the grant handler runs, so when that handler throws during a move the new node
  // is already the responder and receives the next move.
  rs_.responder = node;
  // Tells two grants to the same node apart, which the rollback in run() relies on.
  ++rs_.generation;
  grant_ = {true, node, rs_.generation};
  CallResult answer;
  if (!call(node, kResponderGrant, &answer)) return false;
  const bool take = is_true(answer);
  bool ok = true;
  // When the lock passes from one responder to the next, a new set command is queued without a
  // clear in between. A clear goes out only if the old responder held the lock and the new one
  // does not take it; with neither, nothing is queued.
  if (take) {
    ok = push_lock(true, node);
  } else if (rs_.lock) {
    ok = push_lock(false, 0);
  }
  rs_.lock = take;
  return ok;
}

bool Dispatch::ask_should_set(uint32_t node, uint8_t prop, bool& claimed) {
  claimed = false;
  {
    // The block ends the use of the handle and the record before any handler runs, since a handler
    // may remove the node.
    handles::Value object(ctx_, dom::node_for_id(ctx_, node));
    const dom::NodeRecord* record = dom::node_of(ctx_, object.get());
    // A node with pan_activation is not asked here: it becomes responder through the activation
    // step in run(). A node that no longer exists is skipped in the same way, without failing the
    // dispatch.
    if (record == nullptr || record->pan_activation) return true;
  }
  if (!has_touch_handler(ctx_, node, prop)) return true;
  if (gesture_.context() == nullptr) {
    // Made once per negotiation, for the first handler that is called.
    handles::Value made(ctx_, gesture_object(ctx_, rs_.gesture));
    if (made.is_exception()) return false;
    gesture_ = std::move(made);
  }
  CallResult answer;
  if (!call(node, prop, &answer, true)) return false;
  claimed = is_true(answer);
  return true;
}

// Only nodes above the current responder may take over. With path {6, 4, 2, 1} and responder 4,
// begin is 2, so 2 and 1 are asked. If the responder is not on this path, begin is the first path
// node that is its ancestor, and with no such node nobody is asked. Without a responder the whole
// path takes part.
bool Dispatch::negotiate(uint8_t bubble) {
  size_t begin = 0;
  if (rs_.responder) {
    const uint32_t current = *rs_.responder;
    begin = path_.size();
    for (size_t i = 0; i < path_.size(); ++i) {
      if (path_[i] == current) {
        begin = i + 1;
        break;
      }
      if (is_ancestor_of(ctx_, path_[i], current)) {
        begin = i;
        break;
      }
    }
  }
  const uint8_t capture = capture_prop(bubble);
  std::optional<uint32_t> winner;
  bool claimed = false;
  // i runs one above the index because it is unsigned: it can then reach begin = 0 without
  // wrapping. The first claim ends this loop and also skips the bubble loop.
  for (size_t i = path_.size(); i > begin && !winner; --i) {
    if (!ask_should_set(path_[i - 1], capture, claimed)) return false;
    if (claimed) winner = path_[i - 1];
  }
  for (size_t i = begin; i < path_.size() && !winner; ++i) {
    if (!ask_should_set(path_[i], bubble, claimed)) return false;
    if (claimed) winner = path_[i];
  }
  // A node that claims while it is already the responder gets no second grant, so its handlers and
  // the generation stay untouched.
  if (!winner || winner == rs_.responder) return true;
  return grant(*winner);
}

// 1 when a handler called `stopPropagation`, -1 when reading threw.
int Dispatch::stopped() {
  handles::Value value(ctx_, JS_GetPropertyStr(ctx_, event_object_.get(), "stopped"));
  if (value.is_exception()) return -1;
  // Scripts can assign the property themselves, so any truthy value stops the event, not just the
  // one stopPropagation writes.
  return JS_ToBool(ctx_, value.get());
}

// The addition needs in::Phase to number its values in the same order as kTouchStart to
// kTouchCancel; an End phase, for instance, must give kTouchEnd, 2.
bool Dispatch::raw_dispatch() {
  const uint8_t bubble = static_cast<uint8_t>(kTouchStart + static_cast<uint8_t>(phase()));
  const uint8_t capture = capture_prop(bubble);
  // Root end down to the target, then back up; `stopped` ends both.
  for (size_t i = path_.size(); i > 0; --i) {
    const int stop = stopped();
    // A requested stop is a success, so negotiation still follows; a failed read (-1) gives false
    // and ends the dispatch.
    if (stop != 0) return stop > 0;
    if (!call(path_[i - 1], capture)) return false;
  }
  for (uint32_t node : path_) {
    const int stop = stopped();
    if (stop != 0) return stop > 0;
    if (!call(node, bubble)) return false;
  }
  return true;
}

void Dispatch::run() {
  // 1. Paths, taken when touches start.
  if (phase() == in::Phase::Start) {
    for (const in::TouchPoint& p : event_.points) {
      // A pointer that was already down keeps the path from its own start, even if it now lies
      // over other nodes.
      if (p.changed == 0) continue;
      std::vector<uint32_t> kept;
      for (uint32_t node : p.words) {
        handles::Value object(ctx_, dom::node_for_id(ctx_, node));
        const dom::NodeRecord* record = dom::node_of(ctx_, object.get());
        // Decided once per touch: a node without touch handlers now gets none of this touch's
        // events even if it gains some later. A node that is kept has its handlers looked up
        // afresh at each call.
        if (record != nullptr && !record->rare().responder_handlers.empty()) kept.push_back(node);
      }
      rs_.paths[p.identifier] = std::move(kept);
    }
  }
  // 2. The gesture.
  update_gesture(rs_.gesture, event_);
  // 3. The lists: for end and cancel the pointers still down only.
  const bool lifting = phase() == in::Phase::End || phase() == in::Phase::Cancel;
  for (const in::TouchPoint& p : event_.points) {
    if (p.changed != 0) changed_.push_back(&p);
    if (!lifting || p.changed == 0) touches_.push_back(&p);
  }
  // The gesture above has already taken in the new positions, but such a record builds no event
  // object and calls no handler.
  if (changed_.empty()) return;
  // 4. The first changed point's path.
  if (auto it = rs_.paths.find(changed_[0]->identifier); it != rs_.paths.end()) path_ = it->second;
  // 5. The event object.
  event_object_ = handles::Value(ctx_, event_object(ctx_, rs_, event_, *changed_[0], touches_, changed_));
  if (event_object_.is_exception()) {
    event_object_ = handles::Value();
    failed_ = true;
  }
  // 6 to 11 stop at the first failure.
  failed_ = failed_ || ![&] {
    if (!raw_dispatch()) return false;
    // A stop covers the raw events alone, so should-set and responder handlers start again with
    // stopped as false.
    if (!eo::put_bool(ctx_, event_object_.get(), "stopped", false)) return false;
    // 8. A node the input side activated for its pan.
    if ((event_.flags & 1u) != 0) {
      const uint32_t activated = event_.value;
      handles::Value object(ctx_, dom::node_for_id(ctx_, activated));
      const dom::NodeRecord* record = dom::node_of(ctx_, object.get());
      const bool eligible = record != nullptr && record->pan_activation && !record->rare().responder_handlers.empty() &&
                            rs_.responder != activated;
      // Lets go of the node before grant() runs script; record must not be used after this.
      object = handles::Value();
      if (eligible && !grant(activated)) return false;
    }
    // 9. Negotiation.
    if (phase() == in::Phase::Start && !negotiate(kStartShouldSet)) return false;
    if (phase() == in::Phase::Move && !negotiate(kMoveShouldSet)) return false;
    // 11. The responder's own events.
    if (!rs_.responder) return true;
    // Read after activation and negotiation, so a node granted in this very record also gets its
    // start or move. The copy is still needed for the release call, after clear_responder() has
    // emptied the field.
    const uint32_t responder = *rs_.responder;
    switch (phase()) {
      case in::Phase::Start: return call(responder, kResponderStart);
      case in::Phase::Move: return call(responder, kResponderMove);
      case in::Phase::End:
        if (!call(responder, kResponderEnd)) return false;
        if (!touches_.empty()) return true;
        // Cleared before the release handler runs, so an exception there leaves neither responder
        // nor lock behind. On cancel the order is reversed, and a throwing terminate handler is
        // covered by the rollback below.
        if (!clear_responder()) return false;
        return call(responder, kResponderRelease);
      case in::Phase::Cancel:
        if (!call(responder, kResponderTerminate)) return false;
        return clear_responder();
    }
    return true;
  }();
  // 12. Paths of the lifted pointers go, also after a failure.
  if (lifting) {
    for (const in::TouchPoint* p : changed_) rs_.paths.erase(p->identifier);
  }
  if (!failed_) return;
  // 13. A failed dispatch that ends the gesture leaves no responder behind:
  // cleared without handlers when it is still the grant this dispatch saw.
  if (ends_gesture() && grant_.set && rs_.responder == grant_.node && rs_.generation == grant_.generation) {
    rs_.responder.reset();
    if (rs_.lock) {
      rs_.lock = false;
      // The pending exception stays the one reported below.
      handles::Value pending = handles::take_exception(ctx_);
      // If queueing the release fails as well, that second exception is dropped so that the
      // handler's exception is the one reported.
      if (!push_lock(false, 0)) JS_FreeValue(ctx_, JS_GetException(ctx_));
      JS_Throw(ctx_, pending.release());
    }
  }
  // 14. The report.
  if (st_.shared != nullptr && st_.shared->host != nullptr) {
    host::report_pending_exception(*st_.shared->host, ctx_, JS_EXCEPTION);
  }
}

}  // namespace

void update_gesture(GestureState& g, const in::TouchEvent& event) {
  const in::Phase phase = event.detail.phase;
  if (phase != in::Phase::Start && phase != in::Phase::Move) return;
  // A start counts as a new gesture only when all its points are new. A second finger joining a
  // first takes the branch below and keeps x0, y0 and the travel.
  const bool fresh = phase == in::Phase::Start &&
                     std::all_of(event.points.begin(), event.points.end(), [](const in::TouchPoint& p) {
                       return p.changed != 0;
                     });
  in::CentroidTracker& t = g.tracker;
  if (!fresh) {
    std::vector<in::Touch> points;
    points.reserve(event.points.size());
    for (const in::TouchPoint& p : event.points) points.push_back({{p.page_x, p.page_y}, 0});
    in::update_centroid(t, in::CentroidEvent{points, event.timestamp, 0});
    return;
  }
  // A new gesture starts from its own centroid, at rest.
  in::Point sum;
  for (const in::TouchPoint& p : event.points) {
    sum.x += p.page_x;
    sum.y += p.page_y;
  }
  // At least 1, so a start without points gives a centroid of 0 and no division by zero. Points at
  // x 0 and 10 give 5.
  const float divisor = static_cast<float>(std::max<size_t>(event.points.size(), 1));
  t.centroid = t.last_centroid = {sum.x / divisor, sum.y / divisor};
  t.translation = {};
  t.velocity = {};
  // The last_ fields are set equal to the current ones, so the first move is measured from this
  // start and not from the previous gesture.
  t.count = t.last_count = static_cast<uint32_t>(event.points.size());
  t.last_time = event.timestamp;
  g.x0 = t.centroid.x;
  g.y0 = t.centroid.y;
}

// Fetches the context's state and runs one dispatch to its end; the record must stay alive until
// this returns.
void dispatch_touch(JSContext* ctx, const in::TouchEvent& event) {
  state::JsContextState& st = dom::context_state_or_stop(ctx);
  Dispatch(ctx, st, event).run();
}

}  // namespace qel_js::ui::touch
