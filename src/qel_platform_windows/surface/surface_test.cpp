/*
 * Checks the key sequence, the registry's weak entries, the root view's place in the mount table
 * and which events release the pending target. The surfaces are made without an engine, so sending
 * an event shows just its effect on the surface. Releases are observed through failed lookups, the
 * registry's size and reference counts.
 */
#include "qel_platform_windows/surface/surface.h"

#include <gtest/gtest.h>

#include <memory>

#include "qel_platform_windows/testing/ui_fixture.h"

namespace qel_platform_windows::surface {
namespace {

using qel_core::records::EventKind;

class SurfaceTest : public testing::UiFixture {};

// If the first key is 5, the second is 6 and the third 7, although 6 is free again by then. The
// counter is shared by the process, so no other thread may make surfaces meanwhile.
TEST_F(SurfaceTest, SurfacesGetConsecutiveKeysThatAreNeverReused) {
  auto first = make_surface();
  auto second = make_surface();
  EXPECT_EQ(second->key, first->key + 1);
  const uint64_t gone = second->key;
  second.reset();
  auto third = make_surface();
  EXPECT_EQ(third->key, gone + 1);
}

TEST_F(SurfaceTest, ALookupFindsOnlyLiveSurfaces) {
  auto surface = make_surface();
  const uint64_t key = surface->key;
  EXPECT_EQ(surface_for_window(key), surface);
  EXPECT_EQ(surface_for_window(key + 1000), nullptr);
  // A weak entry whose surface is gone answers none, even while it is still
  // in the registry.
  auto other = std::make_shared<Surface>();
  const uint64_t other_key = other->key;
  enter_surface(other);
  std::weak_ptr<Surface> weak = other;
  other.reset();
  EXPECT_EQ(surface_for_window(other_key), nullptr);
  surface.reset();
  EXPECT_EQ(surface_for_window(key), nullptr);
}

TEST_F(SurfaceTest, TheRootViewIsEnteredUnderNodeOne) {
  auto surface = make_surface();
  ASSERT_TRUE(surface->root_view);
  EXPECT_EQ(surface->root_view->node_id, qel_core::records::kRootNode);
  EXPECT_EQ(surface->mount_table.borrow()->views.at(qel_core::records::kRootNode), surface->root_view);
}

TEST_F(SurfaceTest, DroppingASurfaceRemovesItsEntryAndDeadOnes) {
  auto kept = make_surface();
  // Sizes are compared with this starting value, so entries of other live surfaces do not matter.
  const size_t before = registry_size_for_testing();
  auto dropped = make_surface();
  EXPECT_EQ(registry_size_for_testing(), before + 1);
  dropped.reset();
  EXPECT_EQ(registry_size_for_testing(), before);
  EXPECT_EQ(surface_for_window(kept->key), kept);
}

TEST_F(SurfaceTest, APressReleasesThePendingTargetAndALayoutKeepsIt) {
  struct Case {
    EventKind kind;
    bool releases;
  };
  for (const Case c : {Case{EventKind::Press, true}, Case{EventKind::AccessibilityAction, true},
                       Case{EventKind::Menu, true}, Case{EventKind::Layout, false}}) {
    SCOPED_TRACE(static_cast<int>(c.kind));
    auto surface = make_surface();
    view::ViewRef target = view::new_view(3, qel_core::records::ViewKind::Plain);
    // The local reference and the cell's make a count of 2. A released target leaves 1; the layout
    // case stays at 2 until the surface's destructor empties the cell.
    surface->pending_target.replace(target);
    // Without an engine the event itself is dropped.
    send_engine_event(*surface, 3, c.kind, qel_core::records::NoPayload{});
    EXPECT_EQ(target.use_count(), c.releases ? 1u : 2u);
    surface.reset();
    EXPECT_EQ(target.use_count(), 1u);
  }
}

}  // namespace
}  // namespace qel_platform_windows::surface
