// A core on the frame-pipeline fixture with a script delivery that keeps
// every element event it is handed, for tests of the core's event steps
// through `handle_event`.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "qel_core/events/handle_event.h"
#include "qel_core/frame/frame_test_support.h"

namespace qel_core::core::testing {

struct KeepingDelivery final : ScriptDelivery {
  std::vector<element_event::ElementEvent> delivered;
  // The keys the script's Lists give, by (list, item); a list that is not
  // in `lists` is not known to the script.
  std::map<node_id::NodeId, std::map<std::uint32_t, std::optional<std::string>>> lists;
  std::vector<std::pair<node_id::NodeId, std::uint32_t>> key_questions;

  void deliver(element_event::ElementEvent event) override { delivered.push_back(std::move(event)); }
  void run_frame_callbacks() override {}
  void update_displays(const element::ambient::DisplayList&) override {}
  void run_touch_dispatch(node_id::NodeId, event_kind::EventKind, const element_event::EventPayload&) override {}
  ListItemKey list_item_key(node_id::NodeId list, std::uint32_t item) override {
    key_questions.emplace_back(list, item);
    const auto found = lists.find(list);
    if (found == lists.end()) return {};
    const auto key = found->second.find(item);
    return {true, key == found->second.end() ? std::nullopt : key->second};
  }

  // "Kind target" of each delivery, in order.
  std::vector<std::string> lines() const {
    std::vector<std::string> out;
    for (const element_event::ElementEvent& e : delivered) {
      out.push_back(fmt::format("{} {}", event_kind::name(e.kind), e.target));
    }
    return out;
  }
  // The deliveries of one kind to one node.
  std::vector<element_event::ElementEvent> of(event_kind::EventKind kind, node_id::NodeId target) const {
    std::vector<element_event::ElementEvent> out;
    for (const element_event::ElementEvent& e : delivered) {
      if (e.kind == kind && e.target == target) out.push_back(e);
    }
    return out;
  }
};

struct EventFixture : frame::testing::CoreFixture {
  KeepingDelivery script;
  bool send(engine_event::EngineEvent event) { return handle_event(&script, core, std::move(event)); }
  bool send(node_id::NodeId target, event_kind::EventKind kind, element_event::EventPayload payload = {}) {
    return send(element_event::ElementEvent{std::move(payload), target, kind});
  }
  // Lays the tree out and places its elements.
  void lay_out() { (void)step(); }
};

}  // namespace qel_core::core::testing
