/*
 * Applies finished animations, modality reports, loaded chunks and font data to the core's
 * services, then hands on what concerns the script, if there is one. Native code files a wait
 * under an animation id in `host_state.animation_waiters`, and the frame's results complete it
 * from there. The modality is kept in a signal that the first report creates. Access to that
 * signal needs the core's reactive runtime to be current, so both the writer and the reader open a
 * RuntimeScope first.
 */
#include "qel_core/events/host/notifications.h"

#include <algorithm>
#include <utility>

#include "qel_core/state/font_queue.h"
#include "qel_util/log.h"
#include "qel_util/panic.h"

namespace qel_core::events::host {

namespace reactive = reactive;

namespace {

using Modality = std::optional<bool>;

// Made on first use outside every owner, so that it lives as long as the
// runtime; the core's runtime must be installed.
reactive::ReactiveHandle modality_signal(state::CoreState& core) {
  std::optional<reactive::ReactiveHandle>& signal = core.host_state.modality_signal;
  if (!signal) {
    reactive::EnterOwnerGuard guard = reactive::enter_owner(reactive::OptionalHandle{});
    // Starts with an empty optional, which readers see as no report yet. The typed comparison
    // keeps a repeated equal report from running the subscribers.
    signal = reactive::create_signal(reactive::make_value<Modality>(), reactive::Equality::Custom,
                                     reactive::equal_as<Modality>);
    reactive::restore_owner(guard);
  }
  return *signal;
}

// Completes a native wait with its result; false when the result is left
// to the script.
bool complete_waiter(state::CoreState& core, const messages::AnimationResult& result) {
  auto& waiters = core.host_state.animation_waiters;
  auto found = waiters.find(result.animation_id);
  if (found == waiters.end()) return false;
  // The reference is moved out before the erase, which destroys the table's entry and makes
  // `found` invalid.
  state::AnimationWaiterRef waiter = std::move(found->second);
  waiters.erase(found);
  switch (waiter->kind) {
    case state::AnimationWaiter::Kind::Finished:
      waiter->finished = result.finished;
      break;
    case state::AnimationWaiter::Kind::Value:
      waiter->value = result.has_value ? result.value : 0.0f;
      break;
    case state::AnimationWaiter::Kind::Ignored:
      // The wait has already left the table, but it is not marked done and the result still counts
      // as unclaimed.
      return false;
  }
  waiter->done = true;
  // `done` and the result are set before the wake, so a woken task finds them. The exchange
  // empties the waker, so it is used at most once.
  if (std::optional<executor::Waker> waker = std::exchange(waiter->waker, std::nullopt)) waker->wake();
  return true;
}

}  // namespace

state::AnimationWaiterRef wait_for_animation(state::CoreState& core, std::uint32_t id,
                                             state::AnimationWaiter::Kind kind) {
  auto waiter = std::make_shared<state::AnimationWaiter>();
  waiter->kind = kind;
  // A wait that is replaced here is no longer in the table, so no later result completes it.
  core.host_state.animation_waiters.insert_or_assign(id, waiter);
  return waiter;
}

void animations_finished(state::ScriptDelivery* script, state::CoreState& core,
                         std::vector<messages::AnimationResult> results) {
  // The predicate also does the work: complete_waiter runs first for each result, so an odd id
  // with a wait is completed before the parity test could drop it. With a wait on 3, the results
  // 3, 5 and 6 leave only 6 for the script.
  std::erase_if(
      results, [&](const messages::AnimationResult& r) { return complete_waiter(core, r) || r.animation_id % 2 != 0; });
  if (script && !results.empty()) script->deliver_animation_completions(std::move(results));
}

void input_modality(state::ScriptDelivery* script, state::CoreState& core, bool pointer) {
  core.overlay_visibility_changed = false;
  core.requests.auto_focused.reset();
  tree::classes::ClassContext& cx = core.tree().class_context();
  cx.modality_byte = pointer ? 1 : 0;
  {
    reactive::RuntimeScope scope(*core.reactive_runtime);
    reactive::Done written = reactive::write_typed<Modality>(modality_signal(core), Modality(pointer));
    if (!written) qel_util::invariant_stop(written.error().text);
  }
  // Raised only on the change: a keyboard report with the mode already on, or with no element
  // focused, leaves `visible_raised` as it is.
  if (!pointer && cx.focus.focused_not_root && !cx.focus_visible) {
    cx.focus_visible = true;
    core.focus_chain.visible_raised = true;
  }
  if (script) script->set_input_modality(pointer);
}

std::optional<bool> modality_signal_value(state::CoreState& core) {
  // Reading does not create the signal; a failed read below also gives none.
  if (!core.host_state.modality_signal) return std::nullopt;
  reactive::RuntimeScope scope(*core.reactive_runtime);
  auto value = reactive::get<Modality>(*core.host_state.modality_signal, "the input modality", false);
  return value ? *value : std::nullopt;
}

void chunk_loaded(state::ScriptDelivery* script, messages::ChunkLoaded chunk) {
  if (script) script->deliver_chunk(std::move(chunk));
}

void font_data(state::CoreState& core, messages::FontData font) {
  // A message without bytes is ignored and logs nothing.
  if (!font.bytes) return;
  if (std::optional<std::string> error = state::register_or_queue(core, *font.bytes, {})) {
    QEL_ERROR(kFontLogTarget, fmt::runtime(kFontFailed), *error);
  }
}

}  // namespace qel_core::events::host
