// A stack's page change drawn by its page's transition shader: the view
// over the pages that shows the change, when the shader device is ready,
// and the plain slide otherwise. The device is set by the test.
#include "qel_platform_windows/navigation/shader_transition_start.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "qel_core/tree/prop_records.h"
#include "qel_platform_windows/gfx/device.h"
#include "qel_platform_windows/mount/apply.h"
#include "qel_platform_windows/navigation/navigation.h"
#include "qel_platform_windows/shader/transition_host.h"
#include "qel_platform_windows/testing/draw_target.h"
#include "qel_platform_windows/view/view_test_support.h"

namespace qel_platform_windows::navigation {
namespace {

using view::ViewKind;
namespace vu = qel_core::records;
namespace tree = qel_core::tree;

constexpr std::uint32_t kFirstPage = 0xFF0000FFu;   // the first page
constexpr std::uint32_t kSecondPage = 0x0000FFFFu;  // the second page
constexpr std::uint32_t kFirstArgb = 0xFFFF0000u;
constexpr std::uint32_t kSecondArgb = 0xFF0000FFu;

// A 100 x 100 window whose stack (10) holds a red page (11); the mount
// code builds the views.
struct StackWindow {
  StackWindow() {
    root = mount::make_window_root(state, tables, 1, window.hook());
    root->frame = {0, 0, 100, 100};
    make(10, ViewKind::NavigationStack, 1);
    page(11, kFirstPage);
    settle(0);
  }
  ~StackWindow() { gfx::release_device(); }

  void apply(std::vector<vu::ViewUpdate> updates) { mount::apply_batch(state, tables, updates); }
  view::View& make(NodeId id, ViewKind kind, NodeId parent) {
    apply({vu::CreateView{id, kind}, vu::SetFrame{{0, 0, 100, 100}, id}, vu::InsertView{std::nullopt, parent, id}});
    return *state.views.at(id);
  }
  void page(NodeId id, std::uint32_t colour) { make(id, ViewKind::NavigationScreen, 10).paint_props.edit().background_color = colour; }

  // The page's header options with a transition shader of `seconds`, or
  // without a shader.
  void transition(NodeId screen, bool shader, std::uint64_t seconds, std::uint32_t nanoseconds) {
    auto options = std::make_shared<tree::HeaderOptions>();
    if (shader) {
      auto bound = std::make_shared<tree::BoundShader>();
      bound->program = std::make_shared<const tree::ShaderProgram>();
      options->transition.shader = std::move(bound);
    }
    options->transition.seconds = seconds;
    options->transition.nanoseconds = nanoseconds;
    apply({vu::SetSharedTransition{screen, std::move(options)}});
  }

  // One frame of the page changes in flight; whether any still runs.
  bool step(double now) { return step_transitions(tables, now, out).status != 0; }
  // The pass after a batch at `now`, and the changes it started run out.
  void settle(double now) {
    process_pending(tables, *root, now, out);
    for (double t = now; step(t); t += 1) {
    }
  }

  // The stack's view that shows the change, when there is one.
  view::View* transition_view() {
    const auto& children = state.views.at(10)->children();
    if (children.empty() || children.back()->node_id != view::kUnowned) return nullptr;
    view::View* last = children.back().get();
    if (last->side->hosted.size() != 1 ||
        dynamic_cast<shader::ShaderTransitionHost*>(last->side->hosted[0].content.get()) == nullptr) {
      return nullptr;
    }
    return last;
  }

  // The window's pixel at (x, y) as the walk draws it now.
  std::uint32_t drawn_at(int x, int y) {
    (void)target.record([&](render::RenderPass& pass) { render::draw_view(pass, *root, {}, {}, true); });
    return target.pixel(x, y);
  }

  // First, so it goes last: a change still running at the end lets go of
  // its views through the window's repaint hook.
  view::testing::TestWindow window{1};
  mount::MountState state;
  mount::WindowTables tables;
  view::ViewRef root;
  NavigationOutput out;
  testing::DrawTarget target{100, 100};
};

// A push whose new page names a shader is drawn by it once the device is
// ready: one view the size of the stack over both pages, showing the new
// page while the shader draws no frame, for the transition's length; then
// it leaves. Without a device, or without a shader, the page slides.
TEST(ShaderTransitionStart, APushToAPageWithAShaderIsDrawnByItOnceTheDeviceIsReady) {
  struct Case {
    const char* what;
    bool device;
    bool shader;
    double end;  // when the change ends, from its start
  } cases[] = {
      {"a ready device and a shader of 0.5 s", true, true, 0.5},
      {"no device yet: the slide", false, true, kStandardSeconds},
      {"a device but no shader: the slide", true, false, kStandardSeconds},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    StackWindow fresh;
    fresh.tables.shader_device = c.device ? std::make_shared<const std::uint8_t>(1) : nullptr;
    fresh.page(12, kSecondPage);
    fresh.transition(12, c.shader, 0, 500'000'000);
    process_pending(fresh.tables, *fresh.root, 1.0, fresh.out);
    view::View* shown = fresh.transition_view();
    ASSERT_EQ(shown != nullptr, c.device && c.shader);
    if (shown != nullptr) {
      EXPECT_EQ(shown->frame, (view::RectF{0, 0, 100, 100}));
      EXPECT_EQ(fresh.tables.navigation.pending.at(0).transition.view().get(), shown);
      // The new page starts off to the right: the red page would show here.
      EXPECT_EQ(fresh.drawn_at(50, 50), kSecondArgb) << "the shader's fallback, the page the change ends on";
    } else {
      EXPECT_EQ(fresh.drawn_at(50, 50), kFirstArgb) << "the new page starts off to the right";
    }
    EXPECT_TRUE(fresh.step(1.0));
    EXPECT_TRUE(fresh.step(1.0 + c.end * 0.99));
    EXPECT_FALSE(fresh.step(1.0 + c.end));
    EXPECT_EQ(fresh.transition_view(), nullptr) << "nothing of the change stays";
    EXPECT_EQ(fresh.state.views.at(10)->children().back()->node_id, 12u);
  }
}

// Going back the leaving page's shader draws the change, showing the page
// revealed below it; the revealed page's shader does not. A page the
// script removed itself leaves through its shader too, though its header
// is gone by the time the change starts.
TEST(ShaderTransitionStart, APopIsDrawnByTheShaderOfThePageThatLeaves) {
  struct Case {
    const char* what;
    NodeId with_shader;
    bool removed;  // the script removes the page rather than going back
    bool drawn;
  } cases[] = {
      {"the leaving page's shader", 12, false, true},
      {"only the revealed page's shader", 11, false, false},
      {"the shader of a page the script removed", 12, true, true},
      {"a removed page, only the revealed page's shader", 11, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    StackWindow fresh;
    fresh.page(12, kSecondPage);
    fresh.settle(1.0);
    fresh.tables.shader_device = std::make_shared<const std::uint8_t>(1);
    fresh.transition(c.with_shader, true, 1, 0);
    if (c.removed) {
      fresh.apply({vu::RemoveView{12}});
      process_pending(fresh.tables, *fresh.root, 6.0, fresh.out);
      ASSERT_EQ(fresh.tables.navigation.pending.size(), 1u) << "the removed page's picture leaves";
    } else {
      ASSERT_TRUE(go_back(fresh.tables, *fresh.root, 6.0, fresh.out));
    }
    ASSERT_EQ(fresh.transition_view() != nullptr, c.drawn);
    if (!c.drawn) continue;
    EXPECT_EQ(fresh.drawn_at(50, 50), kFirstArgb) << "the page the pop ends on";
    EXPECT_TRUE(fresh.step(6.0));
    EXPECT_TRUE(fresh.step(6.99)) << "the shader's second";
    EXPECT_FALSE(fresh.step(7.0));
    EXPECT_EQ(fresh.transition_view(), nullptr);
  }
}

// A device loss takes the pictures the shader draws between: a change
// drawn by its own view is applied at once, while a slide goes on.
TEST(ShaderTransitionStart, ADeviceLossEndsAChangeDrawnByTheShaderAndLeavesASlideRunning) {
  for (const bool shader : {true, false}) {
    SCOPED_TRACE(shader ? "drawn by the shader" : "a slide");
    StackWindow fresh;
    fresh.tables.shader_device = std::make_shared<const std::uint8_t>(1);
    fresh.page(12, kSecondPage);
    fresh.transition(12, shader, 1, 0);
    process_pending(fresh.tables, *fresh.root, 1.0, fresh.out);
    ASSERT_TRUE(fresh.step(1.0));
    ASSERT_EQ(fresh.transition_view() != nullptr, shader);
    complete_drawn_changes(fresh.tables, fresh.out);
    EXPECT_EQ(fresh.tables.navigation.pending.empty(), shader);
    EXPECT_EQ(fresh.transition_view(), nullptr) << "nothing of a drawn change stays";
    if (shader) {
      EXPECT_EQ(fresh.drawn_at(50, 50), kSecondArgb) << "the new page at rest";
      EXPECT_FALSE(fresh.step(1.1)) << "nothing is left to step";
    } else {
      EXPECT_TRUE(fresh.step(1.1)) << "the slide still runs";
    }
  }
}

}  // namespace
}  // namespace qel_platform_windows::navigation
