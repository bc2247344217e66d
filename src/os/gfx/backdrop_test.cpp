/*
 * Checks the backdrop compositor through its public calls and two read-backs: shown_regions for
 * what a window shows, and tree_recorder for the order of tree changes. The fixture clears the
 * shared fault, backdrop and window state before and after a test and gives it one popup window.
 * Tests that build a tree start with compositor(), which puts a dispatcher queue on the calling
 * thread before activating, and then hang visuals under the root of a desktop window target.
 */
#include "os/gfx/backdrop.h"

#include <thread>

#include <gtest/gtest.h>

#include "os/window/testing.h"
#include "os/window/window.h"
#include "os/window/window_values.h"

namespace os::gfx::backdrop {
namespace {

constexpr char16_t kClass[] = u"BackdropTestWindow";

class BackdropTest : public ::testing::Test {
 protected:
  // Faults are cleared first, so that none armed by an earlier test can hit the calls below. The
  // class must be registered before a window can name it; a failed ASSERT here makes the framework
  // skip the test body.
  void SetUp() override {
    os::testing::clear_faults();
    testing::reset();
    window::testing::reset_for_testing();
    ASSERT_TRUE(window::register_class({kClass, 0, window::def_window_proc}).has_value());
    hwnd_ = *window::create_window({.class_name = kClass, .style = window::WS_POPUP, .width = 200, .height = 100});
  }
  // Runs before the fixture's members are destroyed, so queue_ is released after the reset has
  // already forgotten its queue. The controller's destructor has to cope with that.
  void TearDown() override {
    os::testing::clear_faults();
    testing::reset();
    window::testing::reset_for_testing();
  }

  // A compositor on this thread, which runs a dispatcher queue.
  Ref<Compositor> compositor() {
    // Kept in a member because releasing the controller takes the thread's queue away, after which
    // activation fails.
    queue_ = *create_dispatcher_queue_controller({});
    return *activate_compositor();
  }

  Hwnd hwnd_;
  Ref<DispatcherQueueController> queue_;
};

TEST_F(BackdropTest, TheCompositorNeedsADispatcherQueueOnItsThread) {
  // Must come before compositor(), while this thread still has no queue.
  EXPECT_EQ(activate_compositor().error().hr, RPC_E_WRONG_THREAD);
  // Only the size differs from the defaults (16 instead of 12), so nothing else can cause the
  // code; the next line varies thread_type alone in the same way.
  EXPECT_EQ(create_dispatcher_queue_controller({.size = 16}).error().hr, E_INVALIDARG);
  EXPECT_EQ(create_dispatcher_queue_controller({.thread_type = DQTYPE_THREAD_DEDICATED}).error().hr, E_INVALIDARG);
  Ref<Compositor> c = compositor();
  ASSERT_TRUE(c);
  // Objects answer only on the compositor's thread.
  HResult off_thread{0};
  // join() returns before off_thread is read, so the two threads never touch it at once.
  std::thread([&] { off_thread = c->create_container_visual().error().hr; }).join();
  EXPECT_EQ(off_thread, RPC_E_WRONG_THREAD);
  // Once the queue is gone the thread can no longer activate one.
  queue_ = {};
  // The compositor in c is still held here; it does not stand in for the missing queue.
  EXPECT_EQ(activate_compositor().error().hr, RPC_E_WRONG_THREAD);
}

// A controller released after the stand-in was reset (a test's thread-wide
// compositor outliving the test) takes only its own queue away, not the one
// the thread made since.
TEST_F(BackdropTest, ReleasingAnOlderQueueControllerLeavesTheThreadsNewerQueue) {
  Ref<DispatcherQueueController> older = *create_dispatcher_queue_controller({});
  testing::reset();
  Ref<DispatcherQueueController> newer = *create_dispatcher_queue_controller({});
  // The thread's current queue is the newer one by now. If this release dropped whatever queue the
  // thread has, the activation below would fail.
  older = {};
  EXPECT_TRUE(activate_compositor().has_value());
  newer = {};
  EXPECT_EQ(activate_compositor().error().hr, RPC_E_WRONG_THREAD);
}

TEST_F(BackdropTest, AWindowShowsTheRegionsOfItsOpenTargetsTreeBottomFirst) {
  Ref<Compositor> c = compositor();
  auto root = *c->create_container_visual();
  auto brush = *c->create_host_backdrop_brush();
  auto target = *c->create_desktop_window_target(hwnd_, false);
  // The root is set while still empty: later insertions and property changes show without a
  // commit.
  ASSERT_TRUE(target->set_root(root.get()));
  std::vector<Ref<Visual>> sprites;
  for (float w : {10.0f, 20.0f}) {
    auto container = *c->create_container_visual();
    auto inset = *c->create_inset_clip();
    auto sprite = *c->create_sprite_visual();
    auto geometry = *c->create_rounded_rectangle_geometry();
    auto clip = *c->create_geometric_clip(*geometry);
    ASSERT_TRUE(container->set_clip(inset.get()));
    // Set after the clip was attached, so the region read back must follow the live clip object,
    // not values copied by set_clip. For w = 10 the inset is 5.
    ASSERT_TRUE(inset->set_left_inset(w / 2));
    ASSERT_TRUE(container->set_size({w, 5}));
    ASSERT_TRUE(sprite->set_brush(brush.get()));
    ASSERT_TRUE(sprite->set_clip(clip.get()));
    ASSERT_TRUE(sprite->set_size({w, 5}));
    ASSERT_TRUE(sprite->set_opacity(1.5f));
    ASSERT_TRUE(geometry->set_size({w, 5}));
    ASSERT_TRUE(geometry->set_corner_radius({3, 3}));
    ASSERT_TRUE(container->insert_at_top(*sprite));
    ASSERT_TRUE(root->insert_at_top(*container));
    // Holds the containers, not the sprites: they are the root's children, which the insertions
    // and removals below need.
    sprites.push_back(container);
  }
  const std::vector<ShownRegion> shown = shown_regions(hwnd_);
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[0].container_size, (Vector2{10, 5}));
  EXPECT_EQ(shown[0].left_inset, 5);
  EXPECT_EQ(shown[1].sprite_size, (Vector2{20, 5}));
  EXPECT_EQ(shown[1].opacity, 1);  // clamped
  EXPECT_EQ(shown[1].corner_radius, (Vector2{3, 3}));
  EXPECT_TRUE(shown[1].host_backdrop);

  // A visual has one parent; a removal must name a child.
  EXPECT_EQ(root->insert_at_top(*sprites[0]).error().hr, E_INVALIDARG);
  ASSERT_TRUE(root->remove(*sprites[1]));
  // The vector still holds a reference, so the visual is alive and only its missing parent causes
  // the refusal.
  EXPECT_EQ(root->remove(*sprites[1]).error().hr, E_INVALIDARG);
  EXPECT_EQ(shown_regions(hwnd_).size(), 1u);

  target->close();
  EXPECT_TRUE(shown_regions(hwnd_).empty());
  EXPECT_FALSE(has_open_target(hwnd_));
  EXPECT_EQ(target->set_root(root.get()).error().hr, RO_E_CLOSED);
}

TEST_F(BackdropTest, TheTreeRecorderKeepsTheOrderOfInsertionsRemovalsRootsAndCloses) {
  Ref<Compositor> c = compositor();
  auto root = *c->create_container_visual();
  auto a = *c->create_container_visual();
  auto b = *c->create_container_visual();
  auto target = *c->create_desktop_window_target(hwnd_, false);
  ASSERT_TRUE(target->set_root(root.get()));
  ASSERT_TRUE(root->insert_at_top(*a));
  ASSERT_TRUE(root->insert_at_top(*b));
  ASSERT_TRUE(root->remove(*b));
  target->close();
  using K = TreeRecord::Kind;
  // The whole list is compared, so creations must leave no record. Container records carry a null
  // window, and target records a parent of 0.
  const std::vector<TreeRecord> expected{{K::root_set, 0, root->id(), hwnd_},
                                         {K::inserted, root->id(), a->id(), {}},
                                         {K::inserted, root->id(), b->id(), {}},
                                         {K::removed, root->id(), b->id(), {}},
                                         {K::closed, 0, 0, hwnd_}};
  EXPECT_EQ(tree_recorder().snapshot(), expected);
}

TEST_F(BackdropTest, FaultPointsFailOnlyTheCallsTheyName) {
  Ref<Compositor> c = compositor();
  auto sprite = *c->create_sprite_visual();
  // Armed for one call with the subject "brush": the container creation passes without using it
  // up, the first brush fails, and the second succeeds.
  os::testing::fail_next(kFaultCreate, 1, 0x80004005u, {"brush"});
  EXPECT_TRUE(c->create_container_visual());
  EXPECT_EQ(c->create_host_backdrop_brush().error().hr.value, static_cast<int32_t>(0x80004005u));
  EXPECT_TRUE(c->create_host_backdrop_brush());
  os::testing::fail_next(kFaultProperty, 1, 0x80004005u, {"opacity"});
  EXPECT_FALSE(sprite->set_opacity(0.5f));
  // The refused call left the default opacity of 1 in place.
  EXPECT_EQ(sprite->opacity(), 1);
  os::testing::fail_next(kFaultDispatcherQueue, 1, 0x80004005u);
  EXPECT_FALSE(create_dispatcher_queue_controller({}));
  // A child window has no desktop target.
  const Hwnd child =
      *window::create_window({.class_name = kClass, .style = window::WS_CHILD, .parent = hwnd_});
  EXPECT_EQ(c->create_desktop_window_target(child, false).error().hr, E_INVALIDARG);
}

}  // namespace
}  // namespace os::gfx::backdrop
