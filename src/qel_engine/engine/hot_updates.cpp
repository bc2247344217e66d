// Hot updates: the turn's step that applies the development tooling's
// updates (tag 65), each a global script run in the bundle's phase.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "qel_engine/engine/engine.h"
#include "qel_js/host/host.h"
#include "qel_util/log.h"
#include "qel_util/panic.h"

namespace qel_engine::engine {

namespace {

namespace host = qel_js::host;

constexpr std::string_view kHotUpdateFailed = "hot update failed";
constexpr const char* kHotUpdateApplied = "hot update applied in {}µs";

enum class HotOutcome : uint8_t { Applied, NotApplied, Failed };

struct HotResult {
  HotOutcome outcome = HotOutcome::Failed;
  std::string error;
};

// The update's code as a global script, in an entry of the bundle's phase
// and budget. The job pump follows a run that completed; after a failure
// the turn's own pump runs them later.
HotResult evaluate_update(host::JsHost& js, const qel_core::messages::HotUpdate& update) {
  host::EntryFrame frame;
  if (!host::begin_entry(js, frame, host::JsPhase::LoadingBundle, 0)) {
    // Stopped: the first update at depth 0 has just torn the VM down.
    auto fatal = js.shared->fatal_message.borrow();
    return {HotOutcome::Failed, fatal->value_or(std::string())};
  }
  HotResult result;
  {
    auto live = js.context.borrow();
    if (!live->has_value()) qel_util::invariant_stop(host::kLiveContext);
    qel_js::runtime::LockGuard guard = qel_js::runtime::take_lock_or_stop(*(*live)->lock);
    JSContext* ctx = (*live)->context.get();
    if (const size_t nul = update.name.find('\0'); nul != std::string::npos) {
      result.error = fmt::format(fmt::runtime(host::kInternalNul), nul);
    } else if (auto evaluated = host::evaluate(ctx, update.code, update.name.c_str(), JS_EVAL_TYPE_GLOBAL);
               !evaluated) {
      result.error = evaluated.error().message;
    } else if (evaluated->is_exception()) {
      qel_js::handles::Value exception = qel_js::handles::take_exception(ctx);
      result.error = host::decorate_script_error(js, host::script_error_from_exception(ctx, exception.get())).text;
    } else {
      const JSValueConst value = evaluated->get();
      const bool exactly_true = JS_VALUE_GET_TAG(value) == JS_TAG_BOOL && JS_VALUE_GET_BOOL(value);
      result.outcome = exactly_true ? HotOutcome::Applied : HotOutcome::NotApplied;
    }
  }
  host::end_entry(js, frame, result.outcome != HotOutcome::Failed);
  return result;
}

}  // namespace

void apply_hot_updates(EngineState& state, std::vector<qel_core::messages::HotUpdate> updates) {
  if (!state.host) return;
  for (qel_core::messages::HotUpdate& update : updates) {
    // Filed whatever the outcome; the map text is shared, not copied.
    if (update.source_map && state.reporter)
      state.reporter->source_maps.push_back(
          symbolicate::entry_for(update.name, symbolicate::MapText::shared(update.source_map)));
    const Instant start = real_now();
    const HotResult result = evaluate_update(*state.host, update);
    switch (result.outcome) {
      case HotOutcome::Applied:
        if (qel_util::log::would_log(qel_util::log::Level::Info, kScriptLogTarget)) {
          const auto took = std::chrono::duration_cast<std::chrono::microseconds>(real_now() - start);
          QEL_INFO(kScriptLogTarget, kHotUpdateApplied, std::max<int64_t>(took.count(), 0));
        }
        break;
      case HotOutcome::NotApplied:
        // The application must be reloaded as a whole.
        if (state.sink) state.sink->notify_host();
        break;
      case HotOutcome::Failed:
        if (state.reporter)
          report_error(*state.reporter, state.sink.get(), error::ScriptErrorKind::HotUpdate, kHotUpdateFailed,
                       result.error);
        break;
    }
  }
}

}  // namespace qel_engine::engine
