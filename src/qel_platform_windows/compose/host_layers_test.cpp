#include "qel_platform_windows/compose/host_layers.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "os/draw/draw_values.h"
#include "os/gfx/gfx_values.h"
#include "os/gfx/swap_chain.h"
#include "os/testing/fault.h"
#include "qel_platform_windows/gfx/device.h"
#include "qel_platform_windows/render/host_placement.h"
#include "qel_platform_windows/testing/ui_fixture.h"
#include "testing/capturing_logger.h"

namespace qel_platform_windows::compose {
namespace {

namespace og = os::gfx;
using og::comp::Visual;

// A composited host that shows a one-pixel chain of its own (when it
// answers `shows`) and notes each placement it is told.
class FakeHost final : public view::Host {
 public:
  FakeHost(std::string name, std::vector<std::string>& told) : name_(std::move(name)), told_(told) {}
  bool place(os::Hwnd, const render::PixelPlacement* placement) override {
    told_.push_back(name_ + (placement ? " placed" : " gone"));
    return shows;
  }
  Visual* visual() const override { return visual_.get(); }
  bool shows = true;
  os::Ref<Visual> visual_;

 private:
  std::string name_;
  std::vector<std::string>& told_;
};

class HostLayersTest : public testing::UiFixture {
 protected:
  void SetUp() override {
    UiFixture::SetUp();
    surface = surface_with_window();
    hwnd = surface->window_cell->get();
    composition = *create_window_composition(hwnd);
    main_chain = chain();
    ASSERT_TRUE(show_chain(*composition, *main_chain));
    og::comp::set_commit_recording_for_testing(true);
    og::comp::commit_recorder().clear();
  }
  void TearDown() override {
    og::comp::set_commit_recording_for_testing(false);
    og::comp::commit_recorder().clear();
    composition.reset();
    surface.reset();
    UiFixture::TearDown();
  }

  os::Ref<og::SwapChain> chain() {
    auto device = gfx::thread_device();
    return *og::create_swap_chain_for_composition(*(*device)->d3d_device, {.width = 1, .height = 1});
  }
  // A visual on the composition's device showing a chain of its own;
  // answers the chain's id.
  std::uint64_t give_visual(os::Ref<Visual>& visual) {
    visual = *composition->device->create_visual();
    os::Ref<og::SwapChain> c = chain();
    EXPECT_TRUE(visual->set_content(c.get()));
    chains.push_back(c);
    return c->id();
  }
  qel_util::Rc<FakeHost> host(std::string name, std::uint64_t* id = nullptr) {
    auto h = qel_util::Rc<FakeHost>::make(std::move(name), told);
    const std::uint64_t made = give_visual(h->visual_);
    if (id) *id = made;
    return h;
  }
  std::uint64_t add_layer() {
    OverlayLayer layer;
    const std::uint64_t id = give_visual(layer.visual);
    composition->layers.push_back(std::move(layer));
    return id;
  }
  // The chains the last commit shows, in paint order.
  static std::vector<std::uint64_t> committed() {
    const auto records = og::comp::commit_recorder().snapshot();
    if (records.empty() || records.back().targets.empty()) return {};
    return records.back().targets[0].contents;
  }
  static std::vector<render::RenderPass::HostPlacement> placements(std::initializer_list<HostRef> hosts) {
    std::vector<render::RenderPass::HostPlacement> out;
    for (const HostRef& h : hosts) out.push_back({h, render::PixelPlacement{}});
    return out;
  }

  surface::SurfaceRef surface;
  os::Hwnd hwnd;
  WindowCompositionRef composition;
  os::Ref<og::SwapChain> main_chain;
  std::vector<os::Ref<og::SwapChain>> chains;
  std::vector<std::string> told;
};

TEST_F(HostLayersTest, TheOrderPutsEachLayerAboveTheHostsItsMarkCounts) {
  struct Case {
    const char* what;
    std::vector<bool> shows;          // per host
    std::size_t layers;               // layers the composition has
    std::vector<std::size_t> marks;
    std::vector<std::string> order;   // "main", "h0", "L1" ...
  };
  const std::vector<Case> cases = {
      {"two web views with views drawn after each", {true, true}, 2, {1, 2}, {"main", "h0", "L0", "h1", "L1"}},
      {"a host without a visual keeps the layers after its place", {false, true}, 2, {1, 2}, {"main", "L0", "h1", "L1"}},
      {"no hosts: the main visual alone", {}, 0, {}, {"main"}},
      {"a host with nothing drawn after it", {true}, 1, {}, {"main", "h0"}},
      {"a mark for a layer that could not be made", {true, true}, 1, {1, 2}, {"main", "h0", "L0", "h1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    composition->layers.clear();
    std::map<std::string, std::uint64_t> ids{{"main", main_chain->id()}};
    std::vector<render::RenderPass::HostPlacement> frame;
    for (std::size_t i = 0; i < c.shows.size(); ++i) {
      std::uint64_t id = 0;
      auto h = host("h" + std::to_string(i), &id);
      h->shows = c.shows[i];
      ids["h" + std::to_string(i)] = id;
      frame.push_back({h, render::PixelPlacement{}});
    }
    for (std::size_t i = 0; i < c.layers; ++i) ids["L" + std::to_string(i)] = add_layer();
    std::vector<HostRef> placed;
    arrange_frame(hwnd, placed, composition.get(), frame, c.marks);
    std::vector<std::uint64_t> expected;
    for (const std::string& name : c.order) expected.push_back(ids.at(name));
    EXPECT_EQ(committed(), expected);
    EXPECT_EQ(placed.size(), c.shows.size());
  }
}

TEST_F(HostLayersTest, AHostGoneIsToldOnceAndAnUnchangedOrderStillCommits) {
  std::uint64_t a_id = 0;
  auto a = host("a", &a_id);
  auto b = host("b");
  const std::uint64_t layer = add_layer();
  std::vector<HostRef> placed;
  arrange_frame(hwnd, placed, composition.get(), placements({a, b}), std::vector<std::size_t>{1});
  EXPECT_EQ(told, (std::vector<std::string>{"a placed", "b placed"}));
  told.clear();
  arrange_frame(hwnd, placed, composition.get(), placements({a}), std::vector<std::size_t>{1});
  arrange_frame(hwnd, placed, composition.get(), placements({a}), std::vector<std::size_t>{1});
  EXPECT_EQ(told, (std::vector<std::string>{"b gone", "a placed", "a placed"}));
  const auto records = og::comp::commit_recorder().snapshot();
  ASSERT_EQ(records.size(), 3u) << "every frame commits, changed or not";
  EXPECT_EQ(records[1].targets, records[2].targets);
  EXPECT_EQ(committed(), (std::vector<std::uint64_t>{main_chain->id(), a_id, layer}));
}

TEST_F(HostLayersTest, WithoutACompositionHostsAreToldAndNothingCommits) {
  auto a = host("a");
  std::vector<HostRef> placed;
  arrange_frame(hwnd, placed, nullptr, placements({a}), {});
  arrange_frame(hwnd, placed, nullptr, {}, {});
  EXPECT_EQ(told, (std::vector<std::string>{"a placed", "a gone"}));
  EXPECT_TRUE(placed.empty());
  EXPECT_TRUE(og::comp::commit_recorder().snapshot().empty());
}

TEST_F(HostLayersTest, TheLayerLinkLastsWhileFramesPlaceCompositedHosts) {
  render::FrameHosts hosts;
  hosts.composition = composition;
  std::uint64_t a_id = 0;
  auto a = host("a", &a_id);
  render::FramePlacements with;
  with.hosts = placements({a});
  const render::FramePlacements without;
  EXPECT_TRUE(render::place_frame_hosts(hosts, hwnd, with, std::nullopt)) << "the next frame is whole, with layers";
  EXPECT_EQ(render::layer_link(hosts), composition);
  EXPECT_EQ(committed(), (std::vector<std::uint64_t>{main_chain->id(), a_id}));
  EXPECT_FALSE(render::place_frame_hosts(hosts, hwnd, with, std::nullopt));
  EXPECT_FALSE(render::place_frame_hosts(hosts, hwnd, without, std::nullopt));
  EXPECT_FALSE(render::layer_link(hosts)) << "frames without hosts draw only their damage";
  EXPECT_EQ(committed(), std::vector<std::uint64_t>{main_chain->id()}) << "the last linked frame took the host away";
  const std::size_t commits = og::comp::commit_recorder().snapshot().size();
  EXPECT_FALSE(render::place_frame_hosts(hosts, hwnd, without, std::nullopt));
  EXPECT_EQ(og::comp::commit_recorder().snapshot().size(), commits) << "no hosts, no commit";
  EXPECT_TRUE(render::place_frame_hosts(hosts, hwnd, with, std::nullopt));
  EXPECT_EQ(told, (std::vector<std::string>{"a placed", "a placed", "a gone", "a placed"}));
}

TEST_F(HostLayersTest, AFailedCommitIsReported) {
  qel_testing::CapturingLogger log;
  os::testing::fail_next(og::comp::kFaultCommit, 1, static_cast<std::uint32_t>(og::DXGI_ERROR_DEVICE_REMOVED.value));
  std::vector<HostRef> placed;
  arrange_frame(hwnd, placed, composition.get(), {}, {});
  ASSERT_EQ(log.lines.size(), 1u);
  EXPECT_EQ(log.lines[0].rfind("WARN qel_platform_windows::compose: compose: commit failed: ", 0), 0u) << log.lines[0];
}

TEST_F(HostLayersTest, TheTargetMovesAboveTheChildWindowsAndBackAndAFailureKeepsTheOldOne) {
  ASSERT_TRUE(set_target_topmost(*composition, true));
  EXPECT_TRUE(composition->topmost);
  EXPECT_TRUE(composition->target->topmost());
  const os::Ref<og::comp::Target> above = composition->target;
  ASSERT_TRUE(set_target_topmost(*composition, true));
  EXPECT_EQ(composition->target, above) << "already above: nothing is made";
  const auto records = og::comp::commit_recorder().snapshot();
  ASSERT_FALSE(records.empty());
  ASSERT_EQ(records.back().targets.size(), 2u);
  EXPECT_FALSE(records.back().targets[0].topmost);
  EXPECT_TRUE(records.back().targets[0].contents.empty()) << "the old target shows nothing";
  EXPECT_TRUE(records.back().targets[1].topmost);
  EXPECT_EQ(records.back().targets[1].contents, std::vector<std::uint64_t>{main_chain->id()});

  qel_testing::CapturingLogger log;
  os::testing::fail_next(og::comp::kFaultCommit, 1, static_cast<std::uint32_t>(og::DXGI_ERROR_DEVICE_REMOVED.value));
  restore_target_below(*composition);
  EXPECT_TRUE(composition->topmost);
  EXPECT_EQ(composition->target, above);
  ASSERT_EQ(log.lines.size(), 1u);
  EXPECT_EQ(log.lines[0].rfind("WARN qel_platform_windows::compose: compose: target not moved back below child "
                               "windows: ", 0),
            0u)
      << log.lines[0];
  restore_target_below(*composition);
  EXPECT_FALSE(composition->topmost);
  EXPECT_FALSE(composition->target->topmost());
  EXPECT_EQ(log.lines.size(), 1u);
}

// The switch of a frame's drawing onto the layer above a host.
class LayerSwitchTest : public HostLayersTest {
 protected:
  // A pass drawing on a chain's back buffer, with one host placed and a
  // clip open, about to draw the next view.
  struct Frame {
    os::Ref<og::SwapChain> target_chain;
    os::Ref<os::draw::Bitmap> target;
    std::unique_ptr<render::RenderPass> pass;
  };
  Frame begin(std::uint32_t w, std::uint32_t h, float scale) {
    Frame f;
    auto device = *gfx::thread_device();
    f.target_chain = *og::create_swap_chain_for_composition(*device->d3d_device, {.width = w, .height = h});
    f.target = *f.target_chain->back_buffer(0);
    device->context->set_target(f.target.get());
    device->context->begin_draw();
    f.pass = std::make_unique<render::RenderPass>(*device->context, *device->factory, cache, scale);
    f.pass->layer_marks.emplace();
    f.pass->compose_layers = composition.get();
    f.pass->layer_width = w;
    f.pass->layer_height = h;
    f.pass->opaque_target = true;
    f.pass->push_clip_rect(0, 0, 4, 4);
    f.pass->host_placements.push_back({host("web"), render::PixelPlacement{}});
    f.pass->layer_pending = true;
    return f;
  }
  static void end(Frame& f) {
    while (f.pass->depth() > 0) f.pass->pop();
    os::draw::DeviceContext& context = f.pass->context();
    f.pass.reset();
    EXPECT_TRUE(context.end_draw());
    context.set_target(nullptr);
  }
  render::GeometryCache cache;
};

TEST_F(LayerSwitchTest, TheNextViewDrawsOnALayerThatFollowsTheWindowsSizeAndScale) {
  Frame f = begin(20, 10, 1);
  enter_layer_above_host(*f.pass);
  EXPECT_FALSE(f.pass->layer_pending);
  EXPECT_EQ(*f.pass->layer_marks, std::vector<std::size_t>{1}) << "one host below the layer";
  ASSERT_EQ(composition->layers.size(), 1u);
  const OverlayLayer& layer = composition->layers[0];
  EXPECT_EQ(f.pass->context().target(), layer.bitmap.get()) << "the pass draws on the layer";
  EXPECT_EQ(f.pass->depth(), 1u) << "the clip is carried over";
  EXPECT_FALSE(f.pass->opaque_target);
  enter_layer_above_host(*f.pass);
  EXPECT_EQ(f.pass->layer_marks->size(), 1u) << "no host since: no new layer";
  end(f);
  EXPECT_FALSE(f.pass);
  const og::SwapChain* first_chain = layer.swap_chain.get();
  EXPECT_EQ(layer.width, 20u);

  // A wider window: the same chain, resized, with a new bitmap.
  f = begin(30, 10, 1);
  enter_layer_above_host(*f.pass);
  end(f);
  EXPECT_EQ(layer.swap_chain.get(), first_chain);
  EXPECT_EQ(layer.width, 30u);
  ASSERT_TRUE(layer.bitmap);
  EXPECT_EQ(layer.bitmap->pixel_size().width, 30u) << "a bitmap on the resized buffer";

  // Another monitor's scale: only the bitmap is made again.
  const os::Ref<os::draw::Bitmap> second_bitmap = layer.bitmap;  // held: the chain is not resized again
  f = begin(30, 10, 2);
  enter_layer_above_host(*f.pass);
  end(f);
  EXPECT_EQ(layer.swap_chain.get(), first_chain);
  EXPECT_NE(layer.bitmap, second_bitmap);
  EXPECT_EQ(layer.scale, 2.0f);
}

TEST_F(LayerSwitchTest, TheFirstFailureToEndTheDrawingBelowALayerIsKept) {
  Frame f = begin(20, 10, 1);
  os::testing::fail_next(os::draw::kFaultEndDraw, 2, static_cast<std::uint32_t>(os::E_FAIL.value));
  enter_layer_above_host(*f.pass);
  ASSERT_TRUE(f.pass->layer_error);
  EXPECT_EQ(f.pass->layer_error->hr, os::E_FAIL);
  // A second host and layer, failing otherwise: the first error stays.
  f.pass->host_placements.push_back({host("video"), render::PixelPlacement{}});
  f.pass->layer_pending = true;
  os::testing::clear_faults();
  os::testing::fail_next(os::draw::kFaultEndDraw, 1, static_cast<std::uint32_t>(os::E_OUTOFMEMORY.value));
  enter_layer_above_host(*f.pass);
  EXPECT_EQ(f.pass->layer_marks->size(), 2u) << "the switch still happens";
  EXPECT_EQ(f.pass->layer_error->hr, os::E_FAIL);
  end(f);
}

TEST_F(LayerSwitchTest, ALayerThatCannotBeMadeLeavesThePassOnItsTarget) {
  qel_testing::CapturingLogger log;
  Frame f = begin(20, 10, 1);
  os::testing::fail_next(og::kFaultCreateSwapChain, 1, static_cast<std::uint32_t>(os::E_OUTOFMEMORY.value), {"0"});
  enter_layer_above_host(*f.pass);
  EXPECT_TRUE(f.pass->layer_marks->empty());
  EXPECT_EQ(f.pass->context().target(), f.target.get());
  EXPECT_TRUE(f.pass->opaque_target);
  end(f);
  ASSERT_EQ(log.lines.size(), 1u);
  EXPECT_EQ(log.lines[0].rfind("WARN qel_platform_windows::render: compose: no layer above the web view: ", 0), 0u)
      << log.lines[0];
}

}  // namespace
}  // namespace qel_platform_windows::compose
