#include "qel_core/state/windows.h"

#include <gtest/gtest.h>

#include "qel_core/frame/frame_test_support.h"
#include "qel_core/state/binding_windows.h"
#include "qel_core/frame/hit_through.h"

namespace qel_core::state {
namespace {

namespace r = reactive;
constexpr std::uint8_t kModalTag = 9;
constexpr std::uint8_t kOverlayTag = 16;

// The root holds an overlay (2), a view (3) and a modal (4); the modal
// holds a view (5) holding a view (6).
struct Windows : ::testing::Test, frame::testing::CoreFixture {
  Windows() {
    create(2, kOverlayTag);
    create(3);
    create(4, kModalTag);
    create(5);
    create(6);
    insert(1, 2);
    insert(1, 3);
    insert(1, 4);
    insert(4, 5);
    insert(5, 6);
  }
  tree::ElementNode& node(records::NodeId id) { return core.tree().element_mut(key(id)); }
};

TEST_F(Windows, WindowOfIsTheNearestModalInTheTableElseTheMainWindow) {
  EXPECT_EQ(window_of(core, key(6)), 1u);
  core.windows.emplace(4, WindowRecord{"settings", true});
  EXPECT_EQ(window_of(core, key(6)), 4u);
  EXPECT_EQ(window_of(core, key(5)), 4u);
  // The walk starts at the parent: the modal itself is in the main window.
  EXPECT_EQ(window_of(core, key(4)), 1u);
  EXPECT_EQ(window_of(core, key(3)), 1u);
}

TEST_F(Windows, HitThroughReportsTheFirstInteractiveContentAndThenOnlyChanges) {
  const std::uint32_t root = key(1);
  // Content without interaction bits or pointer modes, nothing recorded.
  EXPECT_EQ(frame::hit_through_change(core, root), std::nullopt);
  node(3).pointer_interaction = tree::kPointerPressable;
  EXPECT_EQ(frame::hit_through_change(core, root), (frame::HitThroughChange{root, 3, true}));
  tree::node_extra_mut(node(1)).pointer_override = std::make_unique<tree::PointerOverride>(tree::PointerOverride{0, true, 3});
  EXPECT_EQ(frame::hit_through_change(core, root), std::nullopt);
  // Content that stops being interactive is a change back.
  node(3).pointer_interaction = 0;
  EXPECT_EQ(frame::hit_through_change(core, root), (frame::HitThroughChange{root, 3, false}));
  // A pointer mode set on an ancestor inside the window counts too.
  core.windows.emplace(4, WindowRecord{});
  tree::node_extra_mut(node(5)).pointer_override = std::make_unique<tree::PointerOverride>(tree::PointerOverride{1, false, 0});
  tree::node_extra_mut(node(4)).pointer_override = std::make_unique<tree::PointerOverride>(tree::PointerOverride{0, true, 5});
  EXPECT_EQ(frame::hit_through_change(core, key(4)), std::nullopt);
  // A view that is not a window root is its own content: never interactive.
  EXPECT_EQ(frame::hit_through_change(core, key(6)), std::nullopt);
}

TEST_F(Windows, BindingsGoOutWithTheWindowOfTheirScope) {
  core.windows.emplace(4, WindowRecord{});
  r::RuntimeScope scope(runtime);
  const r::ReactiveHandle off = r::create_signal(r::make_value<bool>(false), r::Equality::Always, nullptr);
  const r::ReactiveHandle on = r::create_signal(r::make_value<bool>(true), r::Equality::Always, nullptr);
  const r::ReactiveHandle in_modal{40, 1}, in_main{30, 1}, unknown{99, 1};
  std::vector<state::KeyBinding> bindings(6);
  bindings[0].scope = in_modal;
  bindings[0].flags = 7;
  bindings[1].condition = off;
  bindings[2].skip = true;
  bindings[3].scope = in_modal;
  bindings[3].condition = on;
  bindings[4].scope = in_main;
  bindings[5].scope = unknown;
  int lookups = 0;
  state::BindingWindowWalk walk(core, bindings, [&](r::ReactiveHandle h) -> std::optional<records::NodeId> {
    ++lookups;
    if (h == in_modal) return 6;
    if (h == in_main) return 3;
    return std::nullopt;
  });
  std::vector<std::pair<std::size_t, records::NodeId>> out;
  while (auto b = walk.next()) {
    out.emplace_back(static_cast<std::size_t>(b->binding - bindings.data()), b->window);
    if (b->binding == &bindings[0]) {
      EXPECT_EQ(b->flags, 7);
    }
  }
  EXPECT_EQ(out, (std::vector<std::pair<std::size_t, records::NodeId>>{{0, 4}, {3, 4}, {4, 1}, {5, 1}}));
  EXPECT_TRUE(walk.bindings_switched_off());
  // The second binding in the modal reused the cached window.
  EXPECT_EQ(lookups, 3);
}

}  // namespace
}  // namespace qel_core::state
