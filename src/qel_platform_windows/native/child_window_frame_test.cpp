// A native component with a window of its own, in a scroll view of a
// shown main window: its window follows the rectangles the window's frames
// draw its view in, cut to the scroll view, and hides once scrolled out.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "os/clock/compositor.h"
#include "os/window/appearance.h"
#include "os/window/links.h"
#include "os/window/window.h"
#include "os/window/window_values.h"
#include "qel_platform_windows/native/child_window.h"
#include "qel_platform_windows/native/host.h"
#include "qel_platform_windows/testing/frame_fixture.h"

namespace qel_platform_windows::native {
namespace {

namespace vu = qel_core::records;
namespace w = os::window;

// Overrides nothing but window(), so the component takes the child window path and not the visual
// one. The handle is borrowed: the fixture creates and destroys it.
class WindowedInstance final : public NativeInstance {
 public:
  explicit WindowedInstance(w::Hwnd window) : window_(window) {}
  std::optional<os::Hwnd> window() override { return window_; }

 private:
  w::Hwnd window_;
};

// Hands the same window to every instance it creates, so it suits a page with a single view of
// this component.
class WindowedComponent final : public NativeComponent {
 public:
  explicit WindowedComponent(w::Hwnd window) : window_(window) {}
  std::unique_ptr<NativeInstance> create(const NativeContext&) override {
    return std::make_unique<WindowedInstance>(window_);
  }

 private:
  w::Hwnd window_;
};

// Registers the component under the name "windowed" before a test submits views, so the name is
// known when the view operations are applied.
class ChildWindowFrameTest : public testing::FrameFixture {
 protected:
  void SetUp() override {
    FrameFixture::SetUp();
    ASSERT_TRUE(w::register_class({u"ChildWindowFrameTest", 0, w::def_window_proc}));
    // Starts as a 10 x 10 popup outside the main window, so the parent and rectangle checks can
    // pass only if the child was really joined and placed.
    child = w::create_window({0, u"ChildWindowFrameTest", u"", w::WS_POPUP, 0, 0, 10, 10}).value();
    auto table = std::make_shared<ComponentTable>();
    table->emplace("windowed", std::make_shared<WindowedComponent>(child));
    surface->native_components.replace(ComponentTables{table, std::make_shared<WarnedNames>()});
    engine.emplace(link_engine(*surface));
  }
  // The result of the last destroy is ignored because destroying a parent window destroys its
  // children too, so the handle may already be gone.
  void TearDown() override {
    engine.reset();
    FrameFixture::TearDown();
    (void)w::destroy_window(child);
  }

  // The child's rectangle in the main window's client pixels.
  w::Rect child_rect() const {
    // Window rectangles come in screen coordinates; subtracting the client origin makes the
    // expected values independent of where the main window stands.
    const w::Rect screen = w::get_window_rect(child);
    const w::Point origin = w::client_to_screen(hwnd, {0, 0});
    return {screen.left - origin.x, screen.top - origin.y, screen.right - origin.x, screen.bottom - origin.y};
  }
  // Scrolls the list down by `dy` and draws the next frame.
  void scroll_and_draw(float dy) {
    std::vector<vu::ViewUpdate> scroll;
    // Node 2 is the list that the test creates. The distance is relative, so successive calls add
    // up.
    scroll.emplace_back(vu::ScrollBy{.node = 2, .dx = 0, .dy = dy});
    sink->submit_view_ops(std::move(scroll));
    deliver();
    os::clock::Compositor::get().step_for_testing();  // the chain takes a frame again
    // A fatal assertion in a helper leaves only the helper, so the calling test goes on to its own
    // checks.
    ASSERT_TRUE(paint_if_asked());
  }

  w::Hwnd child;
  // Optional because the receiver exists only once SetUp has linked the surface, and TearDown
  // drops it before the base fixture goes.
  std::optional<qel_util::Receiver<qel_core::messages::EngineEvent>> engine;
};

TEST_F(ChildWindowFrameTest, AComponentsWindowMovesWithItsViewWhenTheScrollViewScrolls) {
  // A 150 x 80 list at (10, 20) whose content starts with the component's
  // 60 x 30 view at (20, 20).
  std::vector<vu::ViewUpdate> page;
  // Views are created first and then linked from the root, node 1, downwards.
  page.emplace_back(vu::CreateView{.node = 2, .kind = vu::ViewKind::Scroll});
  page.emplace_back(vu::CreateView{.node = 3, .kind = vu::ViewKind::NativeComponent});
  page.emplace_back(vu::InsertView{.anchor = std::nullopt, .parent = 1, .child = 2});
  page.emplace_back(vu::InsertView{.anchor = std::nullopt, .parent = 2, .child = 3});
  // Each frame is relative to its parent, so the component lands at (10 + 20, 20 + 20) and its 60
  // x 30 size gives the rectangle 30, 40, 90, 70 expected below.
  page.emplace_back(vu::SetFrame{.frame = {10, 20, 150, 80}, .node = 2});
  page.emplace_back(vu::SetFrame{.frame = {20, 20, 60, 30}, .node = 3});
  // Content 400 high in an 80 high list leaves 320 to scroll, enough for the largest offset used
  // here, 100.
  page.emplace_back(vu::SetContentSize{.node = 2, .width = 150, .height = 400});
  page.emplace_back(vu::SetNativeComponent{.node = 3, .name = std::make_shared<const std::string>("windowed")});
  sink->submit_view_ops(std::move(page));
  deliver();
  ASSERT_EQ(w::get_ancestor(child, w::GA_PARENT), hwnd) << "the component's window is a child of the window showing its view";
  EXPECT_FALSE(w::is_window_visible(child)) << "hidden until a frame draws its view";
  ASSERT_TRUE(paint_if_asked());
  EXPECT_TRUE(w::is_window_visible(child));
  EXPECT_EQ(child_rect(), (w::Rect{30, 40, 90, 70}));
  EXPECT_EQ(w::get_window_region(child), std::nullopt) << "shown whole";

  // For a hidden step the rectangle and region are unused.
  struct Step {
    const char* what;
    float dy;
    bool shown;
    w::Rect rect;
    std::optional<w::Rect> region;  // none: no region
  };
  // The offsets after the steps are 30, 0 and 100. The list covers rows 20 to 100: at offset 30
  // the child spans 10 to 40 and loses its first 10 rows, while at offset 100 it spans -60 to -30,
  // wholly above the list.
  const Step steps[] = {
      {"scrolled 30 up with its view, its top cut by the list", 30, true, {30, 10, 90, 40}, w::Rect{0, 10, 60, 30}},
      {"scrolled back, whole again", -30, true, {30, 40, 90, 70}, std::nullopt},
      {"scrolled out of the list, hidden", 100, false, {}, std::nullopt},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    scroll_and_draw(s.dy);
    EXPECT_EQ(w::is_window_visible(child), s.shown);
    // Hiding does not move the window, so it still has its last shown rectangle and there is no
    // new position to compare.
    if (!s.shown) continue;
    EXPECT_EQ(child_rect(), s.rect);
    const std::optional<w::Region> region = w::get_window_region(child);
    // Fatal, because the region is dereferenced below whenever one is expected.
    ASSERT_EQ(region.has_value(), s.region.has_value());
    if (s.region) {
      // The expected cut is relative to the child's corner, not to the main window.
      EXPECT_EQ(*region, w::intersect_region(w::rect_region({0, 0, 60, 30}), *s.region));
    }
  }
}

}  // namespace
}  // namespace qel_platform_windows::native
