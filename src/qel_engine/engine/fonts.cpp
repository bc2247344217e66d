/*
 * Registers fonts with the core and turns failures into log lines and error reports. A font's
 * error takes one of two paths: text returned at once, which the caller reports on the spot, or a
 * hook that appends to the shared failure list. That list, held by the engine state and by each
 * hook, is drained by the turn's font step, so a late error surfaces on the next run of that step.
 * Start-up and the script's requests share one load path and differ in the hook they pass and in
 * how they report.
 */
#include "qel_engine/engine/fonts.h"

#include <optional>
#include <utility>

#include <fmt/format.h>

#include "qel_core/state/font_queue.h"
#include "qel_engine/engine/engine.h"
#include "qel_util/log.h"

namespace qel_engine::engine::fonts {

namespace font_queue = qel_core::core::font_queue;

FailureHook font_failure_callback(SharedFailureList list, std::string name) {
  return [list = std::move(list), name = std::move(name)](std::string error_text) mutable {
    // With name "Body" and error "bad data" this stores "Body: bad data"; the "font failed" part
    // is added when the failure is reported.
    list->push_back({FontFailure::Kind::Labelled, fmt::format(fmt::runtime(kLabelledFailure), name, error_text), nullptr});
  };
}

FailureHook record_font_failure(SharedFailureList list) {
  return [list = std::move(list)](std::string error_text) mutable {
    list->push_back({FontFailure::Kind::Finished, fmt::format(fmt::runtime(kFontFailed), error_text), nullptr});
  };
}

FailureHook record_named_font_failure(SharedFailureList list, std::string name,
                                      std::shared_ptr<const error::ScriptErrorOrigin> record) {
  // The lambda is mutable so that the call can move the captured record out, which fits a hook
  // that runs at most once.
  return [list = std::move(list), name = std::move(name), record = std::move(record)](std::string error_text) mutable {
    list->push_back(
        {FontFailure::Kind::Finished, fmt::format(fmt::runtime(kNamedFontFailed), name, error_text), std::move(record)});
  };
}

namespace {

// A failure the engine reports itself: logged, then shown as kind 4.
void log_and_show(EngineState& state, std::string text, std::shared_ptr<const error::ScriptErrorOrigin> origin) {
  QEL_ERROR(kLogTarget, "{}", text);
  error::ScriptError record = error::from_script_message(error::ScriptErrorKind::Runtime, text);
  record.origin = std::move(origin);
  // Without a sink the failure is only logged.
  if (state.sink) state.sink->show_error(record);
}

// Loads the named asset and registers or queues it; the error text of a
// load or of a registration made now.
std::optional<std::string> load_and_register(EngineState& state, const std::string& name, FailureHook on_failure) {
  // On this return and the next the hook is destroyed uncalled, so the returned text is the only
  // report of the failure.
  if (!state.asset_host) return std::string(kCannotLoadAssets);
  std::expected<std::vector<uint8_t>, std::string> loaded = state.asset_host->load(name);
  if (!loaded) return std::move(loaded.error());
  return font_queue::register_or_queue(*state.core_state, *loaded, std::move(on_failure));
}

}  // namespace

void register_startup_fonts(EngineState& state, const EngineSetup& setup) {
  if (!state.core_state) return;
  if (setup.kind == AppKind::NativeRoot) {
    for (const auto& font : setup.fonts) {
      if (!font) continue;
      if (std::optional<std::string> error =
              font_queue::register_or_queue(*state.core_state, *font, record_font_failure(state.font_failures))) {
        log_and_show(state, fmt::format(fmt::runtime(kFontFailed), *error), nullptr);
      }
    }
  }
  for (const ui_sets::SharedUiSet& set : setup.ui_sets) {
    if (!set || !set->font_groups) continue;
    for (const ui_sets::FontGroup& group : *set->font_groups) {
      if (!ui_sets::group_applies(group, setup.font_variant)) continue;
      for (const ui_sets::FontEntry& entry : group.fonts) {
        // Only the exact value 1 enables a font; other values skip it silently.
        if (entry.enabled != 1) continue;
        if (std::optional<std::string> error = load_and_register(
                state, entry.name, record_named_font_failure(state.font_failures, entry.name, setup.origin))) {
          log_and_show(state, fmt::format(fmt::runtime(kNamedFontFailed), entry.name, *error), setup.origin);
        }
      }
    }
  }
}

void load_fonts(EngineState& state) {
  if (!state.core_state) return;
  // The text refresh registers the fonts that waited; their failures join
  // the queue reported below.
  font_queue::work_off_pending_fonts(*state.core_state);

  // Empties the list in place instead of replacing the pointer, because hooks of fonts still
  // waiting hold the same list.
  FailureList failures = std::exchange(*state.font_failures, {});
  for (FontFailure& failure : failures) {
    if (failure.kind == FontFailure::Kind::Finished) {
      log_and_show(state, std::move(failure.message), std::move(failure.record));
    } else if (state.host) {
      report_error(*state.reporter, state.sink.get(), error::ScriptErrorKind::Runtime, kFontFailedLabel,
                   failure.message);
    } else {
      // Without a script host the label goes into the text: "Body: bad data" becomes "font failed:
      // Body: bad data".
      log_and_show(state, fmt::format(fmt::runtime(kFontFailed), failure.message), nullptr);
    }
  }

  if (!state.host) return;
  std::vector<std::string> requests;
  // Taking the whole queue means each request is tried once; a failed name is not retried unless
  // it is requested again.
  requests.swap(*state.host->shared->font_requests.borrow_mut());
  for (const std::string& name : requests) {
    // The failure list was drained above, so whatever these hooks append waits for the next run.
    if (std::optional<std::string> error =
            load_and_register(state, name, font_failure_callback(state.font_failures, name))) {
      report_error(*state.reporter, state.sink.get(), error::ScriptErrorKind::Runtime, kFontFailedLabel,
                   fmt::format(fmt::runtime(kLabelledFailure), name, *error));
    }
  }
}

}  // namespace qel_engine::engine::fonts
