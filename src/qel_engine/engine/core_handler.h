// The engine's handler of the core's messages: every message the engine
// does not handle itself is applied to the engine's CoreState (made at
// start, `EngineState::core_state`) by `qel_core::events::handle_event`,
// which delivers what the script must see through the engine's script
// host; the host channel's messages go to the engine's host steps.
#pragma once

#include <cstdint>
#include <memory>

#include "qel_core/state/core_state.h"
#include "qel_engine/engine/engine.h"

namespace qel_engine::engine {

// The platform's pacing byte for the script: its host's record and, once
// the script's context exists, the context's flag that its keyed lists read.
void give_script_pacing(qel_js::host::JsHost& host, std::uint8_t value);

class CoreEventHandler final : public CoreHandler {
 public:
  // Takes the engine's core state (the first message does it).
  void start(EngineState& state);
  bool handle_event(qel_js::host::JsHost* host, EngineState& state, EngineEvent event) override;
  std::pair<uint64_t, uint64_t> node_counts() const override;

 private:
  qel_core::state::CoreState* core_ = nullptr;
};

}  // namespace qel_engine::engine
