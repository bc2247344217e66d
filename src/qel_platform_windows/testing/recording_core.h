// A core handler for tests that start a real engine: it records what the
// engine hands the core (the tag, the element event's kind and first text
// field, whether frame statistics were on, the stop flag) and answers like
// the core's event handler, except that a test may make Stop keep the engine
// running.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "qel_engine/engine/core_handler.h"
#include "qel_engine/engine/engine.h"

namespace qel_platform_windows::testing {

struct Received {
  qel_core::messages::EngineEventTag tag;
  std::optional<qel_core::records::EventKind> kind;
  std::string url;
  bool stats_on = false;
  uint8_t stop_flag = 0;
  // The core state had its text system.
  bool text_system = false;
  // The pacing report's byte.
  std::optional<uint8_t> pacing;
  std::chrono::steady_clock::time_point at;
};

class RecordingCore final : public qel_engine::engine::CoreHandler {
 public:
  bool handle_event(qel_js::host::JsHost* host, qel_engine::engine::EngineState& state,
                    qel_core::messages::EngineEvent event) override {
    Received r{.tag = event.tag(),
               .kind = std::nullopt,
               .url = {},
               .stats_on = state.perf != nullptr,
               .stop_flag = state.stop_requested ? state.stop_requested->load() : uint8_t{0},
               .text_system = state.core_state && state.core_state->text_system != nullptr,
               .at = std::chrono::steady_clock::now()};
    if (auto* pacing = event.get_if<qel_core::messages::SettingsByte>()) r.pacing = pacing->value;
    if (auto* element = event.get_if<qel_core::messages::ElementEventMessage>()) {
      r.kind = element->event.kind;
      if (auto* fields = std::get_if<qel_core::records::FieldList>(&element->event.payload)) {
        if (const auto* url = fields->find<std::string>("url")) r.url = *url;
      }
    }
    bool go_on = true;
    {
      std::lock_guard lock(mutex_);
      if (inspect) inspect(state);
      received_.push_back(r);
      if (r.tag == qel_core::messages::EngineEventTag::Stop && on_stop) go_on = on_stop(state);
    }
    if (r.tag == qel_core::messages::EngineEventTag::Stop) return on_stop ? go_on : false;
    return fallback_.handle_event(host, state, std::move(event));
  }

  std::vector<Received> received() const {
    std::lock_guard lock(mutex_);
    return received_;
  }

  // Called under the record's lock for each Stop; false ends the engine.
  std::function<bool(qel_engine::engine::EngineState&)> on_stop;
  // Called on the engine thread, under the record's lock, for each event.
  std::function<void(qel_engine::engine::EngineState&)> inspect;

 private:
  mutable std::mutex mutex_;
  std::vector<Received> received_;
  qel_engine::engine::CoreEventHandler fallback_;
};

}  // namespace qel_platform_windows::testing
