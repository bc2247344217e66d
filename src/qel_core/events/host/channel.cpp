#include "qel_core/events/host/channel.h"

#include <utility>

#include "qel_core/state/pending_answers.h"
#include "qel_util/log.h"

namespace qel_core::core::host {

namespace {

void wake(IdStream& stream) {
  if (std::optional<element::task::Waker> waker = std::exchange(stream.waker, std::nullopt)) waker->wake();
}

}  // namespace

void host_event(ScriptDelivery* script, std::string name, qel_util::JsonValue value) {
  if (script) script->deliver_host_event(std::move(name), std::move(value));
}

void script_call_answer(ScriptDelivery* script, std::uint64_t call, engine_event::HostResult result) {
  if (script) script->deliver_host_reply(call, std::move(result));
}

void expect_native_answer(CoreState& core, std::uint64_t call, NativeAnswer answer) {
  core.host_state.native_answers.insert_or_assign(call, std::move(answer));
}

void native_call_answer(CoreState& core, std::uint64_t call, engine_event::HostResult result) {
  auto& answers = core.host_state.native_answers;
  auto found = answers.find(call);
  if (found == answers.end()) {
    QEL_DEBUG(components::kAnswersLogTarget, fmt::runtime(components::kDroppedHostAnswer), call);
    return;
  }
  // Out of the table first: the answer may file another call.
  NativeAnswer answer = std::move(found->second);
  answers.erase(found);
  if (answer) answer(std::move(result));
}

IdStreamRef register_id(CoreState& core, std::uint32_t id) {
  IdStreamRef& stream = core.host_state.registered_ids[id];
  if (!stream) stream = std::make_shared<IdStream>();
  return stream;
}

void forget_id(CoreState& core, std::uint32_t id) {
  auto& ids = core.host_state.registered_ids;
  auto found = ids.find(id);
  if (found == ids.end()) return;
  IdStreamRef stream = std::move(found->second);
  ids.erase(found);
  stream->ended = true;
  wake(*stream);
}

void id_message(CoreState& core, engine_event::ServiceText message) {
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

}  // namespace qel_core::core::host
