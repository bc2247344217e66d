#include "qel_engine/engine/core_handler.h"

#include "qel_core/services/calls.h"
#include "qel_core/events/deliver_events.h"
#include "qel_core/events/handle_event.h"
#include "qel_core/events/reports/environment_reports.h"
#include "qel_core/frame/requests/appearance.h"
#include "qel_engine/engine/script_fetches.h"
#include "qel_engine/engine/turn_end.h"
#include "qel_js/dom/each.h"
#include "qel_js/ui/app_setup.h"
#include "qel_js/ui/components.h"
#include "qel_js/ui/events.h"
#include "qel_js/ui/list.h"
#include "qel_js/ui/render_slots.h"
#include "qel_js/host/frames.h"
#include "qel_js/host/host.h"
#include "qel_js/standard/scheduler.h"
#include "qel_js/ui/environment.h"
#include "qel_js/ui/window.h"
#include "qel_util/log.h"

namespace qel_engine::engine {

void give_script_pacing(qel_js::host::JsHost& host, std::uint8_t value) {
  host.shared->pacing_flag = value;
  if (host.context.borrow()->has_value()) qel_js::standard::scheduler::set_context_flag(host, value);
}

namespace {

namespace ev = qel_core::records;

// The script side of the core's deliveries, over the engine's script host.
class HostDelivery final : public qel_core::state::ScriptDelivery {
 public:
  HostDelivery(EngineState& state, qel_js::host::JsHost& host) : state_(state), host_(host) {}

  // An element event goes to the node's handler of its kind, through the
  // script's element-event entry. Touch records are the responder
  // system's, which takes them once through run_touch_dispatch below.
  void deliver(ev::ElementEvent event) override {
    if (is_touch_record(event.kind, event.payload)) return;
    qel_js::host::dispatch_element_event(host_, event.target, qel_core::records::to_byte(event.kind), event.payload);
  }

  // The responder system runs once per touch record: the core offers the
  // record to every listening node on its way up, but the record's points
  // carry their own paths. The last record is held, so that its address
  // names no later record.
  void run_touch_dispatch(uint32_t node, qel_core::records::EventKind kind, const ev::EventPayload& payload) override {
    if (!is_touch_record(kind, payload)) return;
    const auto& record = std::get<ev::TouchPayload>(payload).record;
    if (record == last_touch_) return;
    last_touch_ = record;
    qel_js::host::run_touch_dispatch(host_, node, qel_core::records::to_byte(kind),
                                     std::make_shared<const ev::EventPayload>(payload));
  }

  // The animation-frame callbacks registered before this tick, in one
  // entry with one time stamp; those they register wait for the next tick.
  void run_frame_callbacks() override { qel_js::host::run_frame_callbacks(host_); }

  void deliver_animation_completions(std::vector<qel_core::messages::AnimationResult> results) override {
    qel_js::host::deliver_animation_completions(host_, results);
  }

  // A selection end in a list row is reported by the key of the row's item.
  qel_core::state::ListItemKey list_item_key(uint32_t list, uint32_t item) override {
    qel_js::list::ItemKey key = qel_js::list::list_item_key(host_, list, item);
    return {key.registered, std::move(key.key)};
  }

  // A call's answer settles the script's promise in an entry of its own.
  void answer_call(qel_core::state::CallAnswer answer) override {
    qel_js::components::answer_core_call(host_, answer.call, std::move(answer.result));
  }

  // A native component's request runs in a script entry of its own.
  void handle_component_request(qel_core::component_requests::Request request) override {
    qel_js::render_slots::handle_component_request(host_, std::move(request));
  }

  void environment_snapshot(const qel_core::ambient::AmbientEnvironment& environment, uint64_t generation) override {
    qel_js::host::environment_snapshot(host_, environment, generation);
  }
  // The pacing byte is also the script's context flag; a torn-down VM has
  // no context to store it in.
  void set_pacing_flag(std::uint8_t value) override { give_script_pacing(host_, value); }

  void update_displays(const qel_core::ambient::DisplayList& displays) override {
    std::vector<qel_js::window::DisplayRecord> records;
    if (displays) {
      for (const auto& d : *displays) {
        qel_js::window::DisplayRecord r;
        r.name = d.name;
        r.id = d.id;
        r.bounds = {d.bounds.x, d.bounds.y, d.bounds.width, d.bounds.height};
        r.visible_bounds = {d.visible_bounds.x, d.visible_bounds.y, d.visible_bounds.width, d.visible_bounds.height};
        r.scale_factor = d.scale_factor;
        r.primary = d.primary;
        if (d.refresh_rate) r.refresh_rate = *d.refresh_rate;
        for (const auto& c : d.cutouts) r.cutouts.push_back({c[0], c[1], c[2], c[3]});
        records.push_back(std::move(r));
      }
    }
    qel_js::host::update_displays(host_, records);
  }

  // The host channel's messages go through the engine's host steps.
  void deliver_host_event(std::string name, qel_util::JsonValue value) override {
    engine::deliver_host_event(state_, std::move(name), std::move(value));
  }
  void deliver_host_reply(uint64_t call, qel_core::messages::HostResult result) override {
    engine::deliver_host_reply(state_, call, std::move(result));
  }
  void deliver_chunk(qel_core::messages::ChunkLoaded chunk) override {
    engine::deliver_chunk(state_, std::move(chunk));
  }
  // Queue 1's answer parts go to the script's fetch glue.
  void deliver_fetch(uint32_t request, qel_core::net::Delivery outcome) override {
    engine::deliver_fetch_events(state_, request, std::move(outcome));
  }
  void deliver_theme(std::shared_ptr<const qel_core::tokens::Tokens> tokens) override {
    qel_js::host::deliver_theme(host_, std::move(tokens));
  }
  void set_input_modality(bool pointer) override { qel_js::host::set_input_modality(host_, pointer); }
  // The placeholders of `each` rows that culling found near the visible
  // area: their rows are rendered in one script entry.
  void deliver_node_batch(std::vector<ev::NodeId> ids) override { qel_js::host::render_rows(host_, std::move(ids)); }

 private:
  static bool is_touch_record(qel_core::records::EventKind kind, const ev::EventPayload& payload) {
    const auto* touch = std::get_if<ev::TouchPayload>(&payload);
    return kind == qel_core::records::EventKind::Touch && touch != nullptr && touch->record != nullptr;
  }

  std::shared_ptr<qel_core::input::TouchEvent> last_touch_;
  EngineState& state_;
  qel_js::host::JsHost& host_;
};

bool script_live(qel_js::host::JsHost* host) {
  return host && host->context.borrow()->has_value() && !host->shared->has_fatal();
}

}  // namespace

void deliver_core_events(EngineState& state) {
  if (!state.core_state) return;
  qel_core::state::CoreState& core = *state.core_state;
  qel_core::services::retry_host_calls(core);
  if (!script_live(state.host.get())) {
    qel_core::events::deliver_events(core, nullptr);
    return;
  }
  HostDelivery delivery(state, *state.host);
  qel_core::events::deliver_events(core, &delivery);
}

void deliver_pending_touch(EngineState& state) {
  if (!state.core_state || !state.core_state->pending_touch) return;
  qel_core::state::CoreState& core = *state.core_state;
  if (!script_live(state.host.get())) {
    qel_core::events::flush_pending_touch(nullptr, core);
    return;
  }
  HostDelivery delivery(state, *state.host);
  qel_core::events::flush_pending_touch(&delivery, core);
}

void apply_due_environment(EngineState& state) {
  if (!state.core_state) return;
  qel_core::state::CoreState& core = *state.core_state;
  if (!qel_core::events::reports::environment_due(core)) return;
  if (!script_live(state.host.get())) {
    qel_core::events::reports::apply_due_environment(nullptr, core);
    return;
  }
  HostDelivery delivery(state, *state.host);
  qel_core::events::reports::apply_due_environment(&delivery, core);
}

void apply_environment_again(EngineState& state) {
  if (!state.core_state) return;
  qel_core::state::CoreState& core = *state.core_state;
  if (!core.held_language && !core.environment_again) return;
  if (!script_live(state.host.get())) {
    qel_core::frame::apply_environment_again(nullptr, core);
    return;
  }
  HostDelivery delivery(state, *state.host);
  qel_core::frame::apply_environment_again(&delivery, core);
}

void give_script_environment(EngineState& state, qel_js::host::JsHost& host) {
  if (!state.core_state || state.core_state->environment_applications == 0) return;
  const qel_core::state::CoreState& core = *state.core_state;
  qel_js::host::environment_snapshot(host, core.environment, core.environment_applications);
}

void CoreEventHandler::start(EngineState& state) { core_ = state.core_state.get(); }

bool CoreEventHandler::handle_event(qel_js::host::JsHost* host, EngineState& state, EngineEvent event) {
  start(state);
  using Tag = qel_core::messages::EngineEventTag;
  switch (event.tag()) {
    case Tag::FrameTick:
      // The frame is made: the engine's frame request is answered (the
      // core notes the tick for the commit's row budget).
      state.frame_requested = false;
      break;
    default:
      break;
  }
  if (!core_) return event.tag() != Tag::Stop;
  // A throttled scroll view's onScroll waits in the throttle table for
  // the turn's flush.
  if (const auto* element = event.get_if<qel_core::messages::ElementEventMessage>();
      element && keep_throttled_scroll(state, element->event)) {
    return true;
  }
  // The core's handlers read the engine's clock, as the turn's steps do:
  // a deadline a report sets is compared on the same clock.
  ThreadClockScope clock_scope(state.clock);
  if (!script_live(host)) return qel_core::events::handle_event(nullptr, *core_, std::move(event));
  HostDelivery delivery(state, *host);
  return qel_core::events::handle_event(&delivery, *core_, std::move(event));
}

std::pair<uint64_t, uint64_t> CoreEventHandler::node_counts() const {
  return core_ ? qel_core::state::node_counts(*core_) : std::pair<uint64_t, uint64_t>{0, 0};
}

}  // namespace qel_engine::engine
