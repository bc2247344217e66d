// Which part of an app-drawn window frame a point has, as the view tree
// declares it.
#include "qel_platform_windows/input/chrome_region.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "qel_platform_windows/testing/ui_fixture.h"

namespace qel_platform_windows::input {
namespace {

using qel_core::records::EventKind;

// A root (400 x 300) with a title bar (node 2, 400 x 32) that is a drag
// region; the cases add what they need inside it.
class ChromeRegionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root->frame = {0, 0, 400, 300};
    bar = add(*root, 2, {0, 0, 400, 32});
    bar->side.edit().semantics.edit().window_drag = 1;
  }
  view::ViewRef add(view::View& parent, view::NodeId id, view::RectF frame,
                    view::ViewKind kind = view::ViewKind::Plain) {
    view::ViewRef v = view::new_view(id, kind);
    v->frame = frame;
    view::insert_child(parent, *v, nullptr);
    return v;
  }
  void mount(const view::View& v) { update_chrome_views(tables, v); }

  mount::WindowTables tables;
  view::ViewRef root = view::new_view(1, view::ViewKind::Plain);
  view::ViewRef bar;
};

TEST_F(ChromeRegionTest, TheFirstPartOnTheWayUpDecides) {
  using Setup = std::function<void(view::View& inside, view::View& bar)>;
  const auto scroll = [](bool list) {
    return [list](view::View& v, view::View&) {
      v.scroll = std::make_unique<view::ScrollState>();
      v.scroll->config.list = list ? 1 : 0;
    };
  };
  struct Case {
    const char* what;
    view::ViewKind kind;  // of the view at (110, 10) inside the bar
    Setup setup;
    ChromeRole role;
    std::uint8_t index;
  };
  const Case cases[] = {
      {"plain text drags", view::ViewKind::Text, [](view::View&, view::View&) {}, ChromeRole::DragRegion, 0},
      {"a button the script presses is content", view::ViewKind::Plain,
       [](view::View& v, view::View&) { v.side.edit().event_flags.low = testing::handler_bit(EventKind::Press); },
       ChromeRole::None, 0},
      {"a view that touches is content", view::ViewKind::Plain,
       [](view::View& v, view::View&) { v.side.edit().event_flags.low = testing::handler_bit(EventKind::Touch); },
       ChromeRole::None, 0},
      {"a list is content", view::ViewKind::Scroll, scroll(true), ChromeRole::None, 0},
      {"a scroll view that is no list drags", view::ViewKind::Scroll, scroll(false), ChromeRole::DragRegion, 0},
      {"a part marked not to drag", view::ViewKind::Plain,
       [](view::View& v, view::View&) { v.side.edit().semantics.edit().window_drag = 0; }, ChromeRole::None, 0},
      {"a caption button inside a resize edge is the button", view::ViewKind::Plain,
       [](view::View& v, view::View& bar) {
         bar.side.edit().semantics.edit().window_resize = 0;
         v.side.edit().semantics.edit().window_control = 1;
       },
       ChromeRole::WindowButton, 1},
      {"on one view the resize edge comes before the button", view::ViewKind::Plain,
       [](view::View& v, view::View&) {
         v.side.edit().semantics.edit().window_control = 1;
         v.side.edit().semantics.edit().window_resize = 5;
       },
       ChromeRole::ResizeEdge, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    view::remove_children(*bar);
    bar->side.edit().semantics.edit().window_resize = 0xFF;
    const view::ViewRef inside = add(*bar, 3, {100, 0, 50, 32}, c.kind);
    c.setup(*inside, *bar);
    mount(*bar);
    mount(*inside);
    const ChromeRegion r = chrome_region_at(tables, *root, 110, 10);
    EXPECT_EQ(r.role, c.role);
    EXPECT_EQ(r.index, c.index);
    EXPECT_EQ(r.view, c.role == ChromeRole::None ? view::ViewRef{} : inside) << "the deepest view answers";
  }
}

TEST_F(ChromeRegionTest, WithoutViewsThatCarryAPartNothingIsLookedUp) {
  EXPECT_EQ(chrome_region_at(tables, *root, 50, 10).role, ChromeRole::None) << "the bar was never mounted";
  mount(*bar);
  EXPECT_EQ(chrome_region_at(tables, *root, 50, 10).role, ChromeRole::DragRegion);
  bar->side.edit().semantics.edit().window_drag = 2;
  mount(*bar);
  EXPECT_TRUE(tables.chrome_views.empty()) << "a view that gave its part up leaves the set";
}

// Content that claims every point of its rectangle, as a text field does.
class Claiming final : public view::Host {
 public:
  bool hit_test(float x, float y, float w, float h) const override { return x >= 0 && y >= 0 && x < w && y < h; }
};

TEST_F(ChromeRegionTest, APointOnHostedContentIsContent) {
  mount(*bar);
  view::ViewRef field = add(*bar, 3, {100, 0, 50, 32});
  field->side.edit().hosted.push_back({qel_util::Rc<view::Host>(new Claiming()), {0, 0, 50, 32}});
  EXPECT_EQ(chrome_region_at(tables, *root, 110, 10).role, ChromeRole::None);
  EXPECT_EQ(chrome_region_at(tables, *root, 50, 10).role, ChromeRole::DragRegion);
}

}  // namespace
}  // namespace qel_platform_windows::input
