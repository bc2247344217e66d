// Event, CustomEvent and EventTarget: the event model for objects outside
// any tree. The event path is the target alone: capture listeners run
// first, then the others, each group in the order of addition; `bubbles`
// and `composed` are kept but change nothing.
//
// Every event target's record begins with (or is) an `EventTargetRecord`:
// plain `EventTarget` objects, `AbortSignal` (web/abort.h) and, later,
// `WebSocket`; `event_target_of` reaches it through the record's
// event-target view, so the EventTarget methods work on all of them.
//
// A dispatch takes one snapshot of the listeners of the event's type and
// holds no borrow while a listener runs: listeners may add and remove
// listeners, dispatch other events and use every Event member. What a
// listener throws (and "handleEvent is not a function") is reported through
// the job pump after the current script work, never to the dispatcher.
//
// Native code fires an event with `fire_event` (a trusted `Event` of the
// type, all flags false). Event handler attributes (`onabort`, ...) are
// kept with `set_event_handler` and read with `event_handler_value`.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "qel_js/web/binding.h"
#include "qel_js/web/classes.h"

namespace qel_js::web::event {

inline constexpr const char* kEventRequiresType = "Event requires a type";
inline constexpr const char* kCustomEventRequiresType = "CustomEvent requires a type";
inline constexpr const char* kEventInitNotObject = "EventInit must be an object";
inline constexpr const char* kListenerNotObject = "the listener is not an object";
inline constexpr const char* kSignalNotAbortSignal = "signal is not an AbortSignal";
inline constexpr const char* kDispatchNeedsEvent = "dispatchEvent needs an Event";
inline constexpr const char* kHandleEventNotFunction = "handleEvent is not a function";
inline constexpr const char* kAlreadyDispatched = "The event is already being dispatched.";
inline constexpr const char* kInvalidStateError = "InvalidStateError";

// Set when its listener entry leaves the list; a running dispatch's
// snapshot then skips the entry.
struct RemovedCell {
  bool removed = false;
};

struct ListenerEntry {
  std::string type;
  std::shared_ptr<RemovedCell> removed;
  // An object; undefined for the placeholder of an event handler attribute.
  Held callback;
  bool capture = false;
  bool once = false;
  bool passive = false;
};

struct HandlerEntry {
  std::string type;
  Held handler;  // always an object
};

// The listener and handler lists of an event target (the event-target data
// that the WebSocket record begins with).
struct EventTargetRecord {
  std::vector<ListenerEntry> listeners;
  std::vector<HandlerEntry> handlers;
  // Every listener callback in list order, then every handler.
  void trace(JSRuntime* rt, JS_MarkFunc* mark) const;
};

// The record of a plain `EventTarget` object.
class EventTargetObject final : public native_functions::WebRecord {
 public:
  static constexpr uint32_t kRecordType = kEventTargetRecord;
  uint32_t record_type() const override { return kRecordType; }
  void trace(JSRuntime* rt, JS_MarkFunc* mark) const override { target.trace(rt, mark); }
  void* event_target_part() override { return &target; }
  EventTargetRecord target;
};

// The record behind `Event` and `CustomEvent`.
class EventRecord final : public native_functions::WebRecord {
 public:
  static constexpr uint32_t kRecordType = web::kEventRecord;
  uint32_t record_type() const override { return kRecordType; }
  void trace(JSRuntime* rt, JS_MarkFunc* mark) const override;

  std::string type;
  Held target;          // null at creation
  Held current_target;  // null outside a dispatch
  double time_stamp = 0;
  Held detail;  // null unless a CustomEvent got one
  bool bubbles = false;
  bool cancelable = false;
  bool composed = false;
  bool is_trusted = false;
  bool canceled = false;
  bool stop_propagation = false;
  bool stop_immediate_propagation = false;
  bool in_passive_listener = false;
  bool dispatching = false;
  uint8_t event_phase = 0;  // 0 NONE or 2 AT_TARGET
};

struct EventInit {
  bool bubbles = false;
  bool cancelable = false;
  bool composed = false;
};

// The members of the three classes (web/classes.cpp's table).
ClassMembers event_target_members();
ClassMembers event_members();
ClassMembers custom_event_members();

// Making an event is `new_event_record` then `wrap_event` (what WebSocket
// code knows as creating an event). A new event record: the type and flags, null target, current target and
// detail, the time stamp from the global `performance.now()` (0 when that
// is missing or fails; its exception is dropped).
std::unique_ptr<EventRecord> new_event_record(JSContext* ctx, std::string type, EventInit init);
// The record as an Event (kEventClass) or CustomEvent (kCustomEventClass)
// object; the prototype from new.target as create_web_object takes it.
JsResult<Held> wrap_event(JSContext* ctx, JSValueConst new_target, uint32_t index,
                          std::unique_ptr<EventRecord> record);

enum class DispatchResult : uint8_t { Canceled = 0, NotCanceled = 1, Failed = 2 };
// Dispatches `event` at `target` (an object with an event-target part).
// `from_script` (dispatchEvent) makes the event untrusted. Failed with the
// exception pending: not an event or target, or the InvalidStateError of
// an event that is being dispatched.
DispatchResult dispatch(JSContext* ctx, JSValueConst target, JSValueConst event, bool from_script = false);
// Fires a trusted `Event` of `type` (no bubbles, cancelable, composed) at
// `target`. Pending when it could not be made or dispatched.
JsResult<void> fire_event(JSContext* ctx, JSValueConst target, std::string type);

// The brand checks: an Event or CustomEvent, and any record with an
// event-target part.
JsResult<Borrowed<EventRecord>> event_of(JSContext* ctx, JSValueConst value);
JsResult<Borrowed<EventTargetRecord>> event_target_of(JSContext* ctx, JSValueConst value);

// Takes the first listener of (type, callback, capture) out of the list and
// marks it removed; nothing when there is none.
void remove_listener(EventTargetRecord& record, std::string_view type, JSValueConst callback, bool capture);

// undefined or null: all false; an object: its `bubbles`, `cancelable`,
// `composed` read in that order; else TypeError "EventInit must be an
// object".
JsResult<EventInit> parse_event_init(JSContext* ctx, JSValueConst value);

// Sets the event handler attribute of `type`: an object value becomes the
// handler (with its placeholder listener, added when the attribute held
// none), any other value clears the attribute and its placeholder.
void set_event_handler(JSContext* ctx, EventTargetRecord& record, std::string_view type, JSValueConst value);
// The attribute's value (a new reference), or null.
JSValue event_handler_value(JSContext* ctx, const EventTargetRecord& record, std::string_view type);

}  // namespace qel_js::web::event
