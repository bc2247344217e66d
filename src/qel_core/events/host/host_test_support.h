// A core on the frame-pipeline fixture whose script keeps what the host
// channel and the notifications hand it, for tests through `handle_event`.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "qel_core/events/handle_event.h"
#include "qel_core/frame/frame_test_support.h"

namespace qel_core::core::host::testing {

// Stands in for the script and keeps what it is handed, each kind of call in a vector of its own.
// The order within a kind can be checked, but not the order between two kinds.
struct KeepingScript final : ScriptDelivery {
  std::vector<std::pair<std::string, qel_util::JsonValue>> host_events;
  std::vector<std::pair<std::uint64_t, engine_event::HostResult>> replies;
  std::vector<std::vector<engine_event::AnimationResult>> completions;
  std::vector<bool> modalities;
  std::vector<std::string> chunks;

  // The empty overrides only satisfy the interface: element events, frame callbacks, displays and
  // touch dispatch leave no trace here.
  void deliver(element_event::ElementEvent) override {}
  void run_frame_callbacks() override {}
  void update_displays(const element::ambient::DisplayList&) override {}
  void run_touch_dispatch(node_id::NodeId, event_kind::EventKind, const element_event::EventPayload&) override {}
  void deliver_animation_completions(std::vector<engine_event::AnimationResult> results) override {
    completions.push_back(std::move(results));
  }
  void deliver_host_event(std::string name, qel_util::JsonValue value) override {
    host_events.emplace_back(std::move(name), std::move(value));
  }
  void deliver_host_reply(std::uint64_t call, engine_event::HostResult result) override {
    replies.emplace_back(call, std::move(result));
  }
  // Only the name is kept, so a test can tell which chunk arrived but not its kind or code.
  void deliver_chunk(engine_event::ChunkLoaded chunk) override { chunks.push_back(std::move(chunk.name)); }
  void set_input_modality(bool pointer) override { modalities.push_back(pointer); }
};

// Joins the core of the frame fixture with a script that lives as long as the fixture, since
// `send` passes the script's address to the core.
struct HostFixture : frame::testing::CoreFixture {
  KeepingScript script;
  // Through the running path, with the script or without one.
  bool send(engine_event::EngineEvent event, bool with_script = true) {
    // A null script stands for a core that runs without one; `script` then stays unchanged, which
    // tests use to show that nothing was handed over.
    return handle_event(with_script ? &script : nullptr, core, std::move(event));
  }
};

}  // namespace qel_core::core::host::testing
