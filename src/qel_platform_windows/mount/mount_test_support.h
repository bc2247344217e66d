// The mount tests' harness: a surface's mount records with the main
// window's root (node 1), fed batches of view updates as the engine sends
// them, and small builders of update payloads.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "qel_core/records/event_kind.h"
#include "qel_core/style/shared_style.h"
#include "qel_core/text/text_system.h"
#include "qel_platform_windows/mount/apply.h"
#include "qel_platform_windows/view/view_test_support.h"

namespace qel_platform_windows::mount::testing {

namespace vu = qel_core::view_update;
using qel_core::css::FilterKind;
using qel_core::event_kind::EventKind;
using qel_core::style::StoredFilter;
using view::NodePaint;
using view::RectF;
using view::ViewKind;
using view::testing::TestWindow;

class Lines : public qel_core::text::LaidOutText {
 public:
  qel_core::text::LaidOutKind kind() const override { return qel_core::text::LaidOutKind::Other; }
  std::span<const qel_core::text::LineBox> lines() const override { return {}; }
  std::span<const qel_core::text::PlaceholderPlace> placeholder_places() const override { return {}; }
};

inline vu::SetPaint paint_of(NodeId node, NodePaint paint) {
  return {node, std::make_shared<const NodePaint>(std::move(paint))};
}

inline vu::SetTextLayout text_of(NodeId node, std::string text, bool selectable) {
  auto params = std::make_shared<qel_core::text::TextParams>();
  params->styled.text = std::move(text);
  params->selectable = selectable;
  return {node, params, std::make_shared<const Lines>(), RectF{0, 0, 50, 20}};
}

inline std::uint64_t bit(EventKind kind) { return std::uint64_t{1} << static_cast<unsigned>(kind); }

inline NodePaint with_filters(std::vector<StoredFilter> filters) {
  NodePaint p;
  qel_core::style::SharedStyle block;
  block.filters = std::move(filters);
  p.decorations = qel_core::style::share_record(std::move(block));
  return p;
}

// The harness: a surface's mount records with the main window's root (node
// 1), fed batches of view updates as the engine sends them.
class MountTest : public ::testing::Test {
 protected:
  MountTest() { root = make_window_root(state, tables, 1, window.hook()); }

  void apply(std::vector<vu::ViewUpdate> batch) { apply_batch(state, tables, batch); }

  view::View& view_of(NodeId node) {
    auto it = state.views.find(node);
    if (it == state.views.end()) ADD_FAILURE() << "no view " << node;
    return *it->second;
  }

  // Creates plain views for the ids and inserts them in order under root.
  void mount_plain(std::initializer_list<NodeId> ids, NodeId parent = 1) {
    std::vector<vu::ViewUpdate> batch;
    for (NodeId id : ids) {
      batch.emplace_back(vu::CreateView{id, ViewKind::Plain});
      batch.emplace_back(vu::InsertView{std::nullopt, parent, id});
    }
    apply(std::move(batch));
    settle();
  }

  // The window draws: its queue is taken and its requests forgotten.
  void settle() {
    window.take_queue();
    window.clear();
    take_tree_changed();
  }

  std::vector<NodeId> child_ids(NodeId node) {
    std::vector<NodeId> ids;
    for (const auto& c : view_of(node).children()) ids.push_back(c->node_id);
    return ids;
  }

  TestWindow window{1};
  MountState state;
  WindowTables tables;
  view::ViewRef root;
};

}  // namespace qel_platform_windows::mount::testing
