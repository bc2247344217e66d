#include "qel_base/element/window_context.h"

#include <gtest/gtest.h>

#include "qel_core/reactive/reactive.h"

namespace qel_base::element {
namespace {

namespace r = qel_core::reactive;
using qel_core::services::WindowContext;

class WindowContextTest : public ::testing::Test {
 protected:
  void SetUp() override { r::set_current_runtime(&rt_); }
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

}  // namespace
}  // namespace qel_base::element
