#include "os/window/links.h"

#include <gtest/gtest.h>

#include "os/window/input.h"
#include "os/window/monitors.h"
#include "os/window/window_test_support.h"

namespace os::window {
namespace {

using namespace test_support;

class Links : public WindowFixture {};

TEST_F(Links, AncestorsAndOwners) {
  const Hwnd owner = create();
  const Hwnd owned = create(WS_OVERLAPPEDWINDOW, owner);      // no WS_CHILD: owned
  const Hwnd child = create(WS_CHILD, owned, {0, 0, 50, 50});
  const Hwnd grandchild = create(WS_CHILD, child, {0, 0, 10, 10});
  struct Case {
    Hwnd of;
    uint32_t kind;
    Hwnd expected;
  };
  const Case cases[] = {
      {grandchild, GA_PARENT, child},  {grandchild, GA_ROOT, owned},   {grandchild, GA_ROOTOWNER, owner},
      {owned, GA_PARENT, Hwnd{}},      {owned, GA_ROOT, owned},        {owner, GA_ROOTOWNER, owner},
      {Hwnd{77}, GA_ROOT, Hwnd{}},     {child, 9, Hwnd{}},
  };
  for (const Case& c : cases) EXPECT_EQ(get_ancestor(c.of, c.kind), c.expected) << c.of.value << " kind " << c.kind;
  EXPECT_EQ(get_window(owned, GW_OWNER), owner);
  EXPECT_EQ(get_window(owner, GW_OWNER), Hwnd{});
  // GWLP_HWNDPARENT changes the owner.
  set_window_long(owned, GWLP_HWNDPARENT, 0);
  EXPECT_EQ(get_window(owned, GW_OWNER), Hwnd{});
  EXPECT_EQ(get_ancestor(grandchild, GA_ROOTOWNER), owned);
}

TEST_F(Links, DisablingSendsWmEnableTakesTheFocusAndKeepsInputOff) {
  const Hwnd h = create(WS_OVERLAPPEDWINDOW | WS_VISIBLE, Hwnd{}, {100, 100, 500, 400});
  const Hwnd child = create(WS_CHILD | WS_VISIBLE, h, {10, 10, 100, 100});
  set_focus(child);
  set_capture(child);
  g_calls.clear();
  EXPECT_FALSE(enable_window(h, false)) << "it was enabled";
  EXPECT_FALSE(is_window_enabled(h));
  EXPECT_EQ(get_focus(), Hwnd{});
  EXPECT_EQ(get_capture(), Hwnd{});
  const std::vector<uint32_t> expected{WM_CAPTURECHANGED, WM_ENABLE};
  std::vector<uint32_t> got;
  for (const Call& c : g_calls) {
    if (c.message == WM_ENABLE || c.message == WM_CAPTURECHANGED) got.push_back(c.message);
  }
  EXPECT_EQ(got, expected);
  EXPECT_EQ(g_calls.back().wparam, 0u);
  EXPECT_TRUE(enable_window(h, false)) << "already disabled: no message";
  EXPECT_EQ(g_calls.back().message, WM_ENABLE);
  EXPECT_EQ(window_from_point({300, 300}), Hwnd{}) << "a disabled window is passed over";
  g_calls.clear();
  EXPECT_TRUE(enable_window(h, true));
  EXPECT_EQ(messages_of(g_calls, h), (std::vector<uint32_t>{WM_ENABLE}));
  EXPECT_EQ(window_from_point({300, 300}), h);
}

TEST_F(Links, SetParentMovesAWindowBetweenParentsAndTheDesktop) {
  std::vector<MonitorDescription> monitors = default_monitors();
  monitors[0].dpi = 144;
  set_monitors(monitors);
  const Hwnd a = create(WS_OVERLAPPEDWINDOW | WS_VISIBLE, Hwnd{}, {100, 100, 500, 400});
  const Hwnd b = create(WS_OVERLAPPEDWINDOW | WS_VISIBLE, Hwnd{}, {600, 100, 900, 400});
  const Hwnd child = create(WS_CHILD | WS_VISIBLE, a, {5, 5, 55, 55});
  const Point a_client = client_to_screen(a, {0, 0}), b_client = client_to_screen(b, {0, 0});
  EXPECT_EQ(set_parent(child, b).value(), a);
  EXPECT_EQ(get_ancestor(child, GA_PARENT), b);
  EXPECT_EQ(get_window_rect(child), (Rect{b_client.x + 5, b_client.y + 5, b_client.x + 55, b_client.y + 55}))
      << "the same place in the new parent's client area";
  EXPECT_EQ(window_from_point({b_client.x + 10, b_client.y + 10}), child);
  EXPECT_NE(window_from_point({a_client.x + 10, a_client.y + 10}), child);
  EXPECT_EQ(get_dpi_for_window(child), 144u);
  // To the desktop: a top-level window at those coordinates.
  EXPECT_EQ(set_parent(child, Hwnd{}).value(), b);
  EXPECT_EQ(get_window_rect(child), (Rect{5, 5, 55, 55}));
  EXPECT_EQ(get_ancestor(child, GA_ROOT), child);
  EXPECT_EQ(window_from_point({20, 20}), child) << "in the z-order now";
  // Refusals change nothing.
  EXPECT_EQ(set_parent(a, a).error().code, ERROR_INVALID_PARAMETER);
  const Hwnd inner = create(WS_CHILD, a, {0, 0, 5, 5});
  EXPECT_EQ(set_parent(a, inner).error().code, ERROR_INVALID_PARAMETER) << "a parent inside the window";
  EXPECT_EQ(set_parent(inner, Hwnd{12345}).error().code, ERROR_INVALID_WINDOW_HANDLE);
  EXPECT_EQ(get_ancestor(inner, GA_PARENT), a);
}

}  // namespace
}  // namespace os::window
