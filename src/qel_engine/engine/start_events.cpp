#include "qel_engine/engine/start_events.h"

#include <utility>

#include "qel_core/services/desktop.h"
#include "qel_engine/engine/fonts.h"
#include "qel_util/log.h"

namespace qel_engine::engine {

namespace {

namespace ee = qel_core::messages;
using ee::EngineEventTag;

// The clock messages wait until the first frame is made.
bool is_clock_message(EngineEventTag tag) {
  return tag == EngineEventTag::AdvanceClock || tag == EngineEventTag::RunClosure || tag == EngineEventTag::Settle;
}

// One message of start-up's routing: the engine's own perf switch, or the
// core. False when it stopped the engine.
bool route(EngineState& state, EngineEvent event) {
  if (auto* perf_switch = event.get_if<ee::PerfRecorderSwitch>()) {
    switch_perf_recorder(state, std::move(perf_switch->recorder));
    return true;
  }
  return state.core->handle_event(state.host.get(), state, std::move(event));
}

}  // namespace

bool drain_early_events(EngineState& state, EventReceiver& receiver, std::vector<EngineEvent>& early) {
  while (auto event = receiver.try_recv()) {
    switch (event->tag()) {
      case EngineEventTag::Stop:
        // The application is not brought up only to be stopped.
        if (!route(state, std::move(*event))) return false;
        continue;
      case EngineEventTag::SettingsByte:
        // The core paces by it from the first frame; the script's context
        // takes it once it exists.
        state.early_pacing = event->get_if<ee::SettingsByte>()->value;
        [[fallthrough]];
      case EngineEventTag::EnvironmentProvider:
      case EngineEventTag::ThemeTokens:
      case EngineEventTag::FontData:
        // None of these stops the engine.
        (void)route(state, std::move(*event));
        continue;
      default:
        break;
    }
    early.push_back(std::move(*event));
  }
  return true;
}

bool finish_start(EngineState& state, EventReceiver& receiver, std::vector<EngineEvent> early) {
  std::vector<EngineEvent> clock_messages;
  auto take = [&](EngineEvent event) {
    if (is_clock_message(event.tag())) {
      clock_messages.push_back(std::move(event));
      return true;
    }
    return route(state, std::move(event));
  };
  for (EngineEvent& event : early) {
    if (!take(std::move(event))) return false;
  }
  early.clear();
  while (auto event = receiver.try_recv()) {
    if (!take(std::move(*event))) return false;
  }

  {
    // The commit and the script's callbacks run as in a turn: on the
    // engine's runtime and clock.
    qel_core::reactive::RuntimeScope scope(*state.reactive);
    ThreadClockScope clock_scope(state.clock);
    if (state.host) run_pending_jobs(state);
    fonts::load_fonts(state);
    if (state.host && state.core_state) qel_core::services::install_windows_host(*state.core_state);
    const bool sent = send_view_updates(state, commit(state));
    if (sent && state.perf_log && qel_util::log::would_log(qel_util::log::Level::Info, kPerfTarget)) {
      const Instant begun = state.bring_up_start.value_or(real_now());
      QEL_INFO(kPerfTarget, kFirstFrameLine, whole_micros(state.eval_time), whole_micros(real_now() - begun));
    }
    flush_ui_closures(state);
    // The first frame's updates are handed over (or the start made none):
    // the collector's threshold is the engine's again.
    if (state.host) qel_js::host::release_bundle_collection(*state.host);
    finish_turn(state);
  }

  for (EngineEvent& event : clock_messages) {
    if (!dispatch_event(state, std::move(event), receiver)) return false;
  }
  return true;
}

}  // namespace qel_engine::engine
