// The platform's part of the engine start: the hooks, the text services and
// the opened-windows host.
#include <utility>

#include "qel_core/events/downloads/coordinator.h"
#include "qel_core/services/desktop.h"
#include "qel_engine/engine/engine.h"
#include "qel_engine/engine/engine_hooks.h"
#include "qel_js/canvas/text_services.h"

namespace qel_engine::engine {

void install_platform_hooks(EngineState& state, const EngineSetup& setup) {
  if (state.sender) {
    state.executor->set_wake_hook(engine_hooks::wake_engine(*state.sender));
    // The download file thread wakes the engine after each answer it
    // queued, so that the next turn's tick takes it.
    if (state.core_state) {
      qel_core::events::downloads::install_download_wake(*state.core_state, engine_hooks::wake_engine(*state.sender));
    }
  }
  if (setup.platform_text) setup.platform_text(*state.core_state);
  // A script's host is made once its bundle ran (start_events.h).
  if (setup.kind == AppKind::NativeRoot) qel_core::services::install_windows_host(*state.core_state);
}

void install_script_hooks(EngineState& state, qel_js::host::JsHost& host) {
  if (state.sender) host.wake_cell->set(engine_hooks::wake_engine(*state.sender));
  // measureText measures with the platform's text measurer.
  if (state.core_state) host.shared->canvas_text = qel_js::canvas::text_services(state.core_state->text_measurer);
  auto reporter = state.reporter;
  auto sink = state.sink;
  host.on_error = [reporter, sink](const qel_js::host::ScriptErrorReport& r) {
    report_uncaught_error(*reporter, sink.get(), r.text);
  };
  host.on_rejection = [reporter](const qel_js::host::ScriptErrorReport& r) {
    report_unhandled_rejection(*reporter, r.text);
  };
}

}  // namespace qel_engine::engine
