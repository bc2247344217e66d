// Window frames of a large view tree: 10,000 plain boxes drawn whole, and
// the frame after one leaf changed colour (draw time, present time and the
// share of the window repainted as counters); a plain frame of a small
// window; the damage collection of 1,000 changed views; frames with 2
// composited hosts and the layers above them, and their arrangement alone;
// and the rounded geometries of a resize drag. And the apply of a window
// resize's view updates to a page of 10,000 boxes: a SetFrame for each.
#include <benchmark/benchmark.h>

#include <memory>

#include "bench_window.h"
#include "os/draw/geometry.h"
#include "os/gfx/composition.h"
#include "os/gfx/swap_chain.h"
#include "qel_platform_windows/compose/host_layers.h"
#include "qel_platform_windows/gfx/device.h"
#include "qel_platform_windows/render/render_pass.h"
#include "qel_platform_windows/render/window_frame.h"
#include "qel_platform_windows/surface/damage.h"
#include "qel_platform_windows/surface/drain.h"
#include "qel_platform_windows/view/dirty.h"

namespace {

namespace pw = qel_platform_windows;

// 100 rows of 100 boxes, 19 x 10 each, in a 1920 x 1080 window.
struct Scene : bench::HeadlessWindow {
  std::vector<pw::view::ViewRef> leaves;

  Scene() {
    leaves.reserve(10'000);
    for (int i = 0; i < 10'000; ++i) {
      pw::view::ViewRef v = pw::view::new_view(static_cast<pw::view::NodeId>(i + 2), pw::view::ViewKind::Plain);
      v->frame = {static_cast<float>((i % 100) * 19), static_cast<float>((i / 100) * 10), 18, 9};
      v->paint_props.edit().background_color = 0x336699FFu + static_cast<std::uint32_t>(i % 7) * 0x100;
      pw::view::insert_child(root(), *v, nullptr);
      leaves.push_back(std::move(v));
    }
  }
  ~Scene() { leaves.clear(); }
};

// Sums what the frames cost and reports it per frame as counters.
struct FrameTotals {
  double draw = 0, present = 0, coverage = 0;
  int frames = 0;
  void add(const pw::render::FrameReport& r) {
    draw += static_cast<double>(r.draw.count());
    present += static_cast<double>(r.present.count());
    coverage += r.coverage;
    ++frames;
  }
  void report(benchmark::State& state) const {
    state.counters["draw_us"] = draw / frames / 1000.0;
    state.counters["present_us"] = present / frames / 1000.0;
    state.counters["coverage"] = coverage / frames;
  }
};

// Draws the window whole in each iteration and reports what the frames
// cost.
void whole_frames(benchmark::State& state, bench::HeadlessWindow& window) {
  FrameTotals totals;
  for (auto _ : state) {
    state.PauseTiming();
    pw::surface::mark_full_redraw(window.render().pending);
    window.make_ready();
    state.ResumeTiming();
    totals.add(window.frame());
  }
  totals.report(state);
}

void BM_WholeFrameOf10000Views(benchmark::State& state) {
  Scene scene;
  whole_frames(state, scene);
}
BENCHMARK(BM_WholeFrameOf10000Views)->Unit(benchmark::kMillisecond);

void BM_FrameAfterOneLeafChanged(benchmark::State& state) {
  Scene scene;
  scene.make_ready();
  (void)scene.frame();
  FrameTotals totals;
  std::uint32_t colour = 0;
  pw::view::View& leaf = *scene.leaves[5'050];
  for (auto _ : state) {
    state.PauseTiming();
    scene.make_ready();
    state.ResumeTiming();
    leaf.paint_props.edit().background_color = 0xFF0000FFu ^ (++colour << 8);
    pw::view::mark_dirty(leaf, std::nullopt);
    totals.add(scene.frame());
  }
  totals.report(state);
}
BENCHMARK(BM_FrameAfterOneLeafChanged)->Unit(benchmark::kMicrosecond);

// 10,000 boxes of 8 x 8 with a margin of 1, each with its own colour, in
// one wrapping row filling the window, mounted through the surface and
// drawn once. Each iteration is a resize to the other of two widths: the
// window is marked for a whole redraw, as its resize does, and the row's
// frame and every box's (moved, keeping its size) are applied as one
// batch of view updates, as the drain applies them. The frame after each
// apply is drawn outside the timing.
void BM_ApplyResizeOf10000Views(benchmark::State& state) {
  namespace vu = qel_core::records;
  constexpr std::uint32_t kBoxes = 10'000, kRow = 2;
  bench::HeadlessWindow window;
  const auto box_id = [](std::uint32_t i) { return 3 + i; };
  std::vector<vu::ViewUpdate> build;
  build.emplace_back(vu::CreateView{.node = kRow, .kind = vu::ViewKind::Plain});
  build.emplace_back(vu::InsertView{.anchor = std::nullopt, .parent = 1, .child = kRow});
  for (std::uint32_t i = 0; i < kBoxes; ++i) {
    auto paint = std::make_shared<vu::NodePaint>();
    paint->background_color = 0x102030FFu + (i << 8);
    build.emplace_back(vu::CreateView{.node = box_id(i), .kind = vu::ViewKind::Plain});
    build.emplace_back(vu::InsertView{.anchor = std::nullopt, .parent = kRow, .child = box_id(i)});
    build.emplace_back(vu::SetPaint{.node = box_id(i), .paint = std::move(paint)});
  }
  // The row's frame and its boxes' at a window width: 10 points a box.
  const auto layout = [&](float width) {
    const auto per_row = static_cast<std::uint32_t>(width / 10);
    std::vector<vu::ViewUpdate> updates;
    updates.emplace_back(vu::SetFrame{.frame = {0, 0, width, static_cast<float>((kBoxes / per_row + 1) * 10)},
                                      .node = kRow});
    for (std::uint32_t i = 0; i < kBoxes; ++i) {
      updates.emplace_back(vu::SetFrame{
          .frame = {static_cast<float>(i % per_row * 10 + 1), static_cast<float>(i / per_row * 10 + 1), 8, 8},
          .node = box_id(i)});
    }
    return updates;
  };
  const std::vector<vu::ViewUpdate> wide = layout(1600), narrow = layout(1590);
  (void)pw::surface::apply_view_updates(*window.surface, build);
  (void)pw::surface::apply_view_updates(*window.surface, wide);
  window.make_ready();
  (void)window.frame();
  bool to_narrow = true;
  for (auto _ : state) {
    state.PauseTiming();
    pw::surface::mark_full_redraw(window.render().pending);
    state.ResumeTiming();
    (void)pw::surface::apply_view_updates(*window.surface, to_narrow ? narrow : wide);
    state.PauseTiming();
    to_narrow = !to_narrow;
    window.make_ready();
    (void)window.frame();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * (kBoxes + 1));
}
BENCHMARK(BM_ApplyResizeOf10000Views)->Unit(benchmark::kMicrosecond);

void BM_TakeDamageOf1000ChangedViews(benchmark::State& state) {
  pw::view::ViewRef root = pw::view::new_view(1, pw::view::ViewKind::Plain);
  root->frame = {0, 0, 1920, 1080};
  pw::view::set_repaint_hook(*root, pw::view::RepaintHookRef::make([](const pw::view::RepaintRequest&) {}));
  std::vector<pw::view::ViewRef> views;
  for (int i = 0; i < 1'000; ++i) {
    pw::view::ViewRef v = pw::view::new_view(static_cast<pw::view::NodeId>(i + 2), pw::view::ViewKind::Plain);
    v->frame = {static_cast<float>((i % 40) * 48), static_cast<float>((i / 40) * 40), 40, 30};
    pw::view::insert_child(*root, *v, nullptr);
    views.push_back(std::move(v));
  }
  pw::surface::PendingRepaint pending;
  pending.root_id = 1;
  for (auto _ : state) {
    state.PauseTiming();
    for (const auto& v : views) pw::surface::queue_view_repaint(pending, v);
    state.ResumeTiming();
    auto damage = pw::surface::take_damage(pending, *root, pw::render::DipRect{0, 0, 1920, 1080});
    benchmark::DoNotOptimize(damage);
  }
  state.SetItemsProcessed(state.iterations() * 1'000);
}
BENCHMARK(BM_TakeDamageOf1000ChangedViews);

// A host shown by a visual of its own (a web view's), with a one-pixel
// chain in it.
class ComposedHost final : public pw::view::Host {
 public:
  explicit ComposedHost(os::gfx::comp::CompositionDevice& device) {
    visual_ = *device.create_visual();
    auto d = pw::gfx::thread_device();
    chain_ = *os::gfx::create_swap_chain_for_composition(*(*d)->d3d_device, {.width = 1, .height = 1});
    (void)visual_->set_content(chain_.get());
  }
  bool composited(std::optional<os::Hwnd>) const override { return true; }
  bool place(os::Hwnd, const pw::render::PixelPlacement*) override { return true; }
  os::gfx::comp::Visual* visual() const override { return visual_.get(); }

 private:
  os::Ref<os::gfx::comp::Visual> visual_;
  os::Ref<os::gfx::SwapChain> chain_;
};

// 2 composited hosts among the 10,000 boxes, with boxes drawn after each: every
// frame draws on 3 targets (the window and the layers above each host),
// presents the 2 layers, and arranges and commits the visual order.
void BM_FrameWithTwoHostsOnThreeLayers(benchmark::State& state) {
  Scene scene;
  pw::render::FrameHosts& hosts = scene.render().hosts;
  hosts.composition = *pw::compose::create_window_composition(scene.hwnd);
  hosts.layer_link = hosts.composition;
  for (std::size_t at : {2'000u, 6'000u}) {
    pw::view::attach_host(*scene.leaves[at], qel_util::Rc<ComposedHost>::make(*hosts.composition->device),
                          {0, 0, 18, 9});
  }
  scene.make_ready();
  (void)scene.frame();
  FrameTotals totals;
  for (auto _ : state) {
    state.PauseTiming();
    scene.make_ready();
    state.ResumeTiming();
    pw::view::mark_dirty(*scene.leaves[5'050], std::nullopt);
    totals.add(scene.frame());
  }
  totals.report(state);
  state.counters["layers"] = static_cast<double>(hosts.composition->layers.size());
}
BENCHMARK(BM_FrameWithTwoHostsOnThreeLayers)->Unit(benchmark::kMillisecond);

// The same frame's arrangement alone: 2 hosts and 2 overlay layers whose
// order did not change, placed and committed.
void BM_ArrangeTwoHostsAndTheirLayers(benchmark::State& state) {
  bench::HeadlessWindow window;
  auto composition = *pw::compose::create_window_composition(window.hwnd);
  std::vector<pw::render::RenderPass::HostPlacement> placements;
  for (int i = 0; i < 2; ++i) {
    placements.push_back({qel_util::Rc<ComposedHost>::make(*composition->device), {}});
    composition->layers.push_back({.visual = *composition->device->create_visual()});
  }
  const std::vector<std::size_t> marks{1, 2};
  std::vector<pw::compose::HostRef> placed;
  for (auto _ : state) pw::compose::arrange_frame(window.hwnd, placed, composition.get(), placements, marks);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ArrangeTwoHostsAndTheirLayers);

// A plain window: a header, a sidebar and 24 cards with rounded corners,
// drawn whole each frame.
void BM_PlainFrame(benchmark::State& state) {
  bench::HeadlessWindow window;
  std::vector<pw::view::ViewRef> views;
  const auto add = [&](float x, float y, float w, float h, std::uint32_t colour, float radius) {
    pw::view::ViewRef v =
        pw::view::new_view(static_cast<pw::view::NodeId>(views.size() + 2), pw::view::ViewKind::Plain);
    v->frame = {x, y, w, h};
    v->paint_props.edit().background_color = colour;
    v->paint_props.edit().radii = {radius, radius, radius, radius};
    pw::view::insert_child(window.root(), *v, nullptr);
    views.push_back(std::move(v));
  };
  add(0, 0, 1920, 64, 0x202020FFu, 0);
  add(0, 64, 280, 1016, 0xF0F0F0FFu, 0);
  for (int i = 0; i < 24; ++i) add(300 + (i % 6) * 260.0f, 90 + (i / 6) * 240.0f, 240, 220, 0xFFFFFFFFu, 8);
  whole_frames(state, window);
}
BENCHMARK(BM_PlainFrame)->Unit(benchmark::kMicrosecond);

// A resize drag through `range(0)` window widths, one per frame: the frame
// asks for the window-wide rounded clip at its width and for 32 shapes it
// draws every frame (buttons, cards). The drag's sizes never come back; the
// counters are the geometries kept and those made per frame.
void BM_GeometryCacheInAResizeDrag(benchmark::State& state) {
  auto factory = *os::draw::create_factory();
  pw::render::GeometryCache cache;
  const std::int64_t sizes = state.range(0);
  std::int64_t frame = 0;
  std::int64_t made = 0;
  std::vector<const void*> steady(32, nullptr);
  for (auto _ : state) {
    auto clip = cache.rounded(*factory, static_cast<float>(800 + frame % sizes), 600, {8, 8, 8, 8});
    benchmark::DoNotOptimize(clip);
    for (int i = 0; i < 32; ++i) {
      auto shape = cache.rounded(*factory, 120 + static_cast<float>(i), 36, {6, 6, 6, 6});
      if (shape->get() != steady[static_cast<std::size_t>(i)]) ++made;
      steady[static_cast<std::size_t>(i)] = shape->get();
    }
    ++frame;
  }
  state.counters["kept"] = static_cast<double>(cache.size());
  state.counters["steady_made_per_frame"] = static_cast<double>(made) / static_cast<double>(frame);
}
BENCHMARK(BM_GeometryCacheInAResizeDrag)->Arg(600)->Arg(20'000)->Iterations(20'000);

}  // namespace

BENCHMARK_MAIN();
