// The engine's core: the CoreState made at start (root node 1) with the
// engine's reactive runtime, a task executor and the platform text system,
// and every message the engine does not handle itself applied to it by
// `qel_core::core::handle_event`, which delivers what the script must see
// through the engine's script host.
#pragma once

#include <memory>

#include "qel_core/core/core_state.h"
#include "qel_engine/engine/engine.h"

namespace qel_engine::engine {

class CoreEventHandler final : public CoreHandler {
 public:
  explicit CoreEventHandler(qel_core::text::SharedTextSystem text_system = nullptr,
                            qel_core::core::CoreSettings settings = {});
  // Makes the core state with the engine's runtime; the first message does
  // it when start-up did not.
  void start(EngineState& state);
  bool handle_event(qel_js::host::JsHost* host, EngineState& state, EngineEvent event) override;
  std::pair<uint64_t, uint64_t> node_counts() const override;
  qel_core::core::CoreState* core_state() override { return core_.get(); }

 private:
  qel_core::text::SharedTextSystem text_system_;
  qel_core::core::CoreSettings settings_;
  std::unique_ptr<qel_core::core::CoreState> core_;
};

}  // namespace qel_engine::engine
