/*
 * Applies one engine message to the core and passes on to the script what it has to hear. Element
 * events take the long route: pointer moves are parked per element, then queued script work and
 * parked moves go out, then overlays, key handling and the core's native consumers each get a
 * chance to end the event before it bubbles. Touch moves are parked separately, merged into one
 * record until another touch or an explicit flush. The remaining messages go through a switch to a
 * report, host or service function. Order carries the meaning here: work queued earlier must reach
 * the script before the event that follows it.
 */
#include "qel_core/events/handle_event.h"


#include <algorithm>

#include "qel_core/events/anchor_updates.h"
#include "qel_core/events/bubble.h"
#include "qel_core/events/deliver_events.h"
#include "qel_core/events/element_dispatch.h"
#include "qel_core/state/environment.h"
#include "qel_core/events/event_prep.h"
#include "qel_core/events/key_routing.h"
#include "qel_core/input/touch.h"
#include "qel_core/events/press_outside.h"
#include "qel_core/events/quit_requests.h"
#include "qel_core/events/selection_ends.h"
#include "qel_core/services/fetches.h"
#include "qel_core/events/host/channel.h"
#include "qel_core/events/host/notifications.h"
#include "qel_core/events/reports/environment_reports.h"
#include "qel_core/events/reports/window_reports.h"
#include "qel_core/events/reports/view_reports.h"
#include "qel_core/records/event_kind.h"
#include "qel_util/log.h"
#include "qel_util/panic.h"

namespace qel_core::events {

namespace ee = messages;
using records::EventKind;

namespace {

// The queued records (events, call answers) are delivered before a newer
// element event.
void flush_host_work(state::ScriptDelivery* host, state::CoreState& core) {
  // With an empty queue nothing is entered, so the common event pays only for this test.
  if (core.script_events.empty()) return;
  deliver_events(core, host);
}

// The kind's own updates of the core and of the event's data.
void prepare_element_event(state::ScriptDelivery* host, state::CoreState& core, records::ElementEvent& event) {
  switch (event.kind) {
    case EventKind::ChangeText:
      // A ChangeText whose payload is of another type stores nothing and still goes on to its
      // delivery.
      if (const auto* change = std::get_if<records::TextChange>(&event.payload)) {
        events::store_reported_text(core, event.target, change->text, change->count);
      }
      break;
    case EventKind::SelectionChange:
      // Both calls edit the payload in place, so they have to run before the payload is moved out
      // for routing. The list keys may need an answer from the script, hence the host argument.
      events::add_page_bounds(core, event.target, event.payload);
      events::add_list_keys(core, event.payload, host);
      break;
    case EventKind::CaretMove:
      events::ensure_page_bounds(core, event.target, event.payload);
      break;
    case EventKind::Paste:
      // The payload is replaced first and looked at afterwards. A pointer taken from the old
      // payload would not see the converted content, so the `get_if` has to follow this
      // assignment.
      event.payload = events::text_and_html_from_items(std::move(event.payload));
      if (auto* content = std::get_if<records::ClipboardContent>(&event.payload)) {
        events::move_unseen_items(core, event.target, *content);
      }
      break;
    default:
      break;
  }
}

// The event bubbles from its target up to the target's window; the
// target's component handlers already ran in the dispatch.
void bubble(state::ScriptDelivery* host, state::CoreState& core, records::NodeId target, EventKind kind,
            const records::EventPayload& payload) {
  // The buffer is taken out of the core for the length of the walk. A handler that causes another
  // bubble then finds an empty vector in the core instead of the one this walk is using; putting
  // it back afterwards lets the next bubble reuse its capacity.
  std::vector<records::NodeId> scratch = std::exchange(core.bubble_scratch, {});
  events::bubble_event(host, core, scratch, target, kind, payload, true);
  core.bubble_scratch = std::move(scratch);
}

// The first move is kept as it came (its record taken over); a later one
// is folded into the kept record, whose target stays.
void hold_touch_move(state::CoreState& core, records::NodeId target, EventKind kind, records::TouchPayload move) {
  // A payload without a record has nothing to merge or deliver, so it neither starts a held move
  // nor disturbs the one already held.
  if (!move.record) return;
  if (core.pending_touch) {
    // `std::get` relies on the held event carrying a TouchPayload with a record, which is what
    // this function stores. The target and kind of the later move are dropped. Moves at x 10, 20
    // and 30 end as one record at 30 with two samples.
    auto& pending = std::get<records::TouchPayload>(core.pending_touch->payload);
    input::coalesce_moves(*pending.record, std::move(*move.record));
    return;
  }
  core.pending_touch = records::ElementEvent{std::move(move), target, kind};
}

// The UI's Blur of a view whose element the core blurred already as it
// left every root: the script heard that one; this one goes no further.
// A Focus of the element, or the element mounted again, ends the watch.
bool blurred_already(state::CoreState& core, const records::ElementEvent& event) {
  std::optional<records::NodeId>& blurred = core.focus_chain.blurred_by_core;
  if (!blurred || *blurred != event.target) return false;
  // Other kinds for the watched element pass through and leave the watch in place; Focus passes
  // too but clears it, so a Blur after that Focus is reported normally.
  if (event.kind != EventKind::Blur) {
    if (event.kind == EventKind::Focus) blurred.reset();
    return false;
  }
  // The watch covers one Blur, so it is cleared before the element is looked up, whatever the
  // answer. A Blur is held back when the element is gone or unmounted; if it is mounted again, the
  // script gets to hear this one.
  blurred.reset();
  const std::optional<std::uint32_t> key = core.tree().find(event.target);
  return !key || !core.tree().element(*key).mounted;
}

// Runs the steps an element event passes through, where each early return means the event has been
// dealt with. The order matters: parked moves are stored before anything is flushed, flushing
// precedes every delivery of this event, and the payload is moved only after the checks that read
// it from `event`.
void handle_element_event(state::ScriptDelivery* host, state::CoreState& core, records::ElementEvent event) {
  // Counted before any early return, so parked moves, quit requests and swallowed events are
  // included in the counters query.
  ++core.element_event_count;
  if (const auto* window = std::get_if<records::WindowEvent>(&event.payload);
      window && window->code == records::WindowEvent::kLaunch) {
    // The launch callbacks run in addition to the normal route: the event is not ended here and
    // continues through the steps below.
    events::run_launch_callbacks(core);
  }
  // The platform's quit request is the "quitRequest" hooks' alone; the
  // main window's close runs the "lastWindowClosed" hooks.
  if (events::is_quit_request(event)) {
    // This returns ahead of the flushes, so queued script events and parked moves stay where they
    // are.
    events::run_quit_request_listeners(core);
    return;
  }
  events::note_main_window_close(core, event);
  if (core.perf_trace) {
    QEL_INFO(kPerfTarget, "event {} on view {}", records::name(event.kind), event.target);
  }
  // Pointer moves wait, one per element, for the next other event.
  if (event.kind == EventKind::MouseMove) {
    // The list holds at most one entry per target, which this search maintains. A newer move
    // replaces the event in place and keeps the position of the first: moves for 7, 9 and 7 again
    // leave 7 before 9, with the latest data for 7.
    auto it = std::find_if(core.coalesced_moves.begin(), core.coalesced_moves.end(),
                           [&](const state::CoalescedMove& m) { return m.target == event.target; });
    if (it != core.coalesced_moves.end()) {
      it->event = std::move(event);
    } else {
      // Braced initialisers are evaluated left to right, so the target is copied out before the
      // event is moved into the entry.
      core.coalesced_moves.push_back({event.target, std::move(event)});
    }
    // A parked move reaches neither the native consumers nor the script yet; both happen in
    // `flush_coalesced_moves`.
    return;
  }
  // What the core queued earlier, and the waiting moves, come first; a
  // touch move leaves the pointer moves waiting.
  const auto* touch = std::get_if<records::TouchPayload>(&event.payload);
  const bool touch_move = touch && touch->move != 0;
  // Queued records go first and the moves second, so the script sees them ahead of the current
  // event. The queue is flushed for touch moves as well, although the pointer moves are then left
  // alone.
  flush_host_work(host, core);
  if (!touch_move) flush_coalesced_moves(host, core);
  if (blurred_already(core, event)) return;
  // This follows the blur check, so an event that is dropped there changes nothing, and precedes
  // the steps below, so they see the completed payload.
  prepare_element_event(host, core, event);
  // A press outside shown overlays tells them first; one of them may
  // swallow it.
  if (const auto* point = std::get_if<records::Point>(&event.payload)) {
    std::vector<events::Notice> notices = events::targets_for_node(core, event.target, *point);
    // The answer has to be taken before the delivery, because `deliver` receives the notices by
    // move and the vector can't be consulted afterwards. The overlays are told even when the press
    // is then blocked.
    const bool blocked = events::blocks_press(core, notices);
    events::deliver(host, core, std::move(notices));
    if (blocked) return;
  }
  // The press events of a gesture an overlay swallowed when it began.
  if (events::swallowed_press_event(core, event)) return;
  // Escape's key command dismisses an open overlay.
  if (events::take_escape_command(host, core, event)) return;
  // A component's key binding runs its handler.
  if (events::take_component_key_command(core, event)) return;
  // From here on `target` and `payload` replace the fields of `event`, whose payload has been
  // moved away. Only `event.kind` is still read from it.
  auto [target, payload] = events::retarget_context_menu(core, event.target, event.kind, std::move(event.payload));
  // Key events go to their target and the ancestors that take keys; they
  // do not bubble.
  if (event.kind == EventKind::KeyDown || event.kind == EventKind::KeyUp) {
    // Keys leave here, so they skip the native dispatch, the held touch and the timing line
    // further down.
    events::route_key_event(host, core, target, event.kind, payload);
    return;
  }
  // The core's native consumers come first; what they consume goes no
  // further.
  records::ElementEvent routed{std::move(payload), target, event.kind};
  // The whole record is passed by reference and later steps read `routed.payload`, so a consumer
  // that declines the event must leave it fit for delivery.
  if (events::dispatch_element_event(host, core, routed)) return;
  if (auto* held = std::get_if<records::TouchPayload>(&routed.payload)) {
    // A touch move waits for the script, later moves merged into it.
    if (held->move != 0) {
      hold_touch_move(core, target, event.kind, std::move(*held));
      return;
    }
    // A touch that is not a move, such as an end, must not overtake the move before it, so the
    // held one is delivered first. Events without a touch payload don't come through here and
    // leave it waiting.
    flush_pending_touch(host, core);
  }
  // Without a host there is no delivery to measure, so the clock is read only when tracing is on
  // and a script exists.
  const bool timed = core.perf_trace && host != nullptr;
  const records::Instant started = timed ? records::monotonic_now() : records::Instant{};
  bubble(host, core, target, event.kind, routed.payload);
  if (timed) {
    const records::Duration spent = records::saturating_sub(records::monotonic_now(), started);
    // Whole microseconds, with the rest cut off: 1 s and 2,500,999 ns give 1,000,000 + 2,500 =
    // 1,002,500.
    QEL_INFO(kPerfTarget, "event js: {}µs", spent.secs * 1'000'000 + spent.nanos / 1'000);
  }
}

// The scope selects which overlays are asked about the press; the caller passes an empty one for a
// plain press position and one naming the window for a popup. Unlike the press path of an element
// event, nothing is blocked here.
void handle_press_position(state::ScriptDelivery* host, state::CoreState& core, const events::PressScope& scope,
                           records::PointF at) {
  events::deliver(host, core, events::collect(core, at.x, at.y, scope));
}

// An absent rectangle becomes `nullopt`, which is how the anchor report learns that there is no
// anchor. The leading `false` marks a rectangle; the point report builds its anchor with `true`
// and a zero size.
std::optional<tree::ExternalAnchor> rect_anchor(bool present, const records::RectF& r) {
  if (!present) return std::nullopt;
  return tree::ExternalAnchor{false, {r.x, r.y, r.width, r.height}};
}

// Native waiters are started before the script's frame callbacks run. The flags are set first, so
// code reached from either one already sees that the tick has arrived.
void handle_frame_tick(state::ScriptDelivery* host, state::CoreState& core) {
  core.frame_wait = false;
  core.ticked_since_batch = true;
  core.ticks_started = true;
  if (core.executor) {
    // The runtime scope is limited to this block and has ended by the time the script's callbacks
    // are entered.
    reactive::RuntimeScope scope(*core.reactive_runtime);
    executor::start_frame(*core.executor, core.frame_waiters);
  }
  if (host) host->run_frame_callbacks();
}

}  // namespace

void collect_host_work(state::CoreState& core, std::vector<state::ScriptEvent>& out) {
  // The elements whose size estimate paused with no callback waiting go to
  // the script as one batch, after what was queued before them.
  if (!core.paused_estimates.empty()) {
    // The exchange empties the id list as it queues it, so the same ids aren't handed out again by
    // the next call.
    core.script_events.push_back({std::exchange(core.paused_estimates, {})});
  }
  // Events are appended to `out`, so entries the caller already has there stay in front.
  for (state::ScriptEvent& event : core.script_events) out.push_back(std::move(event));
  core.script_events.clear();
  // This runs even when no script event was queued. It only moves the closures to the run list;
  // the executor runs them later.
  if (core.executor) executor::hand_over_pending(*core.executor);
}

void flush_pending_touch(state::ScriptDelivery* host, state::CoreState& core) {
  // The held event is taken out before the host is checked. That releases it when there is no
  // script, and a handler that causes another flush during the bubble finds nothing to deliver
  // twice.
  std::optional<records::ElementEvent> touch = std::exchange(core.pending_touch, std::nullopt);
  if (!touch || !host) return;
  bubble(host, core, touch->target, EventKind::Touch, touch->payload);
}

void flush_coalesced_moves(state::ScriptDelivery* host, state::CoreState& core) {
  // The time is stamped even when no move is waiting, so it tells when the last flush was
  // attempted, not when a move was last delivered.
  core.moves_flushed_at = records::monotonic_now();
  if (core.coalesced_moves.empty()) return;
  // The list is taken into a local and the member cleared before any handler runs. A move parked
  // during the loop goes into the fresh list for the next flush and can't invalidate this
  // iteration.
  std::vector<state::CoalescedMove> moves = std::move(core.coalesced_moves);
  core.coalesced_moves.clear();
  for (state::CoalescedMove& move : moves) {
    // Each move gets its native dispatch here, since it was parked before reaching that step. What
    // is not consumed goes to its own element only, without bubbling; with no host it is dropped.
    if (events::dispatch_element_event(host, core, move.event)) continue;
    if (host) host->deliver(std::move(move.event));
  }
}

ee::CoreCounters core_counters(const state::CoreState& core) {
  const auto [elements, layout_nodes] = state::node_counts(core);
  // Readers use these by position, so the order is part of the contract: elements, layout nodes,
  // element events, frame serial, frame updates.
  return {elements, layout_nodes, core.element_event_count, core.frame_serial, core.frame_updates};
}

// Element events are tried first; the other messages are chosen by tag. The cases dereference
// `get_if` without a check, so a case must ask for exactly the type its tag stands for. Payloads
// are moved out where the callee takes them over, which leaves the message spent.
bool handle_event(state::ScriptDelivery* host, state::CoreState& core, ee::EngineEvent event) {
  if (auto* element = event.get_if<ee::ElementEventMessage>()) {
    handle_element_event(host, core, std::move(element->event));
    return true;
  }
  switch (event.tag()) {
    case ee::EngineEventTag::FrameTick:
      handle_frame_tick(host, core);
      return true;
    case ee::EngineEventTag::FrameResultList:
      events::host::animations_finished(host, core, std::move(event.get_if<ee::FrameResultList>()->results));
      return true;
    case ee::EngineEventTag::InteractionFlag:
      events::host::input_modality(host, core, event.get_if<ee::InteractionFlag>()->pointer);
      return true;
    case ee::EngineEventTag::ChunkLoaded:
      events::host::chunk_loaded(host, std::move(*event.get_if<ee::ChunkLoaded>()));
      return true;
    case ee::EngineEventTag::FontData:
      events::host::font_data(core, std::move(*event.get_if<ee::FontData>()));
      return true;
    case ee::EngineEventTag::HostEvent: {
      ee::HostEvent& e = *event.get_if<ee::HostEvent>();
      events::host::host_event(core, host, std::move(e.name), std::move(e.payload));
      return true;
    }
    case ee::EngineEventTag::HostEventSecondForm: {
      ee::HostEventSecondForm& e = *event.get_if<ee::HostEventSecondForm>();
      events::host::host_event(core, host, std::move(e.name), std::move(e.payload));
      return true;
    }
    case ee::EngineEventTag::HostCallAnswerForScript: {
      ee::HostCallAnswerForScript& answer = *event.get_if<ee::HostCallAnswerForScript>();
      events::host::script_call_answer(host, answer.call_id, std::move(answer.result));
      return true;
    }
    case ee::EngineEventTag::HostCallAnswerForNative: {
      ee::HostCallAnswerForNative& answer = *event.get_if<ee::HostCallAnswerForNative>();
      events::host::native_call_answer(core, answer.call_id, std::move(answer.result));
      return true;
    }
    case ee::EngineEventTag::ServiceText:
      events::host::id_message(core, std::move(*event.get_if<ee::ServiceText>()));
      return true;
    case ee::EngineEventTag::ScrollOffset:
      events::reports::scroll_report(core, *event.get_if<ee::ScrollOffset>());
      return true;
    case ee::EngineEventTag::ViewValue:
      events::reports::end_report(core, *event.get_if<ee::ViewValue>());
      return true;
    case ee::EngineEventTag::NodeList:
      events::reports::visible_nodes_report(core, *event.get_if<ee::NodeList>());
      return true;
    case ee::EngineEventTag::SettingsByte:
      events::reports::pacing_report(host, core, *event.get_if<ee::SettingsByte>());
      return true;
    case ee::EngineEventTag::TextFieldMetrics:
      events::reports::input_scroll_report(core, *event.get_if<ee::TextFieldMetrics>());
      return true;
    case ee::EngineEventTag::TextInputValue:
      events::reports::input_value_report(core, *event.get_if<ee::TextInputValue>());
      return true;
    case ee::EngineEventTag::ScrollValue:
      events::reports::input_metric_report(core, *event.get_if<ee::ScrollValue>());
      return true;
    case ee::EngineEventTag::MeasuredSize:
      events::reports::measured_size_report(core, *event.get_if<ee::MeasuredSize>());
      return true;
    case ee::EngineEventTag::RootSize:
      events::reports::window_resized(core, events::reports::thread_clock(), event.get_if<ee::RootSize>()->size);
      return true;
    case ee::EngineEventTag::ViewFrame:
      events::reports::window_size_report(core, events::reports::thread_clock(), *event.get_if<ee::ViewFrame>());
      return true;
    case ee::EngineEventTag::OverlaySpaceReport:
      events::reports::overlay_area_report(core, *event.get_if<ee::OverlaySpaceReport>());
      return true;
    case ee::EngineEventTag::NodeValue:
      events::reports::inset_report(core, *event.get_if<ee::NodeValue>());
      return true;
    case ee::EngineEventTag::InteractionStateWithHold:
      events::reports::timed_focus_report(core, events::reports::thread_clock(),
                                          *event.get_if<ee::InteractionStateWithHold>());
      return true;
    case ee::EngineEventTag::TextRefresh:
      events::reports::text_relayout(core);
      return true;
    case ee::EngineEventTag::TextRefreshWithRemeasure:
      events::reports::full_relayout(core);
      return true;
    case ee::EngineEventTag::EnvironmentProvider: {
      // The surface's shared record is an environment report like 43.
      const auto& environment = event.get_if<ee::EnvironmentProvider>()->environment;
      if (environment) events::reports::environment_report(host, core, *environment);
      return true;
    }
    case ee::EngineEventTag::EnvironmentRecord: {
      const auto& environment = event.get_if<ee::EnvironmentRecord>()->environment;
      if (environment) events::reports::environment_report(host, core, std::move(*environment));
      return true;
    }
    case ee::EngineEventTag::EnvironmentChanged:
      events::reports::environment_refresh(host, core);
      return true;
    case ee::EngineEventTag::ScreensReport: {
      ee::ScreensReport& report = *event.get_if<ee::ScreensReport>();
      // The core keeps the list itself, apart from the copy of the handle given to the reactive
      // environment, so it is available whether or not a script exists.
      core.displays = report.screens;
      (void)ambient::set_displays(*core.reactive_runtime, report.screens);
      if (host) host->update_displays(report.screens);
      return true;
    }
    case ee::EngineEventTag::InteractionState:
      // The focus pass of the next frame update turns a focus change into
      // the focus chain's events.
      events::reports::focus_report(core, *event.get_if<ee::InteractionState>());
      return true;
    case ee::EngineEventTag::ThemeTokens:
      events::reports::palette_report(core, *event.get_if<ee::ThemeTokensReport>());
      // The tokens are read from the core after the report has been applied, so the script gets
      // the resulting state and not the raw message.
      if (host) host->deliver_theme(core.theme.override_tokens);
      return true;
    case ee::EngineEventTag::ExternalAnchor: {
      const ee::ExternalAnchor& report = *event.get_if<ee::ExternalAnchor>();
      events::reports::anchor_report(core, events::kMainWindowAnchor, rect_anchor(report.present, report.rect));
      return true;
    }
    case ee::EngineEventTag::ExternalAnchorArea: {
      const ee::ExternalAnchorArea& report = *event.get_if<ee::ExternalAnchorArea>();
      events::reports::anchor_report(core, static_cast<std::int32_t>(report.window),
                                     rect_anchor(report.present, report.area));
      return true;
    }
    case ee::EngineEventTag::ExternalAnchorPoint: {
      const ee::ExternalAnchorPoint& report = *event.get_if<ee::ExternalAnchorPoint>();
      std::optional<tree::ExternalAnchor> anchor;
      // A point is an anchor with zero width and height, flagged `true` to tell it from a
      // rectangle that happens to be empty.
      if (report.present) anchor = tree::ExternalAnchor{true, {report.point.x, report.point.y, 0, 0}};
      events::reports::anchor_report(core, report.id, anchor);
      return true;
    }
    case ee::EngineEventTag::PressPosition:
      // The empty scope is the difference from the popup case below, which fills in the window.
      handle_press_position(host, core, {}, event.get_if<ee::PressPosition>()->position);
      return true;
    case ee::EngineEventTag::PopupPressPosition: {
      const ee::PopupPressPosition& press = *event.get_if<ee::PopupPressPosition>();
      handle_press_position(host, core, {{}, press.window}, press.position);
      return true;
    }
    case ee::EngineEventTag::NodePointerPosition: {
      const ee::NodePointerPosition& press = *event.get_if<ee::NodePointerPosition>();
      events::press_on_node(host, core, press.node, press.position.x, press.position.y);
      return true;
    }
    case ee::EngineEventTag::NodePressEnd:
      events::press_on_node_ended(core, event.get_if<ee::NodePressEnd>()->node);
      return true;
    case ee::EngineEventTag::AssetResponse:
      // Through the request host's table to the asker.
      services::complete(host, core, *event.get_if<ee::AssetResponse>());
      return true;
    case ee::EngineEventTag::AssetRequest:
      services::start(core, *event.get_if<ee::AssetRequest>());
      return true;
    case ee::EngineEventTag::HotUpdate:
      // Unchanged, for the next turn to apply.
      core.hot_updates.push_back(std::move(*event.get_if<ee::HotUpdate>()));
      return true;
    case ee::EngineEventTag::CountersQuery: {
      auto& query = *event.get_if<ee::CountersQuery>();
      // The callback is optional and runs synchronously, before `handle_event` returns.
      if (query.callback) query.callback(core_counters(core));
      return true;
    }
    case ee::EngineEventTag::AdvanceClock:
    case ee::EngineEventTag::RunClosure:
    case ee::EngineEventTag::Settle:
      // There is no return after this call: it must end the thread, or control would fall into the
      // Stop case.
      qel_util::invariant_stop(kDriverMovesTheClock);
    case ee::EngineEventTag::Stop:
      return false;
    default:
      // Wake, the driver's GPU kinds, the key tables and the reports whose
      // handling belongs to later work are released.
      return true;
  }
}

}  // namespace qel_core::events
