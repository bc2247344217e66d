/*
 * Routes what the embedding application sends on the engine thread: events, replies to host calls
 * and parts of id streams. The state lies in `core.host_state`, so the functions work together
 * through its tables. An event goes to the core's listeners of its name, or waits in a bounded
 * backlog until one listens. A reply looks for its call first among the run queue's slots, then
 * among the filed native answers, and leaves the table before it is handed on. Stream messages
 * append to an open stream and wake its waiter.
 */
#include "qel_core/events/host/channel.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <utility>
#include <vector>

#include "qel_core/executor/requests.h"
#include "qel_core/services/calls.h"
#include "qel_core/state/pending_answers.h"
#include "qel_util/log.h"

namespace qel_core::events::host {

namespace {

// Takes the waker out before calling it, so one stored waker fires at most once. A waiter that
// wants a further wake has to store a new one: two parts that arrive in between wake it once.
void wake(state::IdStream& stream) {
  if (std::optional<executor::Waker> waker = std::exchange(stream.waker, std::nullopt)) waker->wake();
}

}  // namespace

namespace {

// An entry with a null listener pointer does not count, the same test as in `listeners_of`. The
// read borrow ends on return, before a listener runs.
bool listens_to(state::CoreState& core, std::string_view name) {
  auto& record = core.host_state.host_listeners;
  executor::BorrowFlag::Read read(record.borrow);
  return std::any_of(record.entries.begin(), record.entries.end(),
                     [&](const state::HostListenerEntry& entry) { return entry.name == name && entry.listener; });
}

// The listeners of `name` as they are now, in registration order; each is
// called outside the borrow, so it may change the list.
std::vector<std::shared_ptr<state::HostMessageListener>> listeners_of(state::CoreState& core, std::string_view name) {
  // The copied shared pointers keep each listener alive through the round, even if an earlier one
  // removes it from the list.
  std::vector<std::shared_ptr<state::HostMessageListener>> listeners;
  auto& record = core.host_state.host_listeners;
  executor::BorrowFlag::Read read(record.borrow);
  for (const state::HostListenerEntry& entry : record.entries) {
    if (entry.name == name && entry.listener) listeners.push_back(entry.listener);
  }
  return listeners;
}

// Takes the oldest backlog event named `name` out of the backlog.
std::optional<state::HostMessage> take_backlog_event(state::CoreState& core, std::string_view name) {
  // The backlog holds events of different names in arrival order. With a1, b1, a2 kept, asking for
  // "a" yields a1 and leaves b1, a2.
  auto& backlog = core.host_state.host_messages;
  auto found = std::find_if(backlog.begin(), backlog.end(),
                            [&](const state::HostMessage& message) { return message.name == name; });
  if (found == backlog.end()) return std::nullopt;
  state::HostMessage message = std::move(*found);
  backlog.erase(found);
  return message;
}

// The pointer leads into `object` and holds only while that object does. Null means the key is
// absent; a key with a JSON null gives a non-null pointer.
const qel_util::JsonValue* member(const qel_util::json::JsonObject& object, std::string_view key) {
  auto found = object.find(key);
  return found == object.end() ? nullptr : &found->second;
}

}  // namespace

void host_event(state::CoreState& core, state::ScriptDelivery* script, std::string name, qel_util::JsonValue value) {
  if (script) {
    // The core gets copies and hears the event first; the originals are then moved to the script.
    deliver_event(core, name, value);
    script->deliver_host_event(std::move(name), std::move(value));
    return;
  }
  deliver_event(core, std::move(name), std::move(value));
}

// Two paths: an unsigned number passes untouched, others go through a double. So 3.0 gives 3,
// while 2.5, -1 and 0.0 give nothing, although an unsigned 0 is accepted.
std::optional<std::uint64_t> reply_call_id(const qel_util::JsonValue& id) {
  const qel_util::json::JsonNumber* number = id.as_number();
  if (number == nullptr) return std::nullopt;
  if (number->kind() == qel_util::json::JsonNumber::Kind::Unsigned) return number->as_u64();
  constexpr double kLargestExact = 9007199254740991.0;  // 2^53 - 1
  const double value = number->as_f64();
  // The range test is negated so that NaN, which fails every comparison, is turned away too. It
  // also has to come before the cast, which is undefined for a value out of range.
  if (!(value >= 1 && value <= kLargestExact) || std::trunc(value) != value) return std::nullopt;
  return static_cast<std::uint64_t>(value);
}

bool take_message(state::CoreState& core, const qel_util::JsonValue& message) {
  const qel_util::json::JsonObject* object = message.as_object();
  if (object == nullptr) return false;
  const qel_util::JsonValue* type = member(*object, "type");
  const std::string* kind = type ? type->as_string() : nullptr;
  if (kind == nullptr) return false;
  if (*kind == "reply") {
    const qel_util::JsonValue* id = member(*object, "id");
    const std::optional<std::uint64_t> call = id ? reply_call_id(*id) : std::nullopt;
    if (!call) {
      QEL_DEBUG(kLogTarget, fmt::runtime(kReplyWithoutId), qel_util::json::to_string(message));
      return true;
    }
    const qel_util::JsonValue* ok = member(*object, "ok");
    messages::HostResult outcome;
    // Only a literal `true` means success; a missing or non-boolean `ok` takes the error branch. A
    // success without "value" yields a default JSON value, and an error that is not a string
    // yields `kCallFailed`.
    if (ok && ok->as_bool() == std::optional<bool>(true)) {
      const qel_util::JsonValue* value = member(*object, "value");
      outcome = value ? *value : qel_util::JsonValue{};
    } else {
      const qel_util::JsonValue* error = member(*object, "error");
      const std::string* text = error ? error->as_string() : nullptr;
      outcome = text ? *text : std::string(kCallFailed);
    }
    deliver_reply(core, *call, std::move(outcome));
    return true;
  }
  if (*kind == "event") {
    const qel_util::JsonValue* event = member(*object, "event");
    const std::string* name = event ? event->as_string() : nullptr;
    if (name == nullptr) return false;
    const qel_util::JsonValue* payload = member(*object, "payload");
    deliver_event(core, *name, payload ? *payload : qel_util::JsonValue{});
    // False even though the core has been served, because the script is still to hear the event.
    return false;
  }
  return false;
}

void deliver_reply(state::CoreState& core, std::uint64_t call, messages::HostResult outcome) {
  // A caller that gave up no longer holds its slot: the table's reference
  // is the only one, and nobody would read the answer.
  auto& slots = core.host_state.call_slots;
  if (auto slot = slots.find(call); slot != slots.end() && slot->second.use_count() == 1) {
    slots.erase(slot);
    QEL_DEBUG(state::kAnswersLogTarget, fmt::runtime(state::kDroppedHostAnswer), call);
    return;
  }
  // Reached when the slot is still held elsewhere, or when no slot has this id and a filed native
  // answer may be waiting.
  native_call_answer(core, call, std::move(outcome));
}

void deliver_event(state::CoreState& core, std::string name, qel_util::JsonValue payload) {
  if (listens_to(core, name)) {
    (void)deliver_host_backlog(core, name);
    call_host_listeners(core, name, payload);
    return;
  }
  auto& backlog = core.host_state.host_messages;
  // At 256 kept events the front one goes and the new one makes it 256 again. The log line comes
  // before the pop and the move because it reads both names.
  if (backlog.size() >= kHostBacklogLimit) {
    QEL_DEBUG(kLogTarget, fmt::runtime(kBacklogOverflow), name, backlog.front().name);
    backlog.pop_front();
  }
  backlog.push_back(state::HostMessage{std::move(name), std::move(payload)});
}

void add_host_listener(state::CoreState& core, std::string name, std::shared_ptr<state::HostMessageListener> listener) {
  auto& record = core.host_state.host_listeners;
  // Needs the list free of other borrows. Adding from inside a running listener works because
  // `listeners_of` has released its read by then. Kept events are not delivered here; that takes
  // `deliver_host_backlog` or the next event of the name.
  executor::BorrowFlag::Write write(record.borrow);
  record.entries.push_back(state::HostListenerEntry{std::move(name), std::move(listener)});
  record.changed = true;
}

void call_host_listeners(state::CoreState& core, std::string_view name, const qel_util::JsonValue& payload) {
  for (const auto& listener : listeners_of(core, name)) {
    // The pointer is set but the function inside may be empty, and calling that would throw.
    if (!*listener) continue;
    try {
      reactive::RuntimeScope scope(*core.reactive_runtime);
      (*listener)(payload);
    } catch (...) {
      QEL_ERROR(kListenerTarget, fmt::runtime(kHostListenerFailed), name,
                executor::failure_text(std::current_exception()));
    }
    // Outside the try block, so it also runs after a listener that failed, and before the next
    // listener is called.
    services::run_queued_core_tasks(core);
  }
}

bool deliver_host_backlog(state::CoreState& core, std::string_view name) {
  bool delivered = false;
  // Asked again for each event, since the listener just called may have removed the last one.
  // Events not yet taken then stay in the backlog.
  while (listens_to(core, name)) {
    std::optional<state::HostMessage> message = take_backlog_event(core, name);
    if (!message) break;
    call_host_listeners(core, name, message->value);
    delivered = true;
  }
  return delivered;
}

void script_call_answer(state::ScriptDelivery* script, std::uint64_t call, messages::HostResult result) {
  if (script) script->deliver_host_reply(call, std::move(result));
}

void expect_native_answer(state::CoreState& core, std::uint64_t call, state::NativeAnswer answer) {
  core.host_state.native_answers.insert_or_assign(call, std::move(answer));
}

void native_call_answer(state::CoreState& core, std::uint64_t call, messages::HostResult result) {
  // A call of the run queue fills its asker's slot.
  auto& slots = core.host_state.call_slots;
  // The slots are searched first, so an id present in both tables settles the slot and leaves the
  // native answer filed.
  if (auto slot = slots.find(call); slot != slots.end()) {
    executor::ReplyRef<executor::HostCallReply> reply = std::move(slot->second);
    slots.erase(slot);
    // A text is the embedding application's own failure.
    executor::HostCallReply answer = qel_util::JsonValue{};
    if (auto* text = std::get_if<std::string>(&result)) {
      answer = executor::HostError{executor::HostError::Kind::Failed, std::move(*text), {}};
    } else {
      answer = std::move(std::get<qel_util::JsonValue>(result));
    }
    executor::complete_reply(std::move(reply), std::move(answer));
    return;
  }
  auto& answers = core.host_state.native_answers;
  auto found = answers.find(call);
  if (found == answers.end()) {
    QEL_DEBUG(state::kAnswersLogTarget, fmt::runtime(state::kDroppedHostAnswer), call);
    return;
  }
  // Out of the table first: the answer may file another call.
  state::NativeAnswer answer = std::move(found->second);
  // `found` is not used after the call below, which may insert into this table and invalidate
  // iterators.
  answers.erase(found);
  if (answer) answer(std::move(result));
}

void native_call_refused(state::CoreState& core, std::uint64_t call, executor::HostError error) {
  auto& slots = core.host_state.call_slots;
  if (auto slot = slots.find(call); slot != slots.end()) {
    executor::ReplyRef<executor::HostCallReply> reply = std::move(slot->second);
    slots.erase(slot);
    executor::complete_reply(std::move(reply), executor::HostCallReply(std::move(error)));
    return;
  }
  // A native answer takes a `HostResult`, which has no room for the error's kind, so only the
  // message text goes through.
  native_call_answer(core, call, executor::host_error_to_service_error(std::move(error)).message);
}

state::IdStreamRef register_id(state::CoreState& core, std::uint32_t id) {
  // Indexing creates an empty entry for a new id, which the next line fills; an open stream comes
  // back unchanged.
  state::IdStreamRef& stream = core.host_state.registered_ids[id];
  if (!stream) stream = std::make_shared<state::IdStream>();
  return stream;
}

void forget_id(state::CoreState& core, std::uint32_t id) {
  auto& ids = core.host_state.registered_ids;
  auto found = ids.find(id);
  if (found == ids.end()) return;
  // Held locally so the stream outlives its table entry. `ended` is set before the wake, so the
  // woken waiter finds it.
  state::IdStreamRef stream = std::move(found->second);
  ids.erase(found);
  stream->ended = true;
  wake(*stream);
}

void id_message(state::CoreState& core, messages::ServiceText message) {
  if (message.done) {
    forget_id(core, message.id);
    return;
  }
  // Tests for an absent text, not an empty one: an empty string is still appended as a part and
  // wakes the waiter.
  if (!message.text) return;
  auto& ids = core.host_state.registered_ids;
  // Uses `find` rather than indexing, so a message for an unknown id does not open a stream.
  if (auto found = ids.find(message.id); found != ids.end()) {
    found->second->parts.push_back(std::move(*message.text));
    wake(*found->second);
  }
}

}  // namespace qel_core::events::host
