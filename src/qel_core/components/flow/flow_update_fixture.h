// A flow placed under a parent for tests of children and row updates: the
// flow's sinks are captured when it starts, child lists and row patches go
// through the view op queue, and the component phase's view op pass applies
// them, as in a frame.
#pragma once

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "qel_core/tree/child_order.h"
#include "qel_core/components/instances/component_test_support.h"
#include "qel_core/components/instances/update_passes.h"
#include "qel_core/components/flow/child_entry.h"

namespace qel_core::components::testing {

class CapturedSinks final : public components::FlowObject {
 public:
  reactive::Done start(ChildSinkRef sink, RowPatchSinkRef patch_sink) override {
    this->sink = std::move(sink);
    this->patches = std::move(patch_sink);
    return {};
  }
  ChildSinkRef sink;
  RowPatchSinkRef patches;
};

class FlowUpdateFixture : public ComponentFixture {
 protected:
  // Opens a flow of the host's view under `parent`.
  void open_flow(NodeId parent) {
    sinks = qel_util::Rc<CapturedSinks>::make();
    ElementBuilder b;
    b.payload = FlowPayload{components::Custom{sinks}};
    FlowPlacement at{parent, kHost, nullptr, true};
    flow = build_flow_row(state.flows, state.view_ops, at, std::move(b)).flow_id;
    flow_parent = parent;
  }

  components::ChildEntry built(const std::string& key, r::OptionalHandle under) {
    return components::Built{under, std::make_unique<ElementBuilder>(element(key))};
  }

  // Hands the flow the keys as its new children: keys it showed before are
  // kept, the others built under the test's owner; then runs the view op
  // pass.
  void show(const std::vector<std::string>& keys) {
    components::ChildList list;
    for (const std::string& k : keys) {
      if (shown.contains(k)) {
        list.push_back(components::Keep{StrRef::copy_of(k)});
      } else {
        list.push_back(built(k, owner));
      }
    }
    shown = std::set<std::string>(keys.begin(), keys.end());
    send(std::move(list));
  }
  void send(components::ChildList list) {
    sinks->sink->call(std::move(list));
    apply_view_ops(state);
  }

  FlowEntry& entry() {
    FlowEntry* e = state.flows.find(flow);
    EXPECT_NE(e, nullptr);
    return *e;
  }
  NodeId node(std::string_view key) {
    for (const ViewRow& row : entry().rows) {
      if (row.key.view() == key) return row.node;
    }
    ADD_FAILURE() << "no row keyed " << key;
    return 0;
  }
  std::vector<NodeId> nodes(const std::vector<std::string>& keys) {
    std::vector<NodeId> out;
    for (const std::string& k : keys) out.push_back(node(k));
    return out;
  }

  uint32_t key_of(NodeId id) const { return *d.key_of(id); }
  const tree::ElementNode& element_of(NodeId id) const { return d.tree().element(key_of(id)); }
  // The parent's layout children, and what they should be for its children.
  std::vector<layout::NodeKey> layout_children(NodeId parent) const {
    const layout::ChildKeys& children = d.tree().layout_tree().node(*element_of(parent).layout).children;
    return {children.begin(), children.end()};
  }
  std::vector<layout::NodeKey> expected_layout_children(NodeId parent) const {
    return tree::laid_out_child_keys(d.tree(), element_of(parent).children);
  }
  // Clears the changed mark of every layout node below the parent.
  void settle_layout(NodeId parent) {
    for (uint32_t c : element_of(parent).children) {
      if (auto layout = d.tree().element(c).layout) d.tree_mut().layout_tree().node_mut(*layout).changed = false;
    }
  }
  size_t changed_children(NodeId parent) const {
    size_t n = 0;
    for (uint32_t c : element_of(parent).children) {
      if (auto layout = d.tree().element(c).layout; layout && d.tree().layout_tree().node(*layout).changed) ++n;
    }
    return n;
  }

  static std::vector<std::string> names(size_t n) {
    std::vector<std::string> out;
    for (size_t i = 0; i < n; ++i) out.push_back("k" + std::to_string(i));
    return out;
  }

  qel_util::Rc<CapturedSinks> sinks;
  uint32_t flow = 0;
  NodeId flow_parent = 0;
  std::set<std::string> shown;
};

}  // namespace qel_core::components::testing
