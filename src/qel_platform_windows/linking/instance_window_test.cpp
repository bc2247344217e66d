#include "qel_platform_windows/linking/instance_window.h"

#include <gtest/gtest.h>

#include "os/window/props.h"
#include "os/window/window.h"
#include "qel_platform_windows/testing/ui_fixture.h"

namespace qel_platform_windows::linking {
namespace {

class InstanceWindowTest : public testing::UiFixture {};

TEST_F(InstanceWindowTest, TheFirstWindowWithThePropertyIsFoundAndTheSearchStops) {
  auto a = surface_with_window();
  auto b = surface_with_window();
  auto c = surface_with_window();
  const os::window::Hwnd hb = b->window_cell->get();
  const os::window::Hwnd hc = c->window_cell->get();
  EXPECT_FALSE(search_instance_window(u"qel.instance").has_value());
  ASSERT_TRUE(os::window::set_prop(hb, u"qel.instance", 1));
  ASSERT_TRUE(os::window::set_prop(hc, u"qel.instance", 1));
  // The search follows the z-order, front to back: the newest window is in
  // front.
  const auto found = search_instance_window(u"qel.instance");
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(*found, hc);
  // The callback itself: on, then stop.
  InstanceSearch search{u"qel.instance", false, {}};
  EXPECT_TRUE(find_instance_window(a->window_cell->get(), search));
  EXPECT_FALSE(search.found);
  EXPECT_FALSE(find_instance_window(hc, search));
  EXPECT_TRUE(search.found);
  EXPECT_EQ(search.window, hc);
  // Another name, or the property removed, finds nothing.
  EXPECT_FALSE(search_instance_window(u"other").has_value());
  EXPECT_EQ(os::window::remove_prop(hc, u"qel.instance"), 1u);
  EXPECT_EQ(*search_instance_window(u"qel.instance"), hb);
}

}  // namespace
}  // namespace qel_platform_windows::linking
