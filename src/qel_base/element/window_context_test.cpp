/*
 * Checks the window lookup and the close request against a real reactive runtime. The fixture
 * makes its own runtime current for the length of a test, and the lookup tests push owners by
 * hand, provide a value under one and look it up from there or from a child. The close tests call
 * the request object directly and watch the latch and the recorded reasons.
 */
#include "qel_base/element/window_context.h"

#include <gtest/gtest.h>

#include <vector>

#include "qel_core/reactive/owner.h"
#include "qel_core/reactive/reactive.h"

namespace qel_base::element {
namespace {

namespace r = qel_core::reactive;

class WindowContextTest : public ::testing::Test {
 protected:
  void SetUp() override { r::set_current_runtime(&rt_); }
  // rt_ is destroyed with the fixture right after this, so the current pointer must not keep
  // naming it.
  void TearDown() override { r::set_current_runtime(nullptr); }
  r::ReactiveRuntime rt_;
};

TEST_F(WindowContextTest, FindsTheNearestWindowUpTheOwners) {
  EXPECT_FALSE(window_context()) << "no owner";
  uint32_t window = r::create_owner();
  r::OwnerGuard in_window = r::push_owner(window);
  WindowContext provided;
  provided.id = qel_core::components::StrRef::copy_of("main");
  r::provide_context(r::type_id<WindowContext>(), r::make_value<WindowContext>(provided));
  // Made while the window's owner is current, so it becomes that owner's child; it provides
  // nothing itself, and the lookup below has to climb one level.
  uint32_t child = r::create_owner();
  {
    r::OwnerGuard in_child = r::push_owner(child);
    std::optional<WindowContext> found = window_context();
    ASSERT_TRUE(found);
    EXPECT_EQ(found->id.view(), "main");
    r::pop_owner(in_child);
  }
  r::pop_owner(in_window);
}

TEST_F(WindowContextTest, AnOwnerOutsideAnyWindowHasNone) {
  uint32_t owner = r::create_owner();
  r::OwnerGuard g = r::push_owner(owner);
  // A context value of another type is not a window.
  r::provide_context(r::type_id<int>(), r::make_value<int>(1));
  EXPECT_FALSE(window_context());
  r::pop_owner(g);
}

// Closing latches the window closed before its callback runs, so the
// callback already sees the latch set; a window without a latch only calls
// back.
TEST_F(WindowContextTest, TheCloseRequestLatchesThenCallsBackWithItsReason) {
  const r::ReactiveHandle latch = r::create_signal(r::make_value<bool>(false), r::Equality::Custom, r::equal_as<bool>);
  std::vector<uint8_t> reasons;
  bool latched_at_callback = false;
  const WindowCloseRequest with_latch{[&](uint8_t reason) {
                                        reasons.push_back(reason);
                                        latched_at_callback = *r::get<bool>(latch, "a signal", false);
                                      },
                                      latch};
  with_latch(7);
  EXPECT_TRUE(*r::get<bool>(latch, "a signal", false));
  EXPECT_TRUE(latched_at_callback);
  const WindowCloseRequest without_latch{[&](uint8_t reason) { reasons.push_back(reason); }, std::nullopt};
  without_latch(3);
  EXPECT_EQ(reasons, (std::vector<uint8_t>{7, 3}));
  WindowCloseRequest{nullptr, latch}(0);  // no callback: only the latch
}

// Brings its own runtime and scope because the death test below is a plain TEST without the
// fixture. The handle outlives its disposed node, so the request meets a latch that is set but no
// longer alive.
void close_on_a_disposed_latch() {
  r::ReactiveRuntime runtime;
  r::RuntimeScope scope(runtime);
  const r::ReactiveHandle latch = r::create_signal(r::make_value<bool>(false), r::Equality::Custom, r::equal_as<bool>);
  r::dispose_node(latch.index);
  WindowCloseRequest{nullptr, latch}(0);
}

TEST(WindowCloseRequestDeath, ADisposedLatchStopsTheThread) {
  EXPECT_DEATH(close_on_a_disposed_latch(), "a signal read or written after its owner was disposed");
}

}  // namespace
}  // namespace qel_base::element
