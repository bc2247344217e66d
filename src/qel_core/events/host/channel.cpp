#include "qel_core/events/host/channel.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "qel_core/state/pending_answers.h"
#include "qel_util/log.h"

namespace qel_core::events::host {

namespace {

void wake(state::IdStream& stream) {
  if (std::optional<executor::Waker> waker = std::exchange(stream.waker, std::nullopt)) waker->wake();
}

}  // namespace

namespace {

bool listens_to(state::CoreState& core, std::string_view name) {
  auto& record = core.host_state.host_listeners;
  executor::BorrowFlag::Read read(record.borrow);
  return std::any_of(record.entries.begin(), record.entries.end(),
                     [&](const state::HostListenerEntry& entry) { return entry.name == name; });
}

}  // namespace

void host_event(state::CoreState& core, state::ScriptDelivery* script, std::string name, qel_util::JsonValue value) {
  if (listens_to(core, name)) {
    core.host_state.host_messages.push_back(state::HostMessage{name, script ? value : std::move(value)});
    core.host_state.host_listeners.changed = true;
  }
  if (script) script->deliver_host_event(std::move(name), std::move(value));
}

void add_host_listener(state::CoreState& core, std::string name, std::shared_ptr<state::HostMessageListener> listener) {
  auto& record = core.host_state.host_listeners;
  executor::BorrowFlag::Write write(record.borrow);
  record.entries.push_back(state::HostListenerEntry{std::move(name), std::move(listener)});
  record.changed = true;
}

bool deliver_host_messages(state::CoreState& core, std::string_view name) {
  bool delivered = false;
  auto& queue = core.host_state.host_messages;
  for (size_t i = 0; i < queue.size();) {
    if (queue[i].name != name) {
      ++i;
      continue;
    }
    // The listeners as they are now; each is called outside the borrow, so
    // it may change the list.
    std::vector<std::shared_ptr<state::HostMessageListener>> listeners;
    {
      auto& record = core.host_state.host_listeners;
      executor::BorrowFlag::Read read(record.borrow);
      for (const state::HostListenerEntry& entry : record.entries) {
        if (entry.name == name && entry.listener) listeners.push_back(entry.listener);
      }
    }
    if (listeners.empty()) break;  // nobody listens any more: the rest stays queued
    state::HostMessage message = std::move(queue[i]);
    queue.erase(queue.begin() + static_cast<std::ptrdiff_t>(i));
    for (const auto& listener : listeners) {
      if (*listener) (*listener)(message.value);
    }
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
  if (auto slot = slots.find(call); slot != slots.end()) {
    executor::ReplyRef<executor::HostCallReply> reply = std::move(slot->second);
    slots.erase(slot);
    executor::complete_reply(std::move(reply), std::move(result));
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
  answers.erase(found);
  if (answer) answer(std::move(result));
}

state::IdStreamRef register_id(state::CoreState& core, std::uint32_t id) {
  state::IdStreamRef& stream = core.host_state.registered_ids[id];
  if (!stream) stream = std::make_shared<state::IdStream>();
  return stream;
}

void forget_id(state::CoreState& core, std::uint32_t id) {
  auto& ids = core.host_state.registered_ids;
  auto found = ids.find(id);
  if (found == ids.end()) return;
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
  if (!message.text) return;
  auto& ids = core.host_state.registered_ids;
  if (auto found = ids.find(message.id); found != ids.end()) {
    found->second->parts.push_back(std::move(*message.text));
    wake(*found->second);
  }
}

}  // namespace qel_core::events::host
